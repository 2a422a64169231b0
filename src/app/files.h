#pragma once
// The file writer: small state files saved in the background, in the order they were asked for;
// and reading a whole file.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

struct fileJob {
  std::string path;
  std::string data;
  bool append = false;  // else the file's whole new content
  unsigned mode = 0644;  // of a replaced file; 0600 for the player's secrets
};

// Never waits: when 512 saves are already waiting the job is dropped (false). Creates no folder.
bool saveLater(fileJob job);
// Waits until every save asked for so far has reached the disk, at most the timeout; false when
// some were still waiting.
bool waitForSaves(std::chrono::milliseconds timeout);

// The file's bytes as they are; none when it can't be opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace app
