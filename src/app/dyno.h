#pragma once
// The dyno on the engine stand: the peaks of a measurement, the sheets kept of them, and the
// automatic pull that takes over the throttle.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/clock.h"
#include "pista/readings.h"
#include "vuveru/dyno.h"

namespace app {

// The peaks of one dyno measurement; kept as a dyno sheet once it is stored.
struct dynoPeaks {
  double hp = 0, hpRPM = 0, tq = 0, tqRPM = 0, boost = 0;
  std::map<int64_t, double> curve;  // 100-RPM bin -> highest torque, lb-ft
  std::string car;
  std::chrono::system_clock::time_point when{};

  // Folds one tick in: only at 0.8 throttle or more and 1,000 RPM or more.
  void add(const pista::Readings& r, const pista::ExtReadings& x);
  // The spoken result; empty when the measurement made no power.
  std::string words() const;
  // The sheet's torque curve: its 100-RPM bins in increasing RPM.
  vuveru::Curve curveOf() const;
};

// What the rear-gear advice works from: where the trap speed came from, the gear, the speed.
struct gearAim {
  std::string from;  // empty: no advice
  double gear = 0;
  double trapMph = 0;
};

// The automatic pull's states.
enum pullState : int64_t { pullIdle = 0, pullWaiting = 1, pullPulling = 2, pullFinished = 3 };

struct dynoState {
  int64_t autoPull = pullIdle;
  Clock::time_point pullAsked{};
  double pullTop = 0;          // highest RPM a rise has recorded during the pull
  Clock::time_point pullRose{};  // when the RPM last rose more than 40 over pullTop
  // When pulling began and when the pull let go, for the limits that keep a pull from holding
  // the throttle open when the dyno never comes on or never goes off.
  Clock::time_point pullBegan{}, pullLetGo{};
  bool twoStepOff = false;  // the launch limiter is off for the dyno
  dynoPeaks peaks;          // the measurement in progress
  bool prevDyno = false;    // the simulator's dyno flag on the previous tick
  std::vector<dynoPeaks> sheets;  // oldest first, of every car, for this run only
};

// Sheets kept, of all cars together.
inline constexpr size_t maxSheets = 10;

}  // namespace app
