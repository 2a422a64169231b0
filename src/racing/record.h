#pragma once
// What the strip learns across runs: the player's wins and losses against the other lane, the
// player's bracket dial-in for each car and race length, each computer racer's last times at
// each length and its learned launch lag. Kept in "racing.txt" as key=value lines.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace racing {

inline constexpr std::string_view FileName = "racing.txt";

// Up to the next hundredth of a second. A time already on a hundredth stays: 8.21 is stored
// as 8.2099999..., or multiplies out to 821.0000...1, and must not become 8.22.
double CeilHundredth(double seconds);
// The dial-in a clean time-trial pass earns: its elapsed time plus 0.01, up to the hundredth.
double TimeTrialDial(double et);

struct racingData {
  // Every key of the file but the two counters, its value as text. Keys of forms this game does
  // not know are kept and written back as they were.
  std::map<std::string, std::string> vals;
  int64_t wins = 0;
  int64_t losses = 0;

  // The map itself; empty text when absent. Keys and values come from car and racer names, so
  // what would break a key=value line is replaced: "=" in a key by "-", line breaks by spaces.
  std::string get(std::string_view key) const;
  void set(std::string_view key, std::string_view value);

  // feet: the race length's finish line, 1320, 1000 or 660. Seconds; 0 when none is stored.
  double dial(std::string_view car, int feet) const;
  void setDial(std::string_view car, int feet, double seconds);
  // The mean of the racer's last two usable times at the length; one, or 0 without any.
  double oppET(std::string_view racer, int feet) const;
  // Keeps the last five.
  void addOppET(std::string_view racer, int feet, double et);
  double lag(std::string_view racer) const;
  // 0 or less is no measurement and keeps what is stored.
  void setLag(std::string_view racer, double seconds);

  // The whole file, CR LF line ends.
  std::string text() const;
  // A damaged line is skipped or reads as 0, never an error.
  static racingData parse(std::string_view text);
};

}  // namespace racing
