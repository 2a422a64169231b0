// The engine, resolved crank angle by crank angle: every cylinder is a small gas volume
// filled and emptied through its valves, fired by the spark along a Wiebe burn, and its
// pressure turns the crank through the slider-crank. Nothing here allocates after build.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/adders.h"
#include "engine/description.h"
#include "engine/knock.h"
#include "engine/rng.h"

namespace pistara::engine {

// What the driver, the stand and the dyno ask for. Plain values, set between steps.
struct Controls {
  double throttle = 0;         // pedal 0..1
  bool ignition = false;
  bool starter = false;
  bool dyno = false;
  bool dynoHold = false;
  double dynoRpm = 0;
  double timingOffsetRad = 0;  // added to the timing curve
  double fuelEnrichment = 1;   // multiplies the engine's own
  double fuelSupplyKgS = 0;    // fuel the pump can deliver, 0: no limit
  bool nitrous = false;        // the nitrous button
  double boostTargetPa = 0;    // gauge; 0: the wastegate spring
  double knockFactor = 1;      // how readily the end gas knocks, 1 as built
  bool sparkCut = false;       // the drivetrain's shift or two-step cut: no spark this step
  double roadSpeedMs = 0;      // the car's speed, for a cam switch that waits for it
};

// Figures the readings and the tests look at, smoothed over roughly an engine cycle.
struct Figures {
  double rpm = 0;
  double manifoldPa = kAmbientDefault;
  double dynoTorqueNm = 0;
  double brakeTorqueNm = 0;     // torque at the crank flange, net of the engine's own inertia
  double airKgS = 0;            // fresh air drawn through the throttles, less what they blow back
  double fuelKgS = 0;           // fuel metered
  double indicatedTorqueNm = 0; // cycle mean of the gas torque
  double frictionTorqueNm = 0;
  double blowbyKgS = 0;         // gas leaking past the rings
  double exhaustBackPa = kAmbientDefault;
  double residual = 0;          // burnt share of the charge at the spark, running mean
  double lambda = 1;            // air over the chemically correct air at the spark, running mean
  int misfires = 0;
  bool sparkCut = false;
  double fuelDemandKgS = 0;     // fuel the engine asked for; fuelKgS is what it got
  double fuelUsedKg = 0;
  static constexpr double kAmbientDefault = 101325.0;
};

// What a sub-step's flows bring to one volume (negative: take away). One record per volume,
// so a flow touches one cache line on each side.
struct alignas(32) GasFlow {
  double mass = 0, energy = 0, burnt = 0, fuel = 0;
};
// What a sub-step's flows bring to one volume of nitrous, kg: its vapour and its mist.
struct alignas(16) NitrousFlow {
  double gas = 0, liquid = 0;
};

struct Engine {
  static std::expected<Engine, std::string> build(const EngineDescription& d, uint64_t seed);

  // Advances the engine by h seconds (one simulation step), in fluid sub-steps.
  void step(double h, const Controls& c);

  void setFluidSteps(int steps) { fluidSteps = steps < 1 ? 1 : (steps > 64 ? 64 : steps); }

  // The crank's friction at a speed, with the rings loaded by a cycle's peak pressure, N m.
  double frictionNm(double omega, double peakPressurePa) const;

  // Sound sources of the last step: each cylinder's exhaust valve outflow, kg/s.
  const double* exhaustFlow() const { return exVavg.data(); }

  // --- fixed after build ---
  int cylinders = 0;
  int intakes = 0, exhausts = 0;
  double displacementM3 = 0;
  double throwM = 0;
  double inertia = 0;                // crank side, kg m^2
  double inertiaNow = 0;             // with the reciprocating masses' share at the last sub-step
  double absorberInertia = 0;        // the free-sweep dyno drum
  double redlineRpm = 0, revLimitRpm = 0, limiterS = 0;
  double starterTorque = 0, starterSpeed = 0;
  double frictionRestNm = 0;         // the script's own friction torque, on top of the law's
  double perBarNm = 0;               // crank torque per bar of mean effective pressure
  std::vector<double> timingRpm, timingRad;
  int fluidSteps = 8;

  // Fuel and combustion.
  double stoichFuelPerAir = 0;       // kg of this fuel per kg of air, chemically correct
  double meteredFuelPerAir = 0;      // kg the intake meters per kg of air as built
  // Fuel metered into the intake's air boils off in it: its heat of evaporation (0: none
  // taken), molar mass and the share of that heat the charge gives.
  double sprayLatentJkg = 0, fuelMolarKg = 0.1, sprayChargeShare = 0;
  // The share of the fuel that reaches the cylinders already boiled off in the intake's air.
  double vapourShare = 0;
  double heatingValue = 0, maxEfficiency = 0, randomness = 0, weakBurn = 0;
  // A self-oxidising fuel: the share of the fuel past what the air burns that decomposes on its
  // own oxygen, the heat it gives doing so, and the gas its products make, as kg of the engine's
  // gas (its moles) per kg decomposed.
  double decompositionShare = 0, decompositionJkg = 0, decompositionGasPerFuel = 0;
  // Moles of burnt gas per mole of the charge that burns (0: the burnt fuel's mass joins the gas).
  double productRatio = 0;
  // Fuel a kilogram of gas can carry: a nitro charge carries more fuel than air.
  double fuelPerGasCap = 1;
  double turbulence = 1, dilutionEffect = 1, flameSpeed = 1;
  double leanLimit = 1.7, richLimit = 0.45;
  // The fuel's own turbulent flame speed curve (empty: the simulator's), and what it and the
  // plugs make of the burn in force this step: the burn's length is multiplied by flameScale.
  std::vector<double> flameX, flameY;
  double plugBurn = 1, flameScale = 1;
  double misfireChance = 0, idleEnrichment = 0, throttleGamma = 1;

  // Volumes, flat: [intakes plenums][cyl ports][cyl chambers][cyl primaries][exhaust systems].
  int plenum0 = 0, port0 = 0, cyl0 = 0, prim0 = 0, sys0 = 0, volumes = 0;
  std::vector<double> vol, m, e, mb, mf;       // volume, gas mass, internal energy, burnt mass, fuel carried
  std::vector<GasFlow> flow;                   // per-substep accumulators
  std::vector<double> press, temp, scratchInvM, scratchInvV;  // per-substep derived
  // Nitrous riding with the gas, kg per volume (only with a kit): its vapour, which is part of
  // the gas's mass as its moles (kNitrousGasShare of a kg), and its mist, which rides as the
  // fuel does.
  bool carriesNitrous = false;
  std::vector<double> n2oGas, n2oLiquid;
  std::vector<NitrousFlow> n2oFlow;

  // Per intake.
  std::vector<double> throttleArea, idleArea;
  std::vector<uint8_t> injected;               // fuelled by injectors, which the overrun cut stops
  std::vector<double> returnedFuelKg;          // fuel an injected plenum's back-flow took out, given back as its air returns
  bool anyInjected = false;
  // Per cylinder.
  std::vector<int> cylIntake, cylExhaust, cylBank;
  std::vector<double> tdcAngle, fireAngle;     // crank angle of piston TDC, of firing TDC
  std::vector<double> bore, pistonArea, wallAreaHead, clearance;
  std::vector<double> recipMass;               // piston, pin and the rod's small-end share, kg
  std::vector<double> recipOverArea2;          // that over the piston's area squared
  // A rod whose own moment of inertia differs from that of its mass shared between its two ends
  // adds the difference as it swings: per cylinder that extra, kg m^2, and (only when a rod has
  // one) its swing rate squared and swing rate times swing acceleration against crank angle.
  std::vector<double> rodExtraInertia;
  std::vector<float> rodSwingTable;            // per cylinder, (phi'^2, phi' phi'') interleaved over 2 pi
  bool anyRodSwing = false;
  std::vector<double> blowbyArea;              // ring leak to the crankcase, m^2
  bool anyBlowby = false;
  std::vector<double> runnerInertance, runnerLoss, runnerFlow;  // plenum -> port, inertial (A/L)
  std::vector<double> runnerFuel;              // share of the plenum's fuel each runner carries, mean 1
  std::vector<double> portDiameterM, portWallLengthM;  // the runner's bore; the head port's length
  std::vector<double> primInertance, primLoss, primFlow;        // primary -> system, inertial
  // Where a primary meets its collector, a swing of its flow sends a wave down the collector
  // pipe, which carries the swing's energy away until the wave's echo comes back from the
  // pipe's far end: per primary one over the collector's area, the slow mean flow the swings
  // are taken from, and per system its pipe's length.
  std::vector<double> primWaveArea, primMeanFlow;
  std::vector<double> sysPipeLength, sysSoundSpeed;
  std::vector<double> sysOutletArea;           // per exhaust system, to ambient
  std::vector<float> volTable, dvTable;        // per cylinder, kVolTable entries over 2 pi (build only)
  std::vector<float> inAreaTable, exAreaTable; // per cylinder and lobe set, kValveTable entries over 4 pi (build only)
  std::vector<float> volRows, valveRows;       // the distinct tables, volume and dV/dtheta (in and out area) interleaved
  std::vector<int> volRow;                     // each cylinder's row
  std::vector<int> valveRow;                   // each cylinder's row on its first lobes, then on its second
  // A switching cam: where the second lobes come in, and which set each cylinder runs.
  std::vector<double> camOnRadS, camOnThrottle, camOnSpeedMs;  // per cylinder; no second set: never
  std::vector<uint8_t> camAsked, camHigh;      // what the oil spool asks; what the rockers are locked to
  std::vector<double> soundWeight;

  // Combustion state per cylinder.
  std::vector<uint8_t> burning;
  std::vector<double> burnSince, burnDuration, burnHeat, burnFuel, burnMass, burnPrev;
  std::vector<double> burnGas;  // gas the products add per kg of fuel burnt, kg
  std::vector<double> burnN2O;  // nitrous the flame splits over the burn, kg
  std::vector<double> exVacc, exVavg;
  std::vector<double> knockPa;  // the pressure each cylinder's end gas added going off this step
  // Each cylinder's highest pressure in the cycle it is running and in its last whole cycle,
  // and the mean of the last over the cylinders: what loads the rings.
  std::vector<double> risingPeakPa, cyclePeakPa;
  double peakPa = 0;
  std::vector<double> lastCycleAngle;  // each cylinder's angle from its firing TDC at the last sub-step

  // Power adders and the engine's health; the air around the engine.
  PowerAdders adders;
  Health health;
  double ambientPa = 101325.0, ambientK = 298.15;  // dry air the engine breathes

  // --- dynamic state ---
  double theta = 0;       // crank angle, [0, 4 pi)
  double omega = 0;       // rad/s
  double time = 0;
  double cutUntil = -1;
  bool cut = false;
  double holdLoadNm = 0;      // the dyno hold's integral: the load it has learnt the engine makes
  double indicatedNm = 0;     // the gas torque smoothed over a few firings, what an absorber must hold
  // Speed governor between the pedal and the plate (a "governor" linkage): the pedal asks for a
  // speed between its two and the governor opens the plate as far as that speed needs.
  bool speedGovernor = false;
  double governMinRadS = 0, governMaxRadS = 0, governGamma = 1;
  double governPlate = 0;   // what its integral has learnt the asked speed needs, 0..1 of the pedal's travel
  // Idle governor: the idle air valve holds the script's idle speed at a closed pedal.
  double idleTargetRadS = 0;
  double idleOpening = 1;   // the idle air in force, against the script's
  double idleIntegral = 0;  // what the governor has learnt the engine needs, against the script's
  double dashpot = 0;       // extra idle air held after a lift-off, bleeding away
  bool dashpotArmed = false;
  double idleSpark = 0;     // spark advance the governor adds, rad
  double idleUpPa = 101325.0, idleDownPa = 0;  // across the idle air valve, smoothed
  static constexpr int kSpeedMarks = 16;
  std::array<double, kSpeedMarks> markTimes{};
  int markIndex = 0;
  double cycleSpeed = 0;    // rad/s, averaged over the last engine cycle
  double settledSpeed = 0;  // the same, lagging a few tenths of a second
  double idleFallRate = 0, idleLastSpeed = 0;  // how fast the cycle mean falls, rad/s^2, and its last reading
  // The engine computer's overrun fuel cut: the injectors stop while a lifted throttle lets the
  // engine be driven down from well above its idle, and start again as the revs near the idle.
  bool fuelCut = false;
  bool cutArmed = false;     // the throttle has been opened since the revs were last near idle
  bool fuelResumed = false;  // the injectors came back this step: the standing charge gets fuel
  double idleRefRadS = 0;    // the idle the cut returns to: the governor's, else the one learnt
  double idleHeldS = 0;      // how long the revs have held steady at a shut throttle
  double fallRate = 0;       // how fast the cycle-mean speed is falling, rad/s^2, smoothed
  double lastCycleSpeed = 0;
  double advance = 0;     // spark advance in force, rad
  double sparkPhi = 0;    // where in each cylinder's cycle the spark comes, rad
  double lastSparkPhi = -1;  // the spark point the last sub-step used (none yet: below zero)
  Rng rng;
  Figures fig;

  // Cycle-mean accumulators behind the figures.
  double accGas = 0, accFric = 0, accAbsorber = 0, accAir = 0, accFuel = 0, accTime = 0;
  double omegaAtWindow = 0;
  double accBack = 0;
  double accBlowby = 0;
  double accDemand = 0;
  double adderTorque = 0;
  double fuelBowlKg = 0;  // fuel a capped supply has ready

  static constexpr int kVolTable = 2048;
  static constexpr int kValveTable = 2880;

 private:
  void substep(double h, const Controls& c, double throttleFrac, double fuelPerAir, double loadInertia,
               double frictionNm);
  void fire(int i);
  double splitNitrous(size_t k, double kg);
  void closeWindow();
  void shareTables();
  void askCams(const Controls& c);
  void wallHeat(double h);
  void markCycle(double thetaBefore, double h);
  void governIdle(double h, const Controls& c, double pedal);
  double governSpeed(double h, const Controls& c, double pedal);
  void cutOverrun(double h, const Controls& c, double pedal);
  void injectStandingCharge(bool spraying, double enrich);
};

}  // namespace pistara::engine
