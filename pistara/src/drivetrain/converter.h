// The torque converter: the impeller takes torque that grows with the square of its
// speed (the K-factor law, sized from the stall speed at a given torque), the turbine
// gets it multiplied by the stall ratio at stall, falling to 1 at the coupling point;
// past the coupling point the capacity fades to nothing at equal speeds.
#pragma once

namespace pistara::dt {

struct Converter {
  double kFactor = 14;       // rad/s per sqrt(N m): stall speed / sqrt(stall torque)
  double stallRatio = 2;
  double couplingPoint = 0.87;

  void size(double stallRadS, double stallTorqueNm);
  // K-factor in the units racers use: rpm per square root of lb-ft.
  double kFactorRpmLbFt() const;

  struct Torques {
    double impellerNm;   // taken from the crank
    double turbineNm;    // given to the gearbox input
    double ratio;        // torque multiplication in force
    double dTurbine;     // d(turbine torque)/d(turbine speed), <= 0
    double dImpeller;    // d(impeller torque)/d(impeller speed), >= 0
  };
  Torques torques(double impellerRadS, double turbineRadS) const;
};

}  // namespace pistara::dt
