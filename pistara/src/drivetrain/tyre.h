// The rear tyres: force from the slip ratio (rising to the compound's peak, falling toward
// its spinning grip), grip shaped by tread temperature, pressure and width, a rolling
// radius that grows with speed, and sidewall wind-up as a relaxation length.
#pragma once
#include <array>
#include <string_view>

#include "drivetrain/description.h"

namespace pistara::dt {

// What each compound brings when the car leaves a value at 0.
struct Compound {
  double grip;            // peak friction coefficient on a prepared strip
  double peakSlip;        // slip ratio of the peak
  double slideGrip;       // share of the peak left when spinning hard
  double dropWidth;       // how far past the peak (in peak slips) the grip falls: small is sharp
  double relaxationM;
  double rollingResistance;
  double growth;          // radius growth at 200 mph
  double optimumC;
  double sensitivity;     // grip lost far from the best temperature
  double treadKg;
  double bestPressurePa;
  double referenceWidthM; // width the grip is rated at
  double ratedLoadN;      // load on each tyre of that width the grip is rated at
  double loadSensitivity; // the grip falls as the load per width to this power
};
const Compound& compoundNamed(std::string_view name);

struct TyreSetup {
  double radiusM = 0.33;
  double widthM = 0.25;
  double grip = 1;
  double peakSlip = 0.1;
  double slideGrip = 0.7;
  double dropWidth = 2;
  double relaxationM = 0.25;
  double rollingResistance = 0.012;
  double growth = 0.01;
  double optimumC = 60;
  double sensitivity = 0.2;
  double treadHeatJK = 9000;   // tread heat capacity, both tyres
  double treadAreaM2 = 1.0;    // the tread's running surface, both tyres
  double treadDepthM = 0.007;  // the tread rubber's thickness over the belts
  double bestPressurePa = 110000;
  double pressurePa = 110000;
  double ratedLoadN = 4000;  // each tyre, at this tyre's width
  double loadSensitivity = 0.15;
  double inertiaEach = 1.6;
};
TyreSetup resolveTyres(const TiresDescription& d);

// Normalised force curve: 1 at the peak slip; its slope.
struct CurvePoint {
  double f;
  double slope;  // df/dslip
};
CurvePoint tyreCurve(const TyreSetup& s, double slip);

// The tread through its depth, surface first: slices that thicken toward the belts, since
// the heat of a spin stays in the outer fraction of a millimetre and soaks in over seconds.
constexpr int kTreadLayers = 8;

// The driven axle's tyres as one: state and the per-step pieces the driveline needs.
struct Tyres {
  TyreSetup setup;
  double slip = 0;       // slip ratio state (the wound-up sidewall)
  double treadC = 25;    // the rubber the track works, the outer millimetre: grip follows it
  double mu = 1;         // friction coefficient in force this step
  std::array<double, kTreadLayers> layerC{25, 25, 25, 25, 25, 25, 25, 25};

  // The whole tread at one temperature, as a tyre that has stood.
  void soak(double c);
  // The tread's mean temperature through its depth: the heat it holds.
  double bulkC() const;

  // Grip coefficient from compound, track, temperature, pressure and the load on the axle
  // (both tyres; 0: the rated load).
  double frictionCoefficient(double trackGrip, double axleLoadN = 0) const;
  double rollingRadius(double wheelRadS) const;

  // Linear force model for the implicit step: force = a + b * slipVelocityNew, where the
  // slip velocity is wheel surface speed minus car speed.
  struct Linear {
    double a, b;
  };
  Linear linearise(double loadN, double carSpeed, double dt) const;
  // After the step: the new slip state from the new slip velocity.
  void advance(double slipVelocity, double carSpeed, double dt);
  // The slip's heat enters at the surface, the carcass's flexing heats the tread through its
  // depth; the surface gives heat to the air it moves through at airSpeed and to the track it
  // rolls over at carSpeed.
  void heat(double slipPowerW, double rollingPowerW, double airSpeed, double carSpeed, double ambientC, double dt);
};

}  // namespace pistara::dt
