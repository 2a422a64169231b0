// A nitrous kit. While the button is held, the throttle is past the arming point and the
// engine turns between the kit's RPM window, the solenoid sprays nitrous into the intake.
// The nitrous leaves the bottle as liquid; through the jet most of it flashes to vapour, cold
// at its boiling point, and the rest rides on as a mist that boils off in the manifold and in
// the cylinders, taking its heat from the charge (a share of it, in the manifold, from the
// walls it wets). In the flame it splits into nitrogen and oxygen, giving off heat of its
// own, and its oxygen burns the extra fuel. A wet kit sprays that fuel with it; a dry kit
// leaves it to the injectors, which make up dryFuelCompensation of it. The bottle's pressure
// falls as it empties, and the flow with it.
#pragma once

#include "engine/description.h"
#include "engine/gas.h"

namespace pistara::engine {

struct FlowOps;
struct Engine;

// Nitrous oxide as it is.
inline constexpr double kNitrousMolarKg = 0.044013;
// The engine's gas has air's molar mass: a kilogram of nitrous vapour is this much of it (its
// moles), so it takes the room and makes the pressure it really does.
inline constexpr double kNitrousGasShare = 0.028965 / kNitrousMolarKg;
// Kilograms of air with the oxygen of a kilogram of nitrous: half a mole of O2 a mole.
inline constexpr double kNitrousOxygenAir = 0.5 / kNitrousMolarKg / kO2MolesPerKgAir;
// Split into N2 and half an O2 in the flame it gives off its heat of formation, 82 kJ/mol...
inline constexpr double kNitrousSplitJkg = 82.05e3 / kNitrousMolarKg;
// ... and a mole becomes a mole and a half of gas.
inline constexpr double kNitrousProductShare = 1.5 * kNitrousGasShare;

// Nitrous's boiling point at a pressure, K (Clausius-Clapeyron from 184.7 K at 1 atm).
double nitrousBoilingK(double pa);

struct NitrousSystem {
  static NitrousSystem build(const Nitrous& n);

  bool wet = true;
  double shotW = 0;
  double ratedKgS = 0;            // nitrous flow at the rated bottle pressure
  double minRpm = 0, maxRpm = 0;  // maxRpm 0: no upper limit
  double armThrottle = 0.9;
  double bottleKg = 4.54, ratedPa = 0;
  double retardRad = 0;
  double cooling = 0.5;           // share of the boiling's heat the charge gives in the manifold
  double dryFuel = 1;
  double hissVolume = 1;

  // Once a simulation step: whether the kit sprays, and how much.
  void step(double h, bool button, double pedal, double rpm, bool running);
  // One fluid sub-step: sprays into the plenums (plenum0 and the next plenums - 1), with
  // fuel for the oxygen it brings: a wet kit its own jetting, rich of stoichFuelPerAir; a dry
  // kit the injectors' fuelPerAir. Within the fuel the supply has left this sub-step
  // (negative: no limit). Answers the fuel it asked for and, in delivered, the fuel it got.
  double substep(FlowOps& f, int plenum0, int plenums, double fuelPerAir, double stoichFuelPerAir, double fuelLeft,
                 double& delivered);
  // After a sub-step's flows have landed: the mist boils off in the intake and the cylinders
  // as fast as the gas around it can heat it.
  void boil(Engine& g, double h) const;
  // The liquid left in volume k boils at once (the flame reaches it), taking share of its heat
  // of evaporation from the gas there.
  void boilAll(Engine& g, size_t k, double share = 1.0) const;
  void refill() { leftKg = bottleKg; }

  // --- state ---
  double solenoid = 0;   // 0 shut .. 1 open, the valve's short travel
  double flowKgS = 0;    // nitrous flowing now
  double leftKg = 4.54;
  double usedThisStep = 0;
  double mistK = 184.7;  // the mist's temperature: the boiling point in the plenum as it flashed

  double bottlePressureFactor() const;
  bool flowing() const { return flowKgS > 1e-5; }
};

}  // namespace pistara::engine
