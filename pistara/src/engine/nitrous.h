// A nitrous kit. While the button is held, the throttle is past the arming point and the
// engine turns between the kit's RPM window, the solenoid sprays nitrous into the intake.
// Nitrous carries half again as much oxygen per kilogram as air and gives off heat of its
// own as it splits, so it counts as more than twice its weight of air to the fuel it burns;
// as it boils it cools the charge. A wet kit sprays its own fuel
// with it; a dry kit leaves the fuel to the injectors, which make up dryFuelCompensation of
// it. The bottle's pressure falls as it empties, and the flow with it.
#pragma once

#include "engine/description.h"

namespace pistara::engine {

struct FlowOps;

struct NitrousSystem {
  static NitrousSystem build(const Nitrous& n);

  bool wet = true;
  double shotW = 0;
  double ratedKgS = 0;            // nitrous flow at the rated bottle pressure
  double minRpm = 0, maxRpm = 0;  // maxRpm 0: no upper limit
  double armThrottle = 0.9;
  double bottleKg = 4.54, ratedPa = 0;
  double retardRad = 0;
  double cooling = 0.5;
  double dryFuel = 1;
  double hissVolume = 1;

  // Once a simulation step: whether the kit sprays, and how much.
  void step(double h, bool button, double pedal, double rpm, bool running);
  // One fluid sub-step: sprays into the plenums (plenum0 and the next plenums - 1),
  // with fuel at fuelPerAir for the oxygen it brings (a wet kit's own, or the injectors'
  // for a dry kit) within the fuel the supply has left this sub-step (negative: no limit).
  // Answers the fuel it asked for and, in delivered, the fuel it got.
  double substep(FlowOps& f, int plenum0, int plenums, double fuelPerAir, double fuelLeft, double& delivered);
  void refill() { leftKg = bottleKg; }

  // --- state ---
  double solenoid = 0;   // 0 shut .. 1 open, the valve's short travel
  double flowKgS = 0;    // nitrous flowing now
  double leftKg = 4.54;
  double usedThisStep = 0;

  double bottlePressureFactor() const;
  bool flowing() const { return flowKgS > 1e-5; }
};

// Kilograms of air a kilogram of nitrous counts as: its oxygen is worth 1.57 kg of air,
// and the heat it gives off as it splits adds about 40 percent to what that oxygen burns.
inline constexpr double kNitrousAirEquivalent = 2.2;
// Kilograms of air with the moles of a kilogram of nitrous.
inline constexpr double kNitrousMoleShare = 0.028965 / 0.044013;

}  // namespace pistara::engine
