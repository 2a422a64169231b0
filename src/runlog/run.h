#pragma once
// One logged pass at the strip: its samples, timing marks and events, and the logger step that
// gathers them twenty times a second. Knows nothing of the game or the simulator.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runlog {

// The timing marks of a pass; 0 where the car did not get there.
struct Marks {
  double T60 = 0, T330 = 0, T660 = 0, MPH660 = 0, T1000 = 0, T1320 = 0, MPH1320 = 0, RT = 0;
  bool operator==(const Marks&) const = default;
};

// One timed note of a pass.
struct Event {
  double T = 0;  // seconds of run time
  std::string Text;
  bool operator==(const Event&) const = default;
};

// One instant of a pass.
struct Sample {
  double T = 0;     // run time, s
  double RPM = 0;
  double MPH = 0;
  double Feet = 0;  // from the start
  double AccelG = 0;  // kept in memory only
  int Gear = 0;     // 0 first, -1 neutral, -2 reverse
  double Throttle = 0;  // 0 to 1
  double BoostPsi = 0;
  double TimingDeg = 0;  // the player's offset plus the engine computer's timing
  double FuelPct = 0;    // total fuel change, percent
  double Knock = 0;      // 0 to 1
  double Slip = 0;       // fraction
  double WheelMph = 0;
  double TCPullDeg = 0;
  double TCCut = 0;  // 0 to 1
  double TireTempC = 0;
  bool Nitrous = false;
  double PitchDeg = 0;
  double FrontLiftIn = 0;
  double BarLoad = 0;  // fraction of the car on the wheelie bar
  double CoolantC = 0;
  double FuelGal = 0;     // fuel left
  double FuelSupply = 0;  // fraction of the fuel asked for
  double OilPsi = 0;
  bool OilLow = false;  // worked out again when a file is read
  bool operator==(const Sample&) const = default;
};

using time_point = std::chrono::system_clock::time_point;

struct Run {
  std::string Car;
  std::string Tune;  // empty when none ran
  time_point When{};  // the zero time when unknown
  int Zone = 0;       // the local offset from UTC at When, seconds east
  std::string Kind;   // "Race" or "Test pass"
  runlog::Marks Marks;
  std::vector<Sample> Samples;
  std::vector<Event> Events;
  bool operator==(const Run&) const = default;
};

// What the strip tells the logger of one tick besides the sample.
struct Status {
  bool onStrip = true;
  bool finished = false;  // the car crossed the finish line
  bool parachute = false;
  bool red = false;  // the tree shows the player a red light
  double raceFeet = 1320;
};

// Runs of more than this many seconds stop taking samples and end.
inline constexpr double longestRun = 60;
// A closed run with fewer samples is dropped.
inline constexpr size_t fewestSamples = 5;

struct Logger {
  std::optional<Run> run;
  int gear = 0;  // the gear of the previous tick, for shift events
  bool chute = false, red = false;

  // Opens a run; gear is the gear the car is in.
  void Open(Run r, int gear);
  // One tick of the open run: the sample when it is due, then the shift, parachute and red-light
  // events. True when the run is over and should be closed.
  bool Step(const Sample& s, const Status& st);
  // Takes the open run out; none when no run was open.
  std::optional<Run> Close();
};

// The sample at a distance, interpolated between the two samples around it; none when the
// distance is not inside the logged stretch.
std::optional<Sample> at(const std::vector<Sample>& samples, double feet);

// "reverse", "neutral", "1st", "2nd", "3rd", "4th" ...
std::string GearWord(int gear);
// The gear a word names; -1 for anything without a number in it.
int gearFromWord(std::string_view word);

// Whole, halves away from zero: "-3", "12".
std::string round(double x);
// Two decimals.
std::string secs(double x);
// Whole, with commas between groups of three digits: "-1,234".
std::string thousands(double x);

}  // namespace runlog
