/*
 * Writes a file by way of a temporary sibling and a rename, reads one whole, and creates chains of
 * folders. ReplaceFile and MakeFolders report the system's reason through sysFail, while
 * ReadWholeFile turns a failure into an empty optional without a reason. ReplaceFile does not
 * create the target's folder, so that has to exist beforehand.
 */
#include "vuveru/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vuveru {

namespace {

std::unexpected<Error> sysFail(std::string_view op, const std::filesystem::path& p, int err) {
  std::string msg = std::strerror(err);
  if (!msg.empty()) msg[0] = char(std::tolower(static_cast<unsigned char>(msg[0])));
  return fail(fmt::format("{} {}: {}", op, p.string(), msg));
}

}  // namespace

Result<void> MakeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // The root is its own parent, so the comparison keeps the recursion from calling itself forever
  // there.
  if (dir.has_parent_path() && dir.parent_path() != dir)
    if (auto r = MakeFolders(dir.parent_path()); !r) return r;
  // EEXIST is tolerated because another process may create the folder after the check above; the
  // next test then rejects a plain file of that name.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return sysFail("mkdir", dir, errno);
  if (!std::filesystem::is_directory(dir, ec)) return sysFail("mkdir", dir, ENOTDIR);
  return {};
}

Result<void> ReplaceFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  // The temporary name sits in the target's own folder because rename can't cross file systems.
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode));
  if (fd < 0) return sysFail("open", tmp, errno);
  // Callers pass errno as an argument, so it is read before close and unlink can overwrite it.
  const auto abandon = [&](std::string_view op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return sysFail(op, tmp, err);
  };
  // A ".tmp" left by an earlier crash keeps its own mode through O_TRUNC.
  if (::fchmod(fd, mode_t(mode)) != 0) return abandon("chmod", errno);
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked for, so done advances by what was really written and
    // the loop goes on from there.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno);
    }
    done += size_t(n);
  }
  // The bytes must reach the disk before the rename, or a crash could leave the final name
  // pointing at missing data.
  if (::fsync(fd) != 0) return abandon("sync", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sysFail("close", tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return sysFail("rename", tmp, err);
  }
  // The rename itself lasts only once the folder is on the disk too.
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // A failure from here on is not reported, since the new file already stands under its name.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace vuveru
