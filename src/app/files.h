#pragma once
// The file writer: small state files saved in the background, in the order they were asked for.
#include <chrono>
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

}  // namespace app
