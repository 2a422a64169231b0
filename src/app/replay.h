#pragma once
// Race replays: the file of one pass with both lanes' rows, and the playback that runs both cars
// again, each in a lane of its own.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "racing/ghost.h"
#include "vuveru/car_spec.h"

namespace app {

struct opponent;

// A replay file as read, or as the save fills it before writing.
struct replayFile {
  std::filesystem::path path;
  std::string title, date;
  int tree = 0;   // 0 Pro, 1 Sportsman
  int track = 0;  // 0 quarter mile, 1 1000 feet, 2 eighth mile
  double rtn = 0, et = 0, mph = 0;
  bool red = false;
  std::string slip, result;
  double resultAt = 0;  // seconds from the player's green
  // The other lane; kind 0: the pass had none.
  std::string oppName;
  int oppKind = 0;
  double oppOffset = 0, oppRtn = 0, oppET = 0, oppMph = 0;
  std::shared_ptr<const vuveru::CarSpec> mySpec, oppSpec;
  // Seconds from each lane's own green.
  std::vector<racing::ghostRow> my, opp;
};

// The replay being played.
struct replay {
  replayFile f;
  // The player's car, and the other lane or none; fixed before the replay is published.
  std::array<std::shared_ptr<opponent>, 2> lanes;
  double greenAt = 0;  // wall seconds of the player's green; 0 until the clock starts
  double endAt = 0;
  uint64_t gen = 0;
  Clock::time_point started{};
  // now once the cars have had four seconds to be heard, else the zero time.
  Clock::time_point readyAt(Clock::time_point now) const;
};

// Replays live in the data folder's "races", named by the local moment of the save.
inline constexpr const char* replaysDir = "races";
// "2026-01-01 120000.txt" for a moment in Unix nanoseconds, in local time.
std::string replayName(int64_t unixNs);
// A name of that form, so a pruning never takes another file.
bool isReplayName(std::string_view name);

// The file's text, CR LF line ends; the other lane's lines only for an other-lane kind above 0.
std::string replayText(const replayFile& f);
std::expected<replayFile, std::string> parseReplay(std::string_view text);
// The ".txt" files of the folder, newest name first.
std::vector<std::filesystem::path> listReplays(const std::filesystem::path& folder);
std::expected<replayFile, std::string> loadReplay(const std::filesystem::path& path);

}  // namespace app
