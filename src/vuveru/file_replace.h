// Replacing a file so that a crash or a full disk never leaves it half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "vuveru/error.h"

namespace vuveru {

// Writes the bytes to the path with ".tmp" appended, flushes them to the disk and
// renames that file over the path. On failure the old file is left as it was and
// the temporary file is removed; the error reads like "open PATH: permission denied". The new
// file has the mode from its first byte on, so a secret is never readable by others meanwhile.
Result<void> ReplaceFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Creates the folder and its missing parents (mode 0755).
Result<void> MakeFolders(const std::filesystem::path& dir);

}  // namespace vuveru
