// The running program's own whereabouts, and the wait for a key before a fatal exit.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace platform {

std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

void WaitForKey(std::chrono::milliseconds noWindow) {
  // The reader is left running: the process ends right after this.
  auto keys = std::make_shared<KeyQueue>(64);
  SetQuitHandler([] { std::_Exit(1); });
  std::thread([keys] {
    ReadKeys(*keys);
    keys->Close();
  }).detach();
  while (auto k = keys->Take())
    if (k->Down && k->VK != 0) return;
  std::this_thread::sleep_for(noWindow);
}

}  // namespace platform
