/*
 * File operations built on descriptors rather than repeated path lookups, so that what was checked
 * is also what gets used. WriteUnder walks down folder by folder and swaps a finished temporary
 * file into place; PrivateFolder and ReadNoFollow open first and then inspect the open descriptor.
 * NewFile owns the descriptor CreateExclusive opens: write, then Finish. Failures come back as an
 * Error, mostly with the system's own text.
 */
#include "platform/safe_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

std::unexpected<Error> sysError(int err) { return std::unexpected(Error{std::strerror(err)}); }

// Closes its descriptor on every return path. Code that closes it by hand must set fd to -1, or
// the number is closed twice and may by then belong to another thread's file.
struct fdGuard {
  int fd = -1;
  ~fdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, Error> WriteUnder(const std::filesystem::path& root, const std::vector<std::string>& parts,
                                      std::string_view data) {
  if (parts.empty()) return std::unexpected(Error{"no file name"});
  // Only the root is opened without O_NOFOLLOW, so the root itself may be a link.
  fdGuard dir{::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return sysError(errno);
  // Stops before the last part, which is the file name; with a single part the file goes directly
  // into the root.
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    const char* name = parts[i].c_str();
    // EEXIST is accepted whatever the existing entry is; the openat below decides whether it is a
    // real folder.
    if (::mkdirat(dir.fd, name, 0755) != 0 && errno != EEXIST) return sysError(errno);
    // O_NOFOLLOW refuses a link planted where a folder should be.
    int next = ::openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return sysError(errno == ELOOP ? ENOTDIR : errno);
    ::close(dir.fd);
    dir.fd = next;
  }
  const std::string target = parts.back();
  // The temporary file sits in the target's own folder, so the rename stays on one file system and
  // replaces the target in one step.
  const std::string temp = target + ".restoring";
  ::unlinkat(dir.fd, temp.c_str(), 0);
  // O_EXCL fails on an existing name, which is why a leftover temporary file is removed first.
  fdGuard f{::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (f.fd < 0) return sysError(errno);
  // A write may take only part of the data: if 4 of 10 bytes go out, the next round starts at 4
  // with 6 left.
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because unlinkat may overwrite errno.
      int err = errno;
      ::unlinkat(dir.fd, temp.c_str(), 0);
      return sysError(err);
    }
    done += size_t(n);
  }
  // Closed by hand because some file systems report a failed write only here, and the target must
  // not be replaced in that case.
  if (::close(f.fd) != 0) {
    f.fd = -1;
    int err = errno;
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return sysError(err);
  }
  f.fd = -1;
  if (::renameat(dir.fd, temp.c_str(), dir.fd, target.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dir.fd, temp.c_str(), 0);
    return sysError(err);
  }
  return {};
}

std::expected<void, Error> PrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error is ignored here: a parent that could not be made shows up as the mkdir failure
  // below.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return sysError(errno);
  fdGuard d{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (d.fd < 0) return std::unexpected(Error{"the folder " + folder.string() + " is not a plain folder"});
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) return sysError(errno);
  if (st.st_uid != ::geteuid()) return std::unexpected(Error{"the folder " + folder.string() + " belongs to another user"});
  // The mask covers the set-id and sticky bits too, so a folder at 01700 is also reset to 0700.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(d.fd, 0700) != 0) return sysError(errno);
  return {};
}

NewFile::~NewFile() { Close(); }

// Can be called repeatedly; after Finish has closed the file it does nothing.
void NewFile::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A failure leaves the partly written file on disk and the descriptor open.
std::expected<void, Error> NewFile::Write(std::string_view data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError(errno);
    }
    done += size_t(n);
  }
  return {};
}

std::expected<void, Error> NewFile::Finish(unsigned mode) {
  // Set through the descriptor, so the umask does not apply. If this fails, the file stays open
  // until Close or the destructor.
  if (::fchmod(fd, mode) != 0) return sysError(errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return sysError(errno);
  return {};
}

std::expected<NewFile, Error> CreateExclusive(const std::filesystem::path& path) {
  NewFile f;
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f.fd < 0) return sysError(errno);
  // Moving f into the result resets its fd to -1, so its destructor does not close the returned
  // file.
  return f;
}

std::expected<FileCheck, Error> ReadNoFollow(const std::filesystem::path& path, std::uint64_t limit) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
  fdGuard f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return sysError(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return sysError(errno);
  FileCheck c;
  c.mode = st.st_mode & 07777;
  c.mine = st.st_uid == ::geteuid();
  c.regular = S_ISREG(st.st_mode);
  // Something other than a regular file is a success with empty data, so callers must look at
  // regular.
  if (!c.regular) return c;
  // Checked before the buffer is allocated; a file of exactly limit bytes passes.
  if (std::uint64_t(st.st_size) > limit) return std::unexpected(Error{"the file is too long"});
  c.data.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < c.data.size()) {
    ssize_t n = ::read(f.fd, c.data.data() + done, c.data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError(errno);
    // The file shrank after fstat; the resize below cuts the buffer to what was read. Bytes added
    // since then are not read.
    if (n == 0) break;
    done += size_t(n);
  }
  c.data.resize(done);
  return c;
}

std::expected<void, Error> StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // A session of its own: the installer outlives the game, which ends right after this.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<std::string> argv0{program.string()};
  argv0.insert(argv0.end(), args.begin(), args.end());
  // argv points into the strings of argv0, which must be complete before this and stay unchanged
  // until the spawn.
  std::vector<char*> argv;
  for (auto& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) return sysError(rc);
  return {};
}

}  // namespace platform
