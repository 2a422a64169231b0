#include "drivetrain/strip.h"

namespace pistara::dt {

namespace {
constexpr double kFtPerSToMph = 3600.0 / 5280.0;
constexpr double kTrapFt = 66;  // the speed traps time the last 66 ft before each mark
}  // namespace

void Strip::reset(double feetBehindStage) {
  double keep = rolloutFt;
  *this = Strip{};
  rolloutFt = keep;
  frontFt = -feetBehindStage;
}

void Strip::advance(double deltaFt, double dt) {
  const double d0 = distanceFt();
  const double t0 = clockS;
  frontFt += deltaFt;
  clockS += dt;
  const double d1 = distanceFt();
  if (!(d1 > d0)) return;
  auto crossing = [&](double mark) { return t0 + dt * (mark - d0) / (d1 - d0); };
  auto reached = [&](double mark) { return d0 < mark && d1 >= mark; };
  const double startMark = rolloutFt + kStagedFt;
  if (!timing && reached(startMark)) {
    timing = true;
    startS = crossing(startMark);
  }
  if (!timing) return;
  auto mark = [&](double ft, double& slot) {
    if (slot == 0 && reached(ft)) slot = crossing(ft) - startS;
  };
  mark(60, t60);
  mark(330, t330);
  mark(660 - kTrapFt, t594);
  mark(660, t660);
  mark(1000, t1000);
  mark(1320 - kTrapFt, t1254);
  mark(1320, t1320);
  if (trap660Mph == 0 && t660 > 0 && t660 > t594) trap660Mph = kTrapFt / (t660 - t594) * kFtPerSToMph;
  if (trap1320Mph == 0 && t1320 > 0 && t1320 > t1254) {
    trap1320Mph = kTrapFt / (t1320 - t1254) * kFtPerSToMph;
  }
  if (t1320 > 0) finished = true;
}

}  // namespace pistara::dt
