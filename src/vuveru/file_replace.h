// Replacing a file so that a crash or a full disk never leaves it half written, and reading one whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vuveru/error.h"

namespace vuveru {

// Writes the bytes to the path with ".tmp" appended, flushes them to the disk and
// renames that file over the path. On failure the old file is left as it was and
// the temporary file is removed; the error reads like "open PATH: permission denied". The new
// file has the mode from its first byte on, so a secret is never readable by others meanwhile.
Result<void> ReplaceFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// The file's bytes as they are; none for a folder or a file that can't be opened or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Creates the folder and its missing parents (mode 0755).
Result<void> MakeFolders(const std::filesystem::path& dir);

}  // namespace vuveru
