// The running program's own whereabouts and its standard input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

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

int ReadStdinByte() {
  unsigned char c = 0;
  return ::read(0, &c, 1) == 1 ? c : -1;
}

}  // namespace platform
