// A stand-in engine for the drivetrain tests: a torque curve of a 350 cubic inch V8 (about
// 400 lb-ft and 380 hp), scalable in torque and speed, with friction, a throttle that fills
// the cylinders better at low speed (so it idles by itself), a rev limiter and no
// combustion below 250 rpm (so it stalls). Plus a test driver that stages, launches and
// runs a pass the way the game does through the C contract.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "drivetrain/drivetrain.h"

namespace pistara::dt::test {

constexpr double kRpm = 0.10471975511965977;
constexpr double kLbFt = 1.3558179483314004;
constexpr double kLb = 0.45359237;
constexpr double kInch = 0.0254;

struct EngineStandIn {
  // Brake torque at full throttle, lb-ft, every 500 rpm from 1000 to 6500.
  std::array<double, 12> curveLbFt = {300, 330, 355, 375, 390, 398, 400, 395, 382, 363, 335, 300};
  double torqueScale = 1, rpmScale = 1;
  double inertia = 0.2;
  double limiterRpm = 6500;
  double omega = 750 * kRpm;
  bool limiterCut = false;
  double throttle = 0;

  double rpm() const { return omega / kRpm; }
  double brakeWotNm(double r) const {
    double x = std::clamp((r / rpmScale - 1000) / 500, 0.0, 11.0);
    int i = std::min(static_cast<int>(x), 10);
    double f = x - i;
    return ((1 - f) * curveLbFt[i] + f * curveLbFt[i + 1]) * kLbFt * torqueScale;
  }
  double frictionNm(double r) const {
    double u = r / rpmScale;
    return (20 + 0.006 * u + 1.5e-6 * u * u) * torqueScale;
  }
  double peakHp() const {
    double best = 0;
    for (double r = 1000 * rpmScale; r <= limiterRpm; r += 10)
      best = std::max(best, brakeWotNm(r) * r * kRpm / 745.7);
    return best;
  }
  double peakTorqueNm() const {
    double best = 0;
    for (double r = 1000 * rpmScale; r <= limiterRpm; r += 10) best = std::max(best, brakeWotNm(r));
    return best;
  }
  // Everything on the crank this step before the drivetrain.
  double netTorqueNm(bool cut) {
    double r = rpm();
    if (r > limiterRpm) limiterCut = true;
    if (r < limiterRpm - 100) limiterCut = false;
    double combustion = 0;
    if (!cut && !limiterCut && r > 250 * rpmScale) {
      double fill = std::min(1.0, (0.005 + throttle) * 9000 * rpmScale / std::max(r, 1.0));
      combustion = (brakeWotNm(r) + frictionNm(r)) * fill;
    }
    return combustion - frictionNm(r) * std::min(1.0, omega / 5);
  }
};

// One engine step with the drivetrain: what the instance does at each simulation step.
inline void stepBoth(Drivetrain& d, EngineStandIn& e, double dt, bool& cut) {
  double torque = e.netTorqueNm(cut);
  CrankOutput out = d.step({e.omega, e.inertia, torque, e.throttle}, dt);
  e.omega = std::max(0.0, e.omega + dt * (torque - out.loadTorqueNm) / e.inertia);
  cut = out.ignitionCut;
}

inline double reading(const Drivetrain& d, int index) {
  double r[kReadingCount];
  d.readings(r, kReadingCount);
  return r[index];
}

struct PassResult {
  double et = 0, trap = 0, t60 = 0, t330 = 0, t660 = 0, trap660 = 0;
  double spinSeconds = 0;  // time with the wheelspin reading on
  double maxSlip = 0;
  double peakG = 0;
  bool finished = false;
};

struct PassOptions {
  int hz = 10000;
  double stageSeconds = 1.5;   // revs held on the transbrake or clutch before the launch
  double launchRpm = 0;        // clutch cars: revs at the dump (the two-step holds them)
  double clutchLetOut = 0;     // clutch cars: seconds to let the clutch out, 0: dump it
  double stageThrottle = 1;    // throttle while staged
  double throttleRamp = 0;     // seconds from the stage throttle to full after the launch
  double maxSeconds = 30;
  std::FILE* csv = nullptr;    // one line every 10 ms
};

// Stages, holds the revs, launches at full throttle and runs to the finish.
inline PassResult runPass(Drivetrain& d, EngineStandIn& e, const PassOptions& o = {}) {
  const double dt = 1.0 / o.hz;
  bool cut = false;
  d.resetRun(0);
  d.setBrake(1);
  const bool automatic = d.kind() == GearboxKind::automatic;
  if (!automatic) d.setClutch(0);
  d.requestGear(0);
  for (int i = 0; i < o.hz / 2; ++i) stepBoth(d, e, dt, cut);  // settle in gear
  if (automatic) d.setTransbrake(true);
  if (o.launchRpm > 0) d.setLaunchRpm(o.launchRpm);
  e.throttle = o.stageThrottle;
  for (int i = 0; i < static_cast<int>(o.stageSeconds * o.hz); ++i) stepBoth(d, e, dt, cut);
  d.setBrake(0);
  d.setTransbrake(false);
  PassResult r;
  double t = 0;
  int line = 0;
  if (o.csv) std::fprintf(o.csv, "time_s,distance_ft,speed_mph,wheel_mph,rpm,gear,slip,accel_g,front_lift_in,tyre_c\n");
  while (t < o.maxSeconds && !d.finished()) {
    if (!automatic) d.setClutch(o.clutchLetOut > 0 ? std::min(1.0, t / o.clutchLetOut) : 1.0);
    e.throttle = o.throttleRamp > 0 ? std::min(1.0, o.stageThrottle + (1 - o.stageThrottle) * t / o.throttleRamp) : 1.0;
    stepBoth(d, e, dt, cut);
    t += dt;
    if (reading(d, kWheelspin) != 0) r.spinSeconds += dt;
    r.maxSlip = std::max(r.maxSlip, reading(d, kSlip));
    if (o.csv && ++line % (o.hz / 100) == 0) {
      double v[kReadingCount];
      d.readings(v, kReadingCount);
      std::fprintf(o.csv, "%.3f,%.2f,%.2f,%.2f,%.0f,%.0f,%.4f,%.3f,%.2f,%.1f\n", t, v[kDistanceFt], v[kSpeedMph],
                   v[kWheelMph], e.rpm(), v[kGear], v[kSlip], v[kAccelG], v[kFrontLiftIn], v[kTireTempC]);
    }
  }
  double v[kReadingCount];
  d.readings(v, kReadingCount);
  r.et = v[kT1320];
  r.trap = v[kTrap1320];
  r.t60 = v[kT60];
  r.t330 = v[kT330];
  r.t660 = v[kT660];
  r.trap660 = v[kTrap660];
  r.peakG = v[kPeakAccelG];
  r.finished = v[kFinished] != 0;
  return r;
}

// The formulas racers use: trap speed and elapsed time from power and weight.
inline double formulaTrapMph(double hp, double lb) { return 234 * std::cbrt(hp / lb); }
inline double formulaEt(double hp, double lb) { return 5.825 * std::cbrt(lb / hp); }

}  // namespace pistara::dt::test
