#pragma once
// The desktop window's keys in the virtual-key codes the game's key handlers use.
#include <cstdint>

namespace platform::detail {

// sdlKey and sdlScancode are SDL_Keycode and SDL_Scancode; 0 when the key has no code.
std::uint16_t VirtualKey(std::int32_t sdlKey, std::int32_t sdlScancode, bool numLock);

// The character a key makes without a text event: control characters for Backspace, Tab, Enter and
// Escape, Ctrl with a letter gives 1..26; 0 for everything else.
std::int32_t ControlChar(std::uint16_t vk, bool ctrl);

}  // namespace platform::detail
