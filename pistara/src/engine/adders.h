// The power adders on an engine: a supercharger, a turbocharger (or twins), a nitrous kit,
// in any combination the script fits. They add volumes to the engine's gas network:
//   atmosphere -> [turbo compressor -> turbo charge] -> [blower -> blower charge] -> throttles
//   throttles -> [draw-through blower inlet -> blower] -> plenums
//   exhaust systems -> [turbine | wastegate -> downpipes] -> outlets
// and hook into the engine's fluid sub-step at the throttles and at the exhaust outlets.
#pragma once
#include "engine/description.h"
#include "engine/nitrous.h"
#include "engine/supercharger.h"
#include "engine/turbo.h"

namespace pistara::engine {

struct Engine;
struct FlowOps;
struct Controls;

struct PowerAdders {
  // Volumes the adders need before the plenums and after the exhaust systems.
  static int intakeVolumes(const EngineDescription& d);
  static int exhaustVolumes(const EngineDescription& d, int exhausts);
  // Sizes the adders' volumes in g (its layout already counts them) and wires them up.
  void build(const EngineDescription& d, Engine& g);

  bool hasBlower = false, hasTurbo = false, hasNitrous = false;
  Blower blower;
  TurboSet turbo;
  NitrousSystem nitrous;
  int throttleFrom = -1;  // the throttles draw from here: -1 the atmosphere, or a charge volume
  int throttleInto = -1;  // and deliver here: -1 each its own plenum, or a draw-through blower's inlet
  int plenum0 = 0, plenums = 1;

  int features() const { return (hasBlower ? 1 : 0) | (hasTurbo ? 2 : 0) | (hasNitrous ? 4 : 0); }

  // Fluid sub-step, before the throttles: blowers and compressors move their air. Answers
  // the torque the crank gives up to drive them.
  double intake(FlowOps& f, double omega);
  // Fluid sub-step, after the throttles: the nitrous sprays (see NitrousSystem::substep).
  double spray(FlowOps& f, double fuelPerAir, double stoichFuelPerAir, double fuelLeft, double& delivered);
  // Fluid sub-step, at the end of the exhaust: answers true when a turbine took the
  // exhaust systems' flow to the outlets (the engine's plain outlets are then skipped).
  bool exhaust(FlowOps& f, const double* outletAreas);
  // Once a simulation step, after the sub-steps.
  void step(Engine& g, double h, const Controls& c);
  // Timing the nitrous pulls while it sprays, rad.
  double timingRetardRad() const { return hasNitrous ? nitrous.retardRad * nitrous.solenoid : 0.0; }

  // Readings, smoothed a little.
  double blowerDragNm = 0, chargeK = 0, compressorOutPa = 0;
  double lastDragNm = 0;
};

}  // namespace pistara::engine
