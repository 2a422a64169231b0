/*
 * Steps the car's fuel, coolant and oil from what the engine is doing, and derives from them the
 * weight, knock, damage and oil shortfall. Fuel amounts are converted by energy, so the
 * simulator's fuel and the car's own can differ. Cooling and oil each keep a temperature that Step
 * moves forward; the query methods read the state the last Step left. Oil takes the coolant
 * temperature as an input.
 */
#include "chassis/models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace chassis {

namespace {

struct pumpRow {
  std::string_view kind;
  OilPump pump;
};
// The first row is what oilPump returns for an unknown kind, so stock must stay first.
constexpr std::array<pumpRow, 5> pumps{{
    {"stock", {60, 1.0}},
    {"high_volume", {60, 1.25}},
    {"high_pressure", {75, 1.1}},
    {"race", {80, 1.3}},
    {"dry_sump", {90, 1.6}},
}};

struct radiatorRow {
  std::string_view kind;
  double wPerK;
};
constexpr std::array<radiatorRow, 4> radiators{{
    {"street", 650},
    {"race", 1200},
    {"small", 450},
    {"none", 0},
}};

// The engine size at which the heat and oil figures apply unscaled, also used when a size isn't
// given.
constexpr double baseLitres = 5.7;

}  // namespace

const OilPump& oilPump(std::string_view kind) {
  for (const auto& r : pumps)
    if (r.kind == kind) return r.pump;
  return pumps[0].pump;
}

double radiatorWK(std::string_view kind) {
  for (const auto& r : radiators)
    if (r.kind == kind) return r.wPerK;
  return 0;
}

double Fuel::Fraction() const { return TankGal > 0 ? Gal / TankGal : 0; }

double Fuel::LbPerGal() const { return litresPerGal * Density * lbPerKg; }

double Fuel::Burn(double kg, double simMJkg) {
  if (!(kg > 0) || !(LHV > 0) || !(Density > 0)) return 0;
  // Burning 1 kg at 44 MJ/kg in a car whose fuel has 22 MJ/kg and 0.8 kg/L takes 2 kg, 2.5 litres
  // or about 0.66 gallons.
  double gal = kg * simMJkg / LHV / Density / litresPerGal;
  Gal = std::max(0.0, Gal - gal);
  return gal;
}

std::pair<double, double> Fuel::Weight(double fullLb, double fullRear) const {
  double missing = (TankGal - Gal) * LbPerGal();
  double pounds = std::max(100.0, fullLb - missing);
  // The burned fuel's share is taken off the rear axle load. At 3000 lb and 0.45 rear, losing 100
  // lb at Pos 0.9 leaves (1350 - 90) / 2900, about 0.434. The floor of 100 lb above keeps the
  // divisor positive.
  double rear = std::clamp((fullRear * fullLb - Pos * missing) / pounds, 0.2, 0.95);
  return {pounds / lbPerKg, rear};
}

double SupplyPZKgs(int cylinders, double pumpLbHr, double injectorLbHr, double carMJkg, double simMJkg) {
  constexpr double none = std::numeric_limits<double>::infinity();
  // A missing pump figure starts as infinity so the smaller limit wins below; if neither is given,
  // it turns into the 0 that means no limit.
  double limit = pumpLbHr > 0 ? pumpLbHr : none;
  // Injectors are held to 85 percent of their flow: past that they never close.
  if (injectorLbHr > 0 && cylinders >= 1) limit = std::min(limit, cylinders * injectorLbHr * 0.85);
  if (limit == none || !(simMJkg > 0)) return 0;
  return limit / lbPerKg / 3600 * carMJkg / simMJkg;
}

double Cooling::heatCapacity() const {
  // Grows slower than displacement: twice the litres gives about 1.62 times the heat capacity.
  double engine = EngineL > 0 ? 95000 * std::pow(EngineL / baseLitres, 0.7) : 95000;
  double litres = litresPerGal * (CoolantGal > 0 ? CoolantGal : 4);
  return engine + litres * 4186 * 0.95;
}

void Cooling::Step(bool running, double dt, double fuelW, double throttle, double mph, double ambientC) {
  if (ThermostatC <= 0) ThermostatC = 82;
  double t = std::clamp(throttle, 0.0, 1.0);
  // A quarter to a third of the fuel's power goes into the water jackets.
  double in = running ? (0.3 - 0.25 * t) * fuelW : 0;
  if (t < 0.2) in = std::min(in, (1 + 5 * t) * 3000 * (EngineL > 0 ? EngineL : baseLitres));
  // Airflow is 1 at 60 mph and tops out at 1.5 from 90 mph; the fan's share can lift it no higher
  // than 1.6.
  double air = std::min(1.5, mph / 60);
  if (running && Fan && TempC > ThermostatC - 5) air += 0.6;
  air = std::min(1.6, air);
  // With the engine running, the thermostat leaks 5 percent when shut and is fully open 7.6
  // degrees above its setting. Stopped, it is held at a quarter.
  double open = running ? std::clamp(0.05 + (TempC - ThermostatC) * 0.125, 0.05, 1.0) : 0.25;
  double rise = TempC - ambientC;
  // The block itself sheds a little heat to still air, radiator or not.
  double out = open * air * radiatorWK(Radiator) * rise + 25 * rise;
  TempC = std::clamp(TempC + (in - out) * dt / heatCapacity(), ambientC - 5, 160.0);
}

double Cooling::KnockFactor() const {
  // Rises from 1 at 95 degrees to 2 at 107.
  if (TempC > 95) return 1 + (TempC - 95) / 12;
  if (TempC < 50) return 0.85;
  return 1;
}

int Cooling::Stage() const {
  if (TempC >= 124) return 3;
  if (TempC >= 116) return 2;
  if (TempC >= 104) return 1;
  return 0;
}

double Cooling::DamagePerSec() const {
  if (TempC <= 118) return 0;
  // The square makes damage climb fast: 0.003 a second at 126 degrees, 0.012 at 134.
  double e = 0.125 * (TempC - 118);
  return 0.003 * e * e;
}

void Oil::Step(bool running, double dt, double rpm, double throttle, double coolantC) {
  double target = running ? 12 * throttle + coolantC : coolantC;
  // Closes dt/90 of the gap to the target; the cap at 1 keeps a long step from overshooting. This
  // runs before the stopped-engine return, so oil goes on cooling with the engine off.
  TempC += (target - TempC) * std::min(1.0, dt / 90);
  if (!running || rpm < 50) {
    Psi = 0;
    return;
  }
  // Thick cold oil raises the pressure; thin hot oil lets it fall away.
  double visc = TempC > 100 ? 1 - (TempC - 100) / 80 : (100 - TempC) / 40 + 1;
  visc = std::clamp(visc, 0.45, 3.0);
  double size = Litres > 0 ? std::sqrt(Litres / baseLitres) : 1;
  const OilPump& p = oilPump(Pump);
  // A stock pump at 2000 RPM, 100 degrees and 5.7 litres makes 45 psi; at 3000 the 67.5 is held to
  // its relief of 60.
  Psi = std::min(p.ReliefPsi, rpm * p.Flow * 0.0225 * visc / size);
}

double Oil::Shortfall(double rpm) const {
  // At 6000 RPM the need is 42 psi, so 21 psi gives a shortfall of 0.5.
  double need = 7 * rpm / 1000;
  if (need <= 0 || Psi >= need || rpm < 1500) return 0;
  return (need - Psi) / need;
}

}  // namespace chassis
