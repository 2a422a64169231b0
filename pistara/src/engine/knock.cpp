#include "engine/knock.h"

#include <algorithm>
#include <cmath>

namespace pistara::engine {
namespace {

// End-gas autoignition delay, s: a * (octane / 100)^3.402 * (p / 1 atm)^-1.7 * exp(3800 / T).
constexpr double kDelayS = 17.68e-3;
// The integral runs from the spark rather than from the intake valve's closing, in a gas
// whose temperature is the charge's mean; this puts the onset of knock on pump fuel a few
// degrees past a healthy timing curve.
constexpr double kCalibration = 0.3;
// The unburnt gas is compressed with the same ratio of heats as the rest of the charge.
constexpr double kExponent = (1.33 - 1.0) / 1.33;
// Damage per knock event at full intensity (it grows with the square of the intensity).
constexpr double kDamagePerKnock = 2e-3;
constexpr double kDeadFrom = 0.7;

}  // namespace

void Health::build(int n, const EngineSettings& e, const Fuel& fuel) {
  cylinders = n;
  octane = std::isfinite(fuel.octane) ? std::clamp(fuel.octane, 0.0, 150.0) : 0.0;
  knocks = octane > 0;
  sensitivity = std::isfinite(e.knockSensitivity) ? std::clamp(e.knockSensitivity, 0.0, 10.0) : 1.0;
  knockDamages = e.knockDamage;
  latentHeatJkg = std::isfinite(fuel.latentHeatJkg) ? std::clamp(fuel.latentHeatJkg, 0.0, 5e6) : 0.0;
  coolingFraction = std::isfinite(fuel.chargeCoolingFraction) ? std::clamp(fuel.chargeCoolingFraction, 0.0, 1.0) : 0.0;
  fuelDensity = std::isfinite(fuel.densityKgM3) && fuel.densityKgM3 > 100 ? fuel.densityKgM3 : 755.0;
  for (auto* v : {&startP, &startT, &lambdaFactor, &integral, &cylDamage, &puddleKg}) v->assign(size_t(n), 0.0);
  tracking.assign(size_t(n), 0);
  dead.assign(size_t(n), 0);
}

void Health::spark(int i, double p, double tempK, double lambda, double liquidKg, double massKg, double cv) {
  size_t u = size_t(i);
  tracking[u] = knocks && sensitivity > 0;
  if (!tracking[u]) return;
  // The liquid's evaporation cools the charge the end gas is made of.
  double cool = massKg > 0 ? coolingFraction * latentHeatJkg * std::max(0.0, liquidKg) / (massKg * cv) : 0.0;
  startP[u] = std::max(p, 1e3);
  startT[u] = std::max(200.0, tempK - cool);
  // Rich mixtures cool and slow the end gas's chemistry; lean ones hasten it.
  lambdaFactor[u] = std::exp(2.5 * (std::clamp(lambda, 0.5, 1.6) - 1.0));
  integral[u] = 0;
}

double Health::endGas(int i, double p, double xb, double h, double knockFactor) {
  size_t u = size_t(i);
  if (!tracking[u]) return 0;
  if (xb >= 0.95) {
    tracking[u] = 0;
    nearKnock = std::max(nearKnock, integral[u]);
    return 0;
  }
  double tu = startT[u] * std::pow(std::max(p, 1e3) / startP[u], kExponent);
  double delay = kDelayS * std::pow(octane / 100.0, 3.402) * std::pow(std::max(p, 1e3) / 101325.0, -1.7) *
                 std::exp(3800.0 / tu);
  integral[u] += h / delay * kCalibration * sensitivity * std::max(0.0, knockFactor) * lambdaFactor[u];
  if (integral[u] < 1.0) return 0;
  tracking[u] = 0;
  nearKnock = 1.0;
  double intensity = std::clamp(1.6 * (1.0 - xb) * std::sqrt(std::max(p, 0.0) / 5e6), 0.0, 1.0);
  knocked(i, intensity);
  return intensity;
}

void Health::knocked(int i, double intensity) {
  if (intensity <= 0) return;
  ++knockCount;
  knockLevel = std::max(knockLevel, intensity);
  if (!knockDamages) return;
  double d = kDamagePerKnock * intensity * intensity;
  cylDamage[size_t(i)] += d;
  damage += d;
  updateDead();
}

double Health::unburnt(int i, double fuelKg, double lambda) {
  size_t u = size_t(i);
  // Below a lambda of 0.5 the air cannot carry the fuel as vapour; a cold, unlit cylinder
  // also keeps a film of what was sprayed into it.
  double wet = std::clamp((0.5 - lambda) / 0.5, 0.0, 1.0);
  if (dead[u] || blown()) wet = std::max(wet, 0.15);
  double liquid = std::max(0.0, fuelKg) * wet;
  puddleKg[u] = puddleKg[u] * 0.995 + liquid;
  return liquid;
}

bool Health::locks(int i, double clearanceM3) {
  size_t u = size_t(i);
  if (puddleKg[u] / fuelDensity < 0.9 * clearanceM3) return false;
  puddleKg[u] = 0;
  ++hydraulicLocks;
  // A bent rod.
  cylDamage[u] += 0.3;
  damage += 0.3;
  updateDead();
  return true;
}

double Health::misfireChance() const {
  double x = std::clamp((damage - 0.3) / 0.7, 0.0, 1.0);
  return 0.3 * x * x;
}

void Health::addDamage(double amount) {
  if (!std::isfinite(amount) || amount <= 0) return;
  amount = std::min(amount, 10.0);
  damage += amount;
  for (double& c : cylDamage) c += amount / std::max(1, cylinders);
  updateDead();
}

void Health::reset() {
  damage = 0;
  knockCount = 0;
  hydraulicLocks = 0;
  knockLevel = 0;
  nearKnock = 0;
  for (auto* v : {&integral, &cylDamage, &puddleKg}) std::fill(v->begin(), v->end(), 0.0);
  std::fill(tracking.begin(), tracking.end(), 0);
  updateDead();
}

void Health::step(double h) {
  double decay = std::exp(-h / 0.3);
  knockLevel *= decay;
  nearKnock *= decay;
}

void Health::updateDead() {
  int want = 0;
  if (damage >= 1.0) {
    want = cylinders;
  } else if (damage >= kDeadFrom) {
    want = std::min(cylinders - 1, 1 + int((damage - kDeadFrom) / 0.1));
  }
  std::fill(dead.begin(), dead.end(), 0);
  // The most damaged cylinders go first; the lowest number breaks a tie.
  for (int k = 0; k < want; ++k) {
    int worst = -1;
    for (int i = 0; i < cylinders; ++i) {
      if (dead[size_t(i)]) continue;
      if (worst < 0 || cylDamage[size_t(i)] > cylDamage[size_t(worst)]) worst = i;
    }
    if (worst >= 0) dead[size_t(worst)] = 1;
  }
  deadCount = want;
}

}  // namespace pistara::engine
