#include "app/folders.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace app {

namespace {

// True when anything, even a dangling link, has that name.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Depth-first in name order. Returns false when a folder could not be made: that ends the walk.
bool walk(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec || !fs::is_directory(dst, ec)) return false;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(src, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
  for (const auto& e : entries) {
    fs::path to = dst / e.path().filename();
    auto own = fs::symlink_status(e.path(), ec);
    if (ec) continue;
    if (fs::is_directory(own)) {
      if (!walk(e.path(), to)) return false;
    } else if (fs::is_regular_file(own) || (fs::is_symlink(own) && fs::is_regular_file(fs::status(e.path(), ec)))) {
      copyFile(e.path(), to);
    }
    // Links to folders, dangling links, pipes and devices are left out.
  }
  return true;
}

}  // namespace

void copyFile(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  // Only regular files: a pipe or a device would block or never end.
  if (!fs::is_regular_file(fs::status(src, ec)) || ec) return;
  if (dst.has_parent_path()) fs::create_directories(dst.parent_path(), ec);
  fs::path tmp = dst;
  tmp += ".tmp";
  if (!fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec) || ec) {
    fs::remove(tmp, ec);
    return;
  }
  // The player's copy is theirs to change, whatever the installed file's bits were.
  fs::permissions(tmp,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
  fs::rename(tmp, dst, ec);
  if (ec) fs::remove(tmp, ec);
}

void copyTree(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  // The source named by the caller is taken as it resolves; links inside it are not followed.
  auto st = fs::status(src, ec);
  if (ec) return;
  if (fs::is_directory(st))
    walk(src, dst);
  else if (fs::is_regular_file(st))
    copyFile(src, dst);
}

fs::path dataFolder(const fs::path& programDir, const UserFolders& user) {
  if (present(programDir / "portable.txt")) return programDir;

  fs::path docs = !user.documents.empty() ? user.documents
                  : !user.home.empty()    ? user.home / "Documents"
                                          : fs::path("Documents");
  fs::path dir = docs / "Vantory";
  if (present(dir)) return dir;

  std::error_code ec;
  fs::create_directories(dir, ec);
  // A player whose Documents folder moved keeps the saves of the old place.
  fs::path source = programDir;
  if (!user.home.empty()) {
    fs::path older = user.home / "Documents" / "Vantory";
    if (older.native() != dir.native() && present(older / "cars")) source = older;
  }
  for (std::string_view name : firstRunItems) copyTree(source / name, dir / name);
  return dir;
}

fs::path controlsPath(const fs::path& dataDir, const fs::path& programDir) {
  fs::path p = dataDir / "controls.json";
  if (present(p)) return p;
  copyFile(programDir / "controls.json", p);
  return p;
}

}  // namespace app
