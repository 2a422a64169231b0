// Knock and the engine's health. While the flame crosses the chamber, the unburnt end gas
// is squeezed and heated by the burning charge; its autoignition delay (an octane, pressure
// and temperature correlation) is integrated, and when the integral completes before the
// flame arrives the end gas goes off at once: a knock, as hard as the charge left unburnt.
// More advance, boost, compression, charge heat, a lean mixture and low octane all bring it
// on. Knock wears the engine; a worn engine misfires, then loses cylinders, and at a damage
// of 1 it is blown and does not start. Liquid fuel gathering in a drowned cylinder can lock
// it hydraulically.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/description.h"

namespace pistara::engine {

struct Health {
  void build(int cylinders, const EngineSettings& e, const Fuel& fuel);

  // Settings.
  int cylinders = 0;
  bool knocks = false;       // the fuel has an octane rating, so the end gas can knock
  double octane = 0;
  double sensitivity = 1;    // the engine's own
  bool knockDamages = true;
  double latentHeatJkg = 0, coolingFraction = 0;
  double fuelDensity = 755;

  // A spark has lit cylinder i's charge of `massKg` gas at p, T and lambda: the end gas starts
  // from there. `liquidKg` is the fuel that reached the cylinder still liquid: the charge's
  // temperature already carries what the intake's air or a blower's rotors boiled off.
  void spark(int i, double p, double tempK, double lambda, double liquidKg, double massKg, double cv);
  // While the flame burns (burnt share xb, pressure p) for h seconds: answers the knock
  // intensity (0..1) when the end gas goes off now, else 0.
  double endGas(int i, double p, double xb, double h, double knockFactor);
  // Cylinder i did not burn its charge this cycle (dead, misfired, drowned) with fuelKg of
  // fuel at lambda: answers the liquid fuel that stays behind in it, kg.
  double unburnt(int i, double fuelKg, double lambda);
  // Cylinder i burnt its charge: some of any puddle burns off with it.
  void burnt(int i) { puddleKg[size_t(i)] *= 0.95; }
  // True when the puddle in cylinder i now fills its clearance volume: the engine locks.
  bool locks(int i, double clearanceM3);

  bool fires(int i) const { return !blown() && !dead[size_t(i)]; }
  bool blown() const { return damage >= 1.0; }
  double misfireChance() const;
  void addDamage(double amount);
  void reset();
  // Once a simulation step: the knock reading decays.
  void step(double h);

  // --- state ---
  double damage = 0;
  int knockCount = 0, hydraulicLocks = 0, deadCount = 0;
  double knockLevel = 0;  // the reading: recent knock intensity, 0..1
  double nearKnock = 0;   // how close recent end gas came to going off (1: it did)
  std::vector<double> startP, startT, lambdaFactor, integral, cylDamage, puddleKg;
  std::vector<uint8_t> tracking, dead;

 private:
  void knocked(int i, double intensity);
  void updateDead();
};

}  // namespace pistara::engine
