#pragma once
// The backup archive: a gzip-compressed tar of files of the data folder, held in memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "online/config.h"

namespace online {

inline constexpr std::string_view damaged = "the backup is damaged";
// Bounds on what an archive may unpack to; a backup over them is not one the game made.
inline constexpr uint64_t entryLimit = 8 * 1024 * 1024;
inline constexpr uint64_t totalLimit = 64 * 1024 * 1024;
inline constexpr size_t entryCountLimit = 20'000;

// Packs the named files (paths relative to the folder, "/" between parts); a file that can't be
// read is left out.
std::expected<std::string, Error> Pack(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Calls fn with each regular file's name as stored and its data, in archive order; fn's error ends
// the walk and is returned.
using entryFn = std::function<std::expected<void, Error>(const std::string& name, const std::string& data)>;
std::expected<void, Error> walk(std::string_view archive, const entryFn& fn);

std::expected<std::vector<std::string>, Error> Files(std::string_view archive);

// Writes the archive's files into the folder. The whole archive is read and every name checked
// before anything on disk changes.
std::expected<void, Error> Unpack(std::string_view archive, const std::filesystem::path& folder);

}  // namespace online
