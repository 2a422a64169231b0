// What running an engine script produces: a plain description of the engine in SI
// units (metres, kilograms, seconds, radians, pascals, kelvin, m^3/s of flow at the
// rated pressure drop). The simulator is built from this and never looks back at
// the script. Crank angles are radians of crank rotation from cylinder 1's TDC;
// cam lobe angles are crank angles too (a 4-stroke cam turns at half speed, so a
// lobe's span is given in crank radians).
// Angles run in the direction of rotation: a cylinder is at top dead centre when its
// rod journal's angle plus the crank angle equals its bank's angle. The builder turns
// the journals so that cylinder 1 (the first in the firing order) is at its firing TDC
// at crank angle 0 and leaves Crankshaft::tdcRad at 0.
// Flows are rated flows in m^3/s: carburettor, throttle, runner and exhaust flows at
// the carburettor rating drop (1.5 inHg), port flows at 28 inH2O.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivetrain/description.h"

namespace pistara {

// One valve's lift against crank angle, sampled evenly across the lobe's span and
// centred on the lobe centre. Parametric and harmonic lobes are both turned into
// samples by the builder.
struct LobeProfile {
  std::vector<double> liftM;  // lift at the valve, metres (already scaled by the rocker)
  double spanRad = 0;         // crank angle covered by the samples
  double centerRad = 0;       // crank angle of peak lift, relative to this cylinder's firing TDC
};

// Port flow against lift at the head's rated pressure drop (28 inH2O), m^3/s.
struct FlowCurve {
  std::vector<double> liftM;
  std::vector<double> flowM3s;
};

struct CylinderHead {
  double chamberVolumeM3 = 0;
  double intakeRunnerVolumeM3 = 0;
  double intakeRunnerAreaM2 = 0;
  double exhaustRunnerVolumeM3 = 0;
  double exhaustRunnerAreaM2 = 0;
  double flowAttenuation = 1;  // multiplies both flow curves
  double liftScale = 1;        // rocker ratio style scale applied to cam lift
  FlowCurve intakeFlow;
  FlowCurve exhaustFlow;
  // Variable valve timing: above these the cylinders run their vtec lobes.
  double vtecMinRpm = 0;         // 0: no second lobe set
  double vtecMinThrottle = 0;    // 0..1
  double vtecMinSpeedMs = 0;     // road speed
};

struct Cylinder {
  int bank = 0;               // index into EngineDescription::banks
  int rodJournal = 0;         // index into Crankshaft::rodJournalAnglesRad
  double pistonMassKg = 0.6;
  double compressionHeightM = 0.04;
  double wristPinOffsetM = 0;
  double blowby = 0;           // ring leakage: 0 sealed, 1 a healthy ring pack, more as they wear
  double rodLengthM = 0.15;
  double rodMassKg = 0.6;
  double rodMomentOfInertia = -1;  // about its centre of mass; below 0: that of its mass shared between its ends
  double rodCenterOfMass = 0;  // fraction of rod length from the crank end
  int head = 0;                // index into EngineDescription::heads
  LobeProfile intakeLobe;
  LobeProfile exhaustLobe;
  double sparkAngleRad = 0;    // crank angle of this cylinder's firing TDC
  int exhaustSystem = 0;       // index into EngineDescription::exhausts
  double primaryLengthM = 0;   // header primary from this port to its collector
  double soundAttenuation = 1; // how loudly this cylinder's pulse is heard
  int intake = 0;              // index into EngineDescription::intakes
  double pistonDomeVolumeM3 = 0;  // volume the crown takes from the chamber (a dish is negative)
  bool hasVtec = false;           // the head's second lobe set applies to this cylinder
  LobeProfile vtecIntakeLobe;
  LobeProfile vtecExhaustLobe;
};

struct Bank {
  double angleRad = 0;      // bank axis angle from vertical
  double boreM = 0.1;
  double deckHeightM = 0.23;  // crank centre to deck
  double positionX = 0;       // its side, left below 0 and right above, places it in the stereo
};

struct Crankshaft {
  double throwM = 0.045;   // half the stroke
  double flywheelMassKg = 10;
  double massKg = 25;
  double frictionTorqueNm = 10;
  double momentOfInertia = 0.2;  // whole rotating assembly, kg m^2
  double tdcRad = 0;
  // A cylinder's piston is at TDC at the crank angle bank.angleRad - journal - tdcRad
  // (mod 2 pi); its sparkAngleRad is that angle or one revolution later.
  std::vector<double> rodJournalAnglesRad;
};

struct Intake {
  double plenumVolumeM3 = 0.003;
  double plenumAreaM2 = 0.01;
  double throttleFlowM3s = 0.3;   // rated flow of the carburettor or throttle body, wide open
  double idleFlowM3s = 0.003;     // flow past the idle plate / idle air bypass
  double idleThrottlePlatePosition = 0;
  double runnerFlowM3s = 0.05;
  double runnerLengthM = 0.15;
  double velocityDecay = 0.5;
  double molecularAfr = 12.5;     // mixture the intake meters; must match the fuel's
  double throttleGamma = 1;
  // Fuelled by injectors, not a carburettor: a throttle body whose plate shuts fully, the idle
  // air coming through an idle air valve, with no carburettor and no draw-through blower.
  bool injected = false;
};

struct Exhaust {
  double outletFlowM3s = 0.1;
  double primaryTubeLengthM = 0.5;
  double primaryFlowM3s = 0.1;
  double collectorAreaM2 = 0.005;
  double lengthM = 2;
  double volumeM3 = 0.02;
  double audioVolume = 1;
  double velocityDecay = 0.5;
  std::string impulseResponse;  // recorded exhaust this system plays through ("" when none)
  std::string impulseResponseFile;  // its file, when found in the script folders
  double impulseVolume = 1;
  int pipeSound = -1;           // index into EngineDescription::pipeSounds, -1 when none
};

// The exhaust built from pipes (the sound of the pipes; part of the sound chain).
struct PipeSound {
  bool present = false;
  std::string header = "auto", muffler = "auto", crossover = "none", outlet = "auto";
  int primaries = 0;  // tubes per collector, 0: counted from the engine
  double primaryLengthM = 0, primaryDiameterM = 0, collectorDiameterM = 0, collectorLengthM = 0;
  double crossoverPosition = 0, pipeDiameterM = 0, pipeLengthM = 0;
  double mufflerLengthM = 0, mufflerDiameterM = 0, tailLengthM = 0, bankOffsetM = 0;
  double turbine = 0, gasTemperatureK = 0, listenerDistanceM = 0;
  double pipeAmount = 0.5, volume = 1;
  std::string legacyRecording;  // the recording these pipes replace ("" when none)
  std::string levelMuffler;     // the muffler the legacy recording was made with ("" when not told)
  int exhaust = 0;              // index into EngineDescription::exhausts
};

struct TimingPoint {
  double rpm = 0;
  double advanceRad = 0;
};

struct Ignition {
  std::vector<TimingPoint> timing;  // spark advance by engine speed
  double revLimitRpm = 7000;
  double limiterDurationS = 0.5;
};

struct Fuel {
  double molecularMassKg = 0.1;     // per mole
  double energyDensityJkg = 48.1e6;
  double densityKgM3 = 755;
  double molecularAfr = 12.5;       // moles of O2 per mole of fuel
  double maxBurningEfficiency = 0.8;
  double burningEfficiencyRandomness = 0.5;
  double lowEfficiencyAttenuation = 0.6;
  double maxTurbulenceEffect = 2;
  double maxDilutionEffect = 10;
  double octane = 0;                // 0: not rated, no knock model from octane
  double latentHeatJkg = 0;
  double chargeCoolingFraction = 0;
  double crack = 1;
  double flameSpeedFactor = 1;
  double decompositionEnergyJkg = 0, decompositionFraction = 0, decompositionProductRatio = 1;
  double richLimit = 0, leanLimit = 0, productRatio = 0;
  // How much faster the flame runs with turbulence: x turbulence ratio, y flame speed ratio.
  std::vector<double> turbulenceX, flameSpeedRatio;  // empty: the simulator's own curve
};

// How the pedal reaches the throttle plate: straight, or through an idle/speed governor.
struct ThrottleLinkage {
  bool governor = false;
  double gamma = 1;
  double minSpeedRpm = 0, maxSpeedRpm = 0;  // governor only
};

// The car of the engine's own script (vehicle(), transmission()); the drag strip uses
// the drivetrain block instead when there is one.
struct Vehicle {
  bool present = false;
  double massKg = 1614, dragCoefficient = 0.3, crossSectionalAreaM2 = 2.3226, diffRatio = 3.42;
  double tireRadiusM = 0.4064, rollingResistanceN = 200;
};

struct Transmission {
  bool present = false;
  double maxClutchTorqueNm = 813.5;
  std::vector<double> gearRatios;
};

// Forced induction and nitrous. SI throughout: pressures in Pa (boost and springs are
// gauge), lengths in m, volumes in m^3, power in W; speeds named Rpm are RPM. A value of
// 0 where a size is expected means "worked out by the simulator".
struct Supercharger {
  std::string type = "roots";  // roots, twin_screw, centrifugal
  double driveRatio = 1, displacementM3 = 0, efficiency = 0.55, volumetricEfficiency = 0.9;
  double maxBoostPa = 0;       // 0: no relief valve
  double impellerDiameterM = 0;
  int lobes = 3, gearTeeth = 0;
  bool bypassValve = true, drawThrough = false;
  double intercoolerEffectiveness = 0, boostVolumeM3 = 0, driveEfficiency = 0.95;
  double whineVolume = 1, gearWhineVolume = 1;
};

struct Turbocharger {
  int count = 1;
  double compressorInducerM = 0.076, compressorEfficiency = 0.75;
  double turbineWheelM = 0.082, turbineAr = 0.96, turbineEfficiency = 0.75;
  double inertia = 0;           // kg m^2; 0: worked out from the wheel sizes
  double wastegateSpringPa = 0, wastegateDiameterM = 0.046, wastegateSpanPa = 0;
  bool blowOffValve = true, bovVentToAtmosphere = true;
  double intercoolerEffectiveness = 0, boostVolumeM3 = 0, maxBoostPa = 0;
  double whistleVolume = 1, bovVolume = 1, wastegateVolume = 1, flutterVolume = 1;
  double exhaustMuffling = 0.5;
};

struct Nitrous {
  std::string kit = "wet";  // wet or dry
  double shotW = 0, dryFuelCompensation = 1, minRpm = 0, maxRpm = 0, armThrottle = 0.9;
  double flowPerHp = 0;     // g/s of nitrous per hp of shot; 0: worked out from the shot
  double bottleSizeKg = 0, bottlePressurePa = 0, timingRetardRad = 0;
  double coolingEffectiveness = 0.5, hissVolume = 1;
};

// The engine-level switches and sound amounts of the engine() call.
struct EngineSettings {
  std::string name;
  double starterTorqueNm = 200;
  double starterSpeedRpm = 200;
  double redlineRpm = 6500;
  double dynoMinRpm = 1000, dynoMaxRpm = 7000, dynoHoldStepRpm = 100;
  double throttleGamma = 1;
  int simulationFrequencyHz = 10000;
  double hfGain = 0.01, jitter = 0.5, noise = 1;
  double knockSensitivity = 1;
  bool knockDamage = true;
  int plugsPerCylinder = 1;
  double misfireProbability = 0, cylinderFuelSpread = 0;
  double fuelEnrichment = 1, idleFuelEnrichment = 0;
  double powerAdderVolume = 1, knockVolume = 1;
  double idleLope = 1, idleLopeBase = 0, idleScrewRpm = 0;
  double intakeSound = 1, soundLevelerTimeS = 0, soundBrightnessDb = 0, soundCrack = 1, soundBody = 1;
};

struct EngineDescription {
  EngineSettings engine;
  Crankshaft crank;
  std::vector<Bank> banks;
  std::vector<CylinderHead> heads;
  std::vector<Cylinder> cylinders;
  std::vector<Intake> intakes;
  std::vector<Exhaust> exhausts;
  std::vector<PipeSound> pipeSounds;  // one per exhaust system that sounds through pipes
  std::string impulseResponse;        // recorded exhaust file, when one is chosen
  std::string impulseResponseFile;    // the file it plays, when found
  double impulseVolume = 1;           // its level
  Ignition ignition;
  Fuel fuel;
  ThrottleLinkage throttle;
  std::vector<Supercharger> superchargers;
  std::vector<Turbocharger> turbochargers;
  std::vector<Nitrous> nitrous;
  Vehicle vehicle;
  Transmission transmission;
  // The car on the strip (set_drivetrain); none for an engine that only runs on its stand.
  std::optional<DrivetrainDescription> drivetrain;
};

}  // namespace pistara
