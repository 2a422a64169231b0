/*
 * Translates SDL key events into virtual-key codes and derives control characters from those
 * codes. VirtualKey tries three lookups in turn and takes the first nonzero answer: the keypad by
 * scancode, then the key's meaning on the active layout, then its US position. Zero means "no
 * code" in each lookup, which is what lets one fall through to the next. ControlChar works on the
 * resulting code rather than on SDL values. Nothing here keeps state, so the caller passes in the
 * Num Lock and Ctrl states.
 */
#include "platform/keymap.h"

#include <SDL.h>

namespace platform::detail {
namespace {

std::uint16_t keypad(std::int32_t sc, bool numLock) {
  // Without Num Lock the keypad is the editing block, as on the console.
  switch (sc) {
    case SDL_SCANCODE_KP_0: return numLock ? 0x60 : 0x2D;
    case SDL_SCANCODE_KP_1: return numLock ? 0x61 : 0x23;
    case SDL_SCANCODE_KP_2: return numLock ? 0x62 : 0x28;
    case SDL_SCANCODE_KP_3: return numLock ? 0x63 : 0x22;
    case SDL_SCANCODE_KP_4: return numLock ? 0x64 : 0x25;
    // Without Num Lock the middle key gives 0x0C, the code byKey gives SDLK_CLEAR.
    case SDL_SCANCODE_KP_5: return numLock ? 0x65 : 0x0C;
    case SDL_SCANCODE_KP_6: return numLock ? 0x66 : 0x27;
    case SDL_SCANCODE_KP_7: return numLock ? 0x67 : 0x24;
    case SDL_SCANCODE_KP_8: return numLock ? 0x68 : 0x26;
    case SDL_SCANCODE_KP_9: return numLock ? 0x69 : 0x21;
    case SDL_SCANCODE_KP_PERIOD: return numLock ? 0x6E : 0x2E;
    // The operators and Enter ignore Num Lock. Keypad Enter shares 0x0D with the main Enter, so
    // ControlChar gives 13 for both.
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_KP_ENTER: return 0x0D;
    default: return 0;
  }
}

// Keys by their meaning on the active layout.
std::uint16_t byKey(std::int32_t k) {
  // SDL keycodes for letters are lower case while the codes are upper case: 'c' becomes 2 + 0x41 =
  // 0x43.
  if (k >= 'a' && k <= 'z') return static_cast<std::uint16_t>(k - 'a' + 0x41);
  if (k >= '0' && k <= '9') return static_cast<std::uint16_t>(k);
  // Two ranges are needed because SDL's keycodes are not contiguous between F12 and F13, though
  // the results are: F12 gives 0x7B and F13 gives 0x7C.
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<std::uint16_t>(0x70 + (k - SDLK_F1));
  if (k >= SDLK_F13 && k <= SDLK_F24) return static_cast<std::uint16_t>(0x7C + (k - SDLK_F13));
  switch (k) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_CLEAR: return 0x0C;
    case SDLK_RETURN: return 0x0D;
    // Left and right modifiers share one code, so the two sides cannot be told apart afterwards.
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_CAPSLOCK: return 0x14;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_PRINTSCREEN: return 0x2C;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_LGUI: return 0x5B;
    case SDLK_RGUI: return 0x5C;
    case SDLK_APPLICATION: return 0x5D;
    case SDLK_NUMLOCKCLEAR: return 0x90;
    case SDLK_SCROLLLOCK: return 0x91;
    case SDLK_SEMICOLON: return 0xBA;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_COMMA: return 0xBC;
    case SDLK_MINUS: return 0xBD;
    case SDLK_PERIOD: return 0xBE;
    case SDLK_SLASH: return 0xBF;
    case SDLK_BACKQUOTE: return 0xC0;
    case SDLK_LEFTBRACKET: return 0xDB;
    case SDLK_BACKSLASH: return 0xDC;
    case SDLK_RIGHTBRACKET: return 0xDD;
    case SDLK_QUOTE: return 0xDE;
    default: return 0;
  }
}

// Keys a layout labels with letters the game has no code for (é, ß, ...) by their US position.
std::uint16_t byPosition(std::int32_t sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<std::uint16_t>(0x41 + (sc - SDL_SCANCODE_A));
  // SDL orders the digit row 1 to 9 and then 0, while the codes start at 0 with 0x30, so 0 has its
  // own case below.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<std::uint16_t>(0x31 + (sc - SDL_SCANCODE_1));
  switch (sc) {
    case SDL_SCANCODE_0: return 0x30;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
    default: return 0;
  }
}

}  // namespace

std::uint16_t VirtualKey(std::int32_t sdlKey, std::int32_t sdlScancode, bool numLock) {
  if (std::uint16_t vk = keypad(sdlScancode, numLock)) return vk;
  // Meaning goes before position: on a French layout the key at the US Q position reports 'a' and
  // must give 0x41, not the 0x51 its position would give.
  if (std::uint16_t vk = byKey(sdlKey)) return vk;
  return byPosition(sdlScancode);
}

std::int32_t ControlChar(std::uint16_t vk, bool ctrl) {
  switch (vk) {
    case 0x08: return 8;
    case 0x09: return 9;
    case 0x0D: return 13;
    case 0x1B: return 27;
    default: break;
  }
  // Ctrl+C is 0x43 - 0x40 = 3. Ctrl+H gives 8, the same character as Backspace, so only the key
  // code separates them.
  if (ctrl && vk >= 0x41 && vk <= 0x5A) return vk - 0x40;
  return 0;
}

}  // namespace platform::detail
