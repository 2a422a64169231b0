#pragma once
// File work that must not be turned aside by links or by other users: writing restored files under
// a data folder, the private download folder of an update, and starting a downloaded program.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Writes data to root/parts[0]/.../parts[n-1]: every folder on the way is entered without following
// a link (a link there is refused) and made with mode 0755 when missing; the data goes to the name
// plus ".restoring" (created afresh, mode 0644) and that file then replaces the target, so a link at
// the target is replaced, never written through. The root itself must exist.
std::expected<void, Error> WriteUnder(const std::filesystem::path& root, const std::vector<std::string>& parts,
                                      std::string_view data);

// Makes the folder (and its parents) when missing and leaves it mode 0700; refuses one that is a
// link, is not a folder or belongs to another user.
std::expected<void, Error> PrivateFolder(const std::filesystem::path& folder);

// A file made afresh for writing: it must not exist yet (no link is followed), mode 0600 until
// Finish gives it its final mode.
struct NewFile {
  int fd = -1;
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile(NewFile&& o) noexcept : fd(o.fd) { o.fd = -1; }
  ~NewFile();
  std::expected<void, Error> Write(std::string_view data);
  // Sets the mode and closes the file.
  std::expected<void, Error> Finish(unsigned mode);
  void Close();
};
std::expected<NewFile, Error> CreateExclusive(const std::filesystem::path& path);

// A file as it is now, read without following a link.
struct FileCheck {
  std::string data;
  unsigned mode = 0;  // permission bits
  bool mine = false;  // owned by the running user
  bool regular = false;
};
// Fails when the file is missing, is a link, or is longer than limit bytes.
std::expected<FileCheck, Error> ReadNoFollow(const std::filesystem::path& path, std::uint64_t limit);

// Starts a program with the arguments in a session of its own, its standard streams on /dev/null,
// without waiting for it.
std::expected<void, Error> StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
