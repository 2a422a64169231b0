#pragma once
// State blocks of the subsystems around the engine stand: the strip, the dyno, tuning, career,
// controllers and online services. Each holds what the core reads of it; the subsystems that own
// them fill them in.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pista/readings.h"

namespace app {

struct updateState {};
struct onlineState {};
struct careerState {
  bool on = false;
};
struct chassisState {};
struct tuningState {
  bool open = false;
};
struct ecuState {};
struct runState {
  bool open = false;
};
struct editorState {
  bool open = false;
};
// The player's drag strip settings, kept in "game.txt".
struct stripSettings {
  int tree = 0;        // 0 Pro tree, 1 Sportsman tree, 2 off
  int track = 0;       // 0 quarter mile, 1 1000 ft, 2 eighth mile
  bool selfStage = false;
  bool burnout = true;
  bool finishTone = true;
  int treeVol = 2;     // 0 quiet .. 3 very loud
  int other = 0;       // 0 empty, 1 computer racer, 2 ghost
  int racer = -1;      // -1 the racer closest to the player's car, else a row of the racer table
  int skill = 1;       // 0 rookie, 1 club racer, 2 pro
  int raceType = 0;    // 0 heads-up, 1 bracket
  int lane = 0;        // 0 left, 1 right
  std::string venue;   // empty: the test track
  bool operator==(const stripSettings&) const = default;
};

// The computer racers by index, as "game.txt" names them.
const std::vector<std::string>& racerNames();

// What "game.txt" holds.
struct gameFile {
  bool tutorialDone = false;
  std::map<std::string, std::string> positions;  // menu path -> label
  stripSettings strip;
};
gameFile parseGameFile(std::string_view text);
std::string gameFileText(const gameFile& g);
struct treeState {};
// An open typed entry: a number (RPM hold, idle speed, rev limiter) or a text.
struct numEntry {
  int what = 0;  // number entries: 0 RPM hold, 1 idle speed, 2 rev limiter
  std::string buf;
  bool text = false;
  int64_t max = 0;  // most characters of a text entry; 0 or less: no limit
  std::function<void(const std::string&)> onText;
};

// The strip's driving state: whether the car is on the strip and the pedals the driving step uses.
struct drive {
  bool on = false;
  double idleFloor = 0;
  double brake = 0;
  double pedal = 0;
};

struct burnoutState {
  bool creep = false;
  bool gasLock = false;
};

// The controls of one tick: gas, brake, clutch and steering from the game controllers.
struct controls {
  double Gas = 0, Brake = 0, Clutch = 0, Steer = 0;
};

struct ctlState {
  bool wiz = false;  // the controller setup wizard runs
  bool set = false;  // the clutch settings dialog is open
  controls last;     // the controls read last; the next tick uses its gas
};

// The peaks of one dyno measurement.
struct dynoPeaks {
  double hp = 0, hpRPM = 0, tq = 0, tqRPM = 0, boost = 0;
  std::map<int64_t, double> curve;  // 100-RPM bin -> highest torque, lb-ft
  std::string car;
  std::chrono::system_clock::time_point when{};

  // Folds one tick in: only at 0.8 throttle or more and 1,000 RPM or more.
  void add(const pista::Readings& r, const pista::ExtReadings& x);
  // The spoken result; empty when the measurement made no power.
  std::string words() const;
};

}  // namespace app
