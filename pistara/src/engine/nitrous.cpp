#include "engine/nitrous.h"

#include <algorithm>
#include <cmath>

#include "engine/flow_ops.h"

namespace pistara::engine {
namespace {

constexpr double kHp = 745.7;
constexpr double kPsi = 6894.757;
constexpr double kLb = 0.45359237;
// Jets are sized for a bottle at this pressure.
constexpr double kJettedPa = 950 * kPsi;
// Nitrous flow per horsepower of shot, g/s: what makes the rated power on a healthy engine.
constexpr double kFlowPerHp = 0.45;
// Heat the spray takes from the charge as it boils, per kg of nitrous, at full cooling.
constexpr double kBoilJkg = 150e3;
// The gas here is all of one kind (air's); nitrous counted as air for its oxygen is more
// moles than the nitrous really is. Entering at this share of the intake temperature, it
// takes up the room the real nitrous vapour takes.
constexpr double kMolarShare = kNitrousMoleShare / kNitrousAirEquivalent;

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

NitrousSystem NitrousSystem::build(const Nitrous& n) {
  NitrousSystem s;
  s.wet = n.kit != "dry";
  s.shotW = finitePositive(n.shotW) ? std::min(n.shotW, 5000 * kHp) : 100 * kHp;
  double perHp = finitePositive(n.flowPerHp) ? std::min(n.flowPerHp, 5.0) : kFlowPerHp;
  s.ratedPa = finitePositive(n.bottlePressurePa) ? std::clamp(n.bottlePressurePa, 100 * kPsi, 2000 * kPsi) : kJettedPa;
  s.ratedKgS = s.shotW / kHp * perHp * 1e-3 * std::sqrt(s.ratedPa / kJettedPa);
  s.minRpm = std::isfinite(n.minRpm) ? std::max(0.0, n.minRpm) : 0.0;
  s.maxRpm = std::isfinite(n.maxRpm) ? std::max(0.0, n.maxRpm) : 0.0;
  s.armThrottle = std::isfinite(n.armThrottle) ? std::clamp(n.armThrottle, 0.0, 1.0) : 0.9;
  s.bottleKg = finitePositive(n.bottleSizeKg) ? std::min(n.bottleSizeKg, 100.0) : 10 * kLb;
  s.retardRad = std::isfinite(n.timingRetardRad) ? std::clamp(n.timingRetardRad, 0.0, 0.6) : 0.0;
  s.cooling = std::isfinite(n.coolingEffectiveness) ? std::clamp(n.coolingEffectiveness, 0.0, 1.0) : 0.5;
  s.dryFuel = std::isfinite(n.dryFuelCompensation) ? std::clamp(n.dryFuelCompensation, 0.0, 1.5) : 1.0;
  s.hissVolume = std::isfinite(n.hissVolume) ? std::clamp(n.hissVolume, 0.0, 10.0) : 1.0;
  s.leftKg = s.bottleKg;
  return s;
}

double NitrousSystem::bottlePressureFactor() const {
  // The pressure holds, easing as the liquid boils and cools, until the liquid is gone;
  // then the vapour left falls away quickly.
  double fill = std::clamp(leftKg / std::max(bottleKg, 1e-6), 0.0, 1.0);
  return fill > 0.15 ? 0.85 + 0.15 * (fill - 0.15) / 0.85 : 0.85 * fill / 0.15;
}

void NitrousSystem::step(double h, bool button, double pedal, double rpm, bool running) {
  bool armed = button && running && pedal >= armThrottle && rpm >= minRpm && (maxRpm <= 0 || rpm <= maxRpm) &&
               leftKg > 0;
  solenoid += ((armed ? 1.0 : 0.0) - solenoid) * std::min(1.0, h / 0.015);
  if (solenoid < 1e-4) solenoid = 0;
  flowKgS = ratedKgS * solenoid * std::sqrt(bottlePressureFactor());
  usedThisStep = std::min(leftKg, flowKgS * h);
  leftKg -= usedThisStep;
  if (leftKg <= 1e-9) leftKg = 0;
}

double NitrousSystem::substep(FlowOps& f, int plenum0, int plenums, double fuelPerAir, double fuelLeft,
                              double& delivered) {
  delivered = 0;
  if (flowKgS <= 0) return 0;
  const double n2o = flowKgS * f.h;
  const double air = n2o * kNitrousAirEquivalent;
  double asked = air * fuelPerAir * (wet ? 1.0 : dryFuel);
  delivered = fuelLeft < 0 ? asked : std::min(asked, fuelLeft);
  const double enthalpy = air * kCp * f.t0() * kMolarShare - n2o * kBoilJkg * cooling;
  const double share = 1.0 / std::max(1, plenums);
  for (int j = 0; j < plenums; ++j) {
    f.give(plenum0 + j, air * share, std::max(0.0, enthalpy) * share, delivered * share, 0);
  }
  return asked;
}

}  // namespace pistara::engine
