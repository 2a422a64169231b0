#pragma once
// Judging a race between two lanes from what each has done so far. Pure: the race flow asks
// again every tick until the answer is decided. Lane 0 is the player's, lane 1 the other lane.
#include <array>
#include <string>

namespace racing {

inline constexpr int HeadsUp = 0;
inline constexpr int Bracket = 1;

struct LaneState {
  bool InRace = false;
  bool Left = false;  // the car has launched
  bool Red = false;
  double RT = 0;       // launch relative to the lane's green, seconds; judges two red lights only
  double GreenAt = 0;  // Unix seconds the lane's green is heard; 0: its tree has not started
  bool Finished = false;
  double FinishAt = 0;  // Unix seconds of the finish: launch moment plus elapsed time
  double ET = 0;
  double Dial = 0;  // bracket dial-in; 0: none
  bool Out = false;  // can no longer finish; the caller decides when
};

struct Result {
  bool Decided = false;
  int Winner = 0;  // 0 the player's lane, 1 the other lane, -1 nobody
  std::string Reason;  // "red light", "no winner", "breakout", "smaller breakout", "did not finish",
                       // "first to the finish"
  double Margin = 0;  // between the two finish moments when both finished, else 0
  bool Holeshot = false;  // heads-up: the winner ran the slower time and won on the start
  bool operator==(const Result&) const = default;
};

// mode: HeadsUp or Bracket (the strip's race type); anything but Bracket races heads-up.
Result Decide(int mode, const std::array<LaneState, 2>& lanes);

}  // namespace racing
