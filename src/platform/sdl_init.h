#pragma once
// Starts one of SDL's subsystems under the lock the backends' own starts take: SDL is started from
// several threads (the key window, the sound, the controllers) and its start is not thread-safe.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The hints are set first, under the same lock.
bool InitSDLSubsystem(std::uint32_t flags, const std::vector<std::pair<std::string, std::string>>& hints = {});
void QuitSDLSubsystem(std::uint32_t flags);

}  // namespace platform
