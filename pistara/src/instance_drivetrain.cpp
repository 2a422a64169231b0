// The engine and the car on the strip in lock step. Each simulation step the engine runs
// as if free; what its crank gained in that step is the net torque of combustion,
// friction, pumping and the starter. The drivetrain takes that torque with the crank's
// speed and inertia and solves crank, gearbox, wheels and car together (implicitly, so a
// locked clutch or a stiff converter stays stable from 4 kHz up); the crank then gets the
// speed the drivetrain found. A shift's or the two-step's ignition cut holds the spark on
// the next step.
#include <algorithm>
#include <cmath>

#include "instance.h"

namespace pistara {

namespace {

constexpr double kRpmToRadS = 0.10471975511965977;
constexpr double kLbFt = 1.3558179483314004;
constexpr double kCubicInch = 1.6387064e-5;

// What sizes a converter the script gives no stall torque: about 1.15 lb-ft per cubic
// inch, more with a power adder (the game sizes its converters the same way).
double estimatedPeakTorqueNm(const EngineDescription& d, double displacementM3) {
  double lbFt = 1.15 * displacementM3 / kCubicInch;
  if (!d.superchargers.empty() || !d.turbochargers.empty()) lbFt *= 1.7;
  return std::max(lbFt, 100.0) * kLbFt;
}

}  // namespace

void Instance::attachDrivetrain(const EngineDescription& d) {
  if (!d.drivetrain) return;
  dt::EngineHints hints;
  hints.peakTorqueNm = estimatedPeakTorqueNm(d, engine.displacementM3);
  // Gears without a shift point of their own shift at the redline, or just under a
  // rev limiter set below it (the limiter would hold the engine short of the point).
  double redline = engine.redlineRpm > 0 ? engine.redlineRpm : 6000;
  if (engine.revLimitRpm > 0) redline = std::min(redline, engine.revLimitRpm - 100);
  hints.redlineRadS = std::max(redline, 1000.0) * kRpmToRadS;
  drivetrain = std::make_unique<dt::Drivetrain>(*d.drivetrain, hints);
  drivetrain->setClutch(clutch_);
}

void Instance::stepEngine(double h) {
  // On the dyno the engine drives the absorber, not the car.
  if (!drivetrain || controls.dyno) {
    drivetrainCut_ = false;
    controls.roadSpeedMs = 0;
    engine.step(h, controls);
    return;
  }
  controls.sparkCut = drivetrainCut_;
  controls.roadSpeedMs = drivetrain->speedMs();
  const double inertia = engine.inertia;
  const double w0 = engine.omega;
  engine.step(h, controls);
  controls.sparkCut = false;
  const double netTorque = inertia * (engine.omega - w0) / h;
  dt::CrankOutput out = drivetrain->step({w0, inertia, netTorque, controls.throttle}, h);
  const double w = engine.omega - h * out.loadTorqueNm / inertia;
  engine.omega = std::isfinite(w) ? std::max(w, 0.0) : 0.0;
  drivetrainCut_ = out.ignitionCut;
}

}  // namespace pistara
