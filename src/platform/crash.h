#pragma once
// Crash and stall reports: the stacks of every thread of the process, as text.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t stackDumpLimit = 1 << 20;

// Opens path for appending (created with permissions 0644), writes header, keeps the file open for the
// rest of the run and makes it the destination of fatal failures: a fatal signal or an uncaught
// exception on any thread appends the failure and the stacks of all threads, then the process dies
// as it would have. False when the file cannot be opened.
bool OpenCrashFile(const std::string& path, std::string_view header);

// The stacks of all threads of the process, cut at limit bytes.
std::string StackDump(std::size_t limit = stackDumpLimit);

}  // namespace platform
