// The documents folder: XDG_DOCUMENTS_DIR of the user directories file, else ~/Documents.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/backend.h"

namespace platform::detail {
namespace {

std::string homeFolder() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

// One value of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes, with backslash escapes.
std::string userDirValue(const std::string& raw, const std::string& home) {
  std::string v = raw;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  if (out.rfind("$HOME", 0) == 0 && (out.size() == 5 || out[5] == '/')) {
    // The home folder itself means the folder is switched off.
    if (out.size() <= 6) return {};
    return home + out.substr(5);
  }
  if (!out.empty() && out[0] == '/') return out;
  return {};
}

}  // namespace

std::string documentsFolderFromEnvironment() {
  std::string home = homeFolder();
  std::string config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && x[0] == '/') config = x;
  else if (!home.empty()) config = home + "/.config";
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=";
      if (line.rfind(key, 0) != 0) continue;
      if (std::string dir = userDirValue(line.substr(key.size()), home); !dir.empty()) return dir;
    }
  }
  if (home.empty()) return {};
  return home + "/Documents";
}

}  // namespace platform::detail
