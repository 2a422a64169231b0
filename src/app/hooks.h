#pragma once
// State blocks of the subsystems around the engine stand: the strip, the dyno, tuning, career,
// controllers and online services. Each holds what the core reads of it; the subsystems that own
// them fill them in.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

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
struct stripSettings {};
struct treeState {};
struct numEntry {};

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
