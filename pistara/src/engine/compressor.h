// A centrifugal compressor's map in a simple closed form, shared by turbochargers and
// centrifugal superchargers. Each speed line is a parabola of isentropic head against
// flow: at zero flow the head is psi0 U^2 (U the exducer tip speed), falling to nothing
// at the line's choke flow, which grows with U. Efficiency peaks a little right of the
// middle of the line; at the far left the compressor surges.
#pragma once

namespace pistara::engine {

struct CompressorMap {
  double exducerM = 0.1;
  double inducerAreaM2 = 0.004;  // flow area of the inducer, hub taken off
  double peakEfficiency = 0.75;
  double psi0 = 0.57;            // isentropic head coefficient at zero flow
  double flowPerTip = 0.35;      // axial inducer velocity at choke, as a share of U

  struct Point {
    double massKgS = 0;     // delivered flow
    double efficiency = 0;  // isentropic
    double outletK = 0;     // temperature leaving the wheel
    double powerW = 0;      // shaft power taken
    double surge = 0;       // 0 stable .. 1 deep surge
    double lineShare = 0;   // where on its speed line the compressor runs, 0 surge .. 1 choke
  };

  double throughAreaM2() const { return 0.6 * inducerAreaM2; }

  static CompressorMap sized(double inducerM, double exducerM, double peakEfficiency);

  // The operating point at tip speed u (m/s) with inlet density, temperature and the pressure
  // ratio outlet over inlet the plumbing imposes. Below a ratio of 1 the wheel also passes
  // air like an orifice of throughAreaM2(); that flow is the caller's.
  Point operate(double u, double rhoIn, double tInK, double pressureRatio) const;
};

}  // namespace pistara::engine
