#pragma once
// Run-log files: one CSV file per pass in a folder per car, which a spreadsheet opens and the
// game reads back for its summaries.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runlog/run.h"
#include "vuveru/error.h"

namespace runlog {

using vuveru::Error;
template <class T>
using Result = vuveru::Result<T>;

// The car's folder name: control characters and those no file system takes become blanks, the ends
// are trimmed, trailing dots go; empty becomes "car".
std::string SafeName(std::string_view carName);
// The file's text: byte order mark, header, samples, then the run's information, marks and events.
std::string Encode(const Run& r);
// Writes the run into its car's folder under the run-logs folder; answers the file's path. A run
// opened in the same second as one already saved gets a numbered name beside it.
Result<std::filesystem::path> Save(const std::filesystem::path& runLogsDir, const Run& r);
Result<Run> Decode(std::string_view text);
Result<Run> Load(const std::filesystem::path& path);
// The car's run files, newest first; nothing when the folder is missing.
Result<std::vector<std::filesystem::path>> List(const std::filesystem::path& runLogsDir, std::string_view carName);
// "Mar 5, 2025 7:09 PM" for a run file's name, else the bare name.
std::string DisplayName(const std::filesystem::path& path);

}  // namespace runlog
