#include "engine/nitrous.h"

#include <algorithm>
#include <cmath>

#include "engine/flow_ops.h"

namespace pistara::engine {
namespace {

constexpr double kHp = 745.7;
constexpr double kPsi = 6894.757;
constexpr double kLb = 0.45359237;
constexpr double kAtm = 101325;
constexpr double kGasConstant = 8.314462618;
// Jets are sized for a bottle at this pressure (a bottle heater holds about 30 C for it).
constexpr double kJettedPa = 950 * kPsi;
// Nitrous flow per horsepower of shot, g/s: what makes the rated power on a healthy engine.
constexpr double kFlowPerHp = 0.45;
// A wet kit's fuel jet is sized rich of its nitrous, about 6 to 6.5 parts nitrous to one of
// gasoline by mass against 9.4 chemically correct: the extra fuel keeps the hot nitrous burn
// off the pistons.
constexpr double kWetKitLambda = 0.67;
// Liquid nitrous: its normal boiling point, its heat of evaporation there, and its mean heat
// capacity between that and a warm bottle, J/kg K; it flashes as it falls from the bottle's
// saturation to the manifold's: from 30 C to 1 atm, about two thirds.
constexpr double kBoilingK = 184.7;
constexpr double kLatentJkg = 376e3;
constexpr double kLiquidCp = 2150;
constexpr double kLiquidDensity = 1220;
// The mist a flashing jet breaks into: droplets of about 20 micrometres. Each boils by the heat
// the gas around it conducts to it (the d-squared law, Nusselt 2), in a film of air's heat
// capacity and conductivity; the mass-weighted mean life of such a droplet is 0.4 of its whole.
constexpr double kDropletM = 20e-6;
constexpr double kFilmCp = 1005;
constexpr double kFilmConductivity = 0.0241;  // W/m K at 273 K, growing as T^0.8

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// Boiling rate of the mist in gas at gasK and pa, 1/s.
double boilRate(double gasK, double pa) {
  const double tsat = nitrousBoilingK(pa);
  if (!(gasK > tsat)) return 0;
  const double b = kFilmCp * (gasK - tsat) / kLatentJkg;
  const double film = 0.5 * (gasK + tsat);
  const double k = kFilmConductivity * std::pow(film / 273.0, 0.8);
  const double evap = 8 * k * std::log1p(b) / (kLiquidDensity * kFilmCp);  // d^2 per second
  return evap / (0.4 * kDropletM * kDropletM);
}

}  // namespace

double nitrousBoilingK(double pa) {
  const double ratio = std::max(pa, 1e3) / kAtm;
  return 1.0 / (1.0 / kBoilingK - kGasConstant * std::log(ratio) / (kLatentJkg * kNitrousMolarKg));
}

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

double NitrousSystem::substep(FlowOps& f, int plenum0, int plenums, double fuelPerAir, double stoichFuelPerAir,
                              double fuelLeft, double& delivered) {
  delivered = 0;
  if (flowKgS <= 0) return 0;
  const double n2o = flowKgS * f.h;
  double asked = n2o * kNitrousOxygenAir * (wet ? stoichFuelPerAir / kWetKitLambda : fuelPerAir * dryFuel);
  delivered = fuelLeft < 0 ? asked : std::min(asked, fuelLeft);
  // The liquid falls from the bottle's saturation to the plenum's: the heat it gives up
  // boils part of it, vapour at the plenum's boiling point; the rest is mist at it.
  const double bottleK = nitrousBoilingK(ratedPa * bottlePressureFactor());
  mistK = nitrousBoilingK(f.p(plenum0));
  const double flashed = std::clamp(kLiquidCp * (bottleK - mistK) / kLatentJkg, 0.0, 1.0);
  const double share = 1.0 / std::max(1, plenums);
  const double vapour = n2o * flashed * share, mist = n2o * (1.0 - flashed) * share;
  for (int j = 0; j < plenums; ++j) {
    const double gas = vapour * kNitrousGasShare;
    f.give(plenum0 + j, gas, gas * kCp * mistK, delivered * share, 0);
    f.giveNitrous(plenum0 + j, vapour, mist);
  }
  return asked;
}

void NitrousSystem::boilAll(Engine& g, size_t k, double share) const {
  const double liquid = g.n2oLiquid[k];
  if (!(liquid > 0)) return;
  g.m[k] += liquid * kNitrousGasShare;
  g.e[k] = std::max(g.e[k] + liquid * (kNitrousGasShare * kCp * mistK - share * kLatentJkg), g.m[k] * kCv * 50.0);
  g.n2oGas[k] += liquid;
  g.n2oLiquid[k] = 0;
}

void NitrousSystem::boil(Engine& g, double h) const {
  const size_t end = size_t(g.cyl0 + g.cylinders);
  const double gain = kNitrousGasShare * kCp * mistK;
  for (size_t k = size_t(g.plenum0); k < end; ++k) {
    const double liquid = g.n2oLiquid[k];
    if (!(liquid > 1e-12)) continue;
    const double m = g.m[k], e = g.e[k];
    const double t = e / (m * kCv), p = (kGamma - 1.0) * e / g.vol[k];
    const double rate = boilRate(t, p);
    if (rate <= 0) continue;
    // In the manifold the walls the mist wets give a share of the heat; in a cylinder the
    // charge gives it all.
    const double share = int(k) < g.cyl0 ? cooling : 1.0;
    double boiled = liquid * -std::expm1(-rate * h);
    // Never below the boiling point: past it the mist stops boiling.
    const double tsat = nitrousBoilingK(p);
    const double perKg = share * kLatentJkg - gain + kNitrousGasShare * kCv * tsat;
    if (perKg > 0) boiled = std::min(boiled, std::max(0.0, (e - m * kCv * tsat) / perKg));
    g.m[k] = m + boiled * kNitrousGasShare;
    g.e[k] = e + boiled * (gain - share * kLatentJkg);
    g.n2oGas[k] += boiled;
    g.n2oLiquid[k] = liquid - boiled;
  }
}

}  // namespace pistara::engine
