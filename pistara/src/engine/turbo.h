// One turbocharger, or twins that share the work evenly (they are then one rotor of twice
// the inertia fed by twice the flow). The exhaust flows from the engine's exhaust systems
// through the turbine (an orifice sized from the wheel and its housing's A/R) or past it
// through the wastegate into the downpipes; the turbine's power, from the isentropic
// expansion and a blade-speed efficiency curve, spools the shaft against the compressor,
// which fills the charge volume the throttles draw from. The back pressure this raises is
// felt by the cylinders.
#pragma once

#include "engine/compressor.h"
#include "engine/description.h"

namespace pistara::engine {

struct FlowOps;

struct TurboSet {
  static TurboSet build(const Turbocharger& t);

  int count = 1;
  CompressorMap map;
  double turbineAreaM2 = 0;    // all turbines together
  double turbineRadiusM = 0.041;
  double turbineEfficiency = 0.75;
  double inertia = 4e-4;       // all rotors together
  double maxOmega = 1e4;       // rotor speed the wheels are built for, rad/s
  double wastegateAreaM2 = 0;
  double springPa = 0, spanPa = 0, popOffPa = 0;
  bool blowOff = true, blowOffVents = true;
  double intercooler = 0;
  double plumbingM3 = 0;
  double whistleVolume = 1, bovVolume = 1, wastegateVolume = 1, flutterVolume = 1, exhaustMuffling = 0.5;

  // Volumes, set by the power adders: the charge volume the throttles draw from, the first
  // plenum (the blow-off valve's reference), and per exhaust system its downpipe.
  int charge = -1, plenum = 0, sys0 = 0, systems = 1, down0 = 0;

  // One fluid sub-step: the compressor fills the charge volume, the valves vent it, the
  // exhaust leaves through the turbine or the wastegate and then the outlets (the areas of
  // the engine's own exhaust outlets, one per system).
  void substep(FlowOps& f, const double* outletAreas);
  // Once a simulation step: the rotor, the wastegate (to the target in Pa gauge; 0: the
  // spring) and the blow-off valve move.
  void step(double h, double ambientPa, double targetPa);
  void reset();

  // --- state ---
  double omega = 0;          // rotor, rad/s
  double wastegate = 0;      // 0 shut .. 1 open
  double blowOffOpen = 0;
  double trim = 0;           // boost controller's correction to the wastegate
  double deliveredKgS = 0;   // compressor flow, smoothed over the wheel's own lag
  double accTurbine = 0, accCompressor = 0, accTime = 0;  // torque x time over the step
  double accBlowOff = 0, accGate = 0;                     // kg over the step
  double chargeGaugePa = 0, plenumPa = 0;                 // as the valves feel them

  // Figures of the last step.
  double rpm = 0, pressureRatio = 1, compressorEff = 0, surge = 0, outletK = 0;
  double blowOffKgS = 0, wastegateKgS = 0;
};

}  // namespace pistara::engine
