#include "drivetrain/tyre.h"

#include <algorithm>
#include <cmath>

namespace pistara::dt {

namespace {

constexpr double kPsi = 6894.757;
constexpr double k200MphMs = 89.408;
// Below this speed the slip is measured against it, so a tyre at rest winds up as a
// spring instead of dividing by zero.
constexpr double kSlipFloorMs = 0.5;
constexpr double kRubberJkgK = 1800;
constexpr double kRubberKgM3 = 1150;
constexpr double kRubberWmK = 0.25;  // a carbon-filled tread compound
// Each tread slice this much thicker than the one outside it.
constexpr double kLayerGrowth = 1.5;
constexpr double kContactDepthM = 0.001;
// What a tread element touches as it rolls: concrete, for the length of the patch.
constexpr double kConcreteEffusivity = 1700;  // sqrt(k rho c), W s^0.5 / m^2 K
constexpr double kPatchM = 0.15;
// Sidewall damping as the slip stiffness over this speed: about critical on a drag car.
constexpr double kCarcassDampingMs = 15;

// The grips are on a prepared, rubbered strip, at the load on each tyre of the reference
// width they are rated at. Rubber grips less the harder it is pressed: the friction
// coefficient falls as the load on each unit of tread width to the compound's power; a drag
// radial's stiff belt keeps its patch nearly as the load grows, so it loses little.
const Compound kStreet{1.25, 0.10, 0.72, 3.0, 0.20, 0.012, 0.010, 50, 0.15, 4.0, 32 * kPsi, 0.274, 4000, 0.15};
const Compound kDragRadial{1.75, 0.12, 0.55, 1.2, 0.25, 0.013, 0.020, 55, 0.20, 5.0, 16 * kPsi, 0.274, 4500, 0.05};
const Compound kSlick{3.30, 0.16, 0.70, 3.0, 0.35, 0.016, 0.060, 60, 0.20, 7.0, 10 * kPsi, 0.356, 4500, 0.15};

}  // namespace

const Compound& compoundNamed(std::string_view name) {
  if (name == "drag_radial") return kDragRadial;
  if (name == "slick") return kSlick;
  return kStreet;
}

TyreSetup resolveTyres(const TiresDescription& d) {
  const Compound& c = compoundNamed(d.compound);
  TyreSetup s;
  s.radiusM = std::clamp(d.diameterM, 0.3, 1.2) / 2;
  s.widthM = std::clamp(d.widthM, 0.1, 0.6);
  s.grip = d.grip > 0 ? d.grip : c.grip;
  s.peakSlip = d.peakSlip > 0 ? std::clamp(d.peakSlip, 0.02, 0.5) : c.peakSlip;
  s.slideGrip = d.slideGrip > 0 ? std::clamp(d.slideGrip, 0.05, 1.0) : c.slideGrip;
  s.dropWidth = c.dropWidth;
  s.relaxationM = d.relaxationLengthM > 0 ? std::max(d.relaxationLengthM, 0.02) : c.relaxationM;
  s.rollingResistance = d.rollingResistance > 0 ? d.rollingResistance : c.rollingResistance;
  s.growth = d.growth > -1 ? std::clamp(d.growth, -0.5, 0.5) : c.growth;
  s.optimumC = d.optimumTemperatureC > 0 ? d.optimumTemperatureC : c.optimumC;
  s.sensitivity = d.temperatureSensitivity > 0 ? std::min(d.temperatureSensitivity, 0.9) : c.sensitivity;
  double tread = d.treadMassKg > 0 ? d.treadMassKg : c.treadKg;
  s.treadHeatJK = 2 * tread * kRubberJkgK;
  const double aroundEach = 2 * 3.141592653589793 * s.radiusM * s.widthM;
  s.treadAreaM2 = 2 * aroundEach;
  s.treadDepthM = std::clamp(tread / (kRubberKgM3 * aroundEach), 0.002, 0.03);
  s.bestPressurePa = c.bestPressurePa;
  s.pressurePa = d.pressurePa > 0 ? d.pressurePa : c.bestPressurePa;
  // A wider tyre spreads its load over more tread, so it is pressed less hard for its load.
  s.ratedLoadN = c.ratedLoadN * s.widthM / c.referenceWidthM;
  s.loadSensitivity = c.loadSensitivity;
  double mass = d.massKg > 0 ? d.massKg : 22.0;
  // Most of a drag tyre's mass sits out at the tread.
  s.inertiaEach = d.inertia > 0 ? d.inertia : 0.7 * mass * s.radiusM * s.radiusM;
  return s;
}

CurvePoint tyreCurve(const TyreSetup& s, double slip) {
  double sign = slip < 0 ? -1.0 : 1.0;
  double x = std::abs(slip) / s.peakSlip;
  if (x <= 1) return {sign * x * (2 - x), (2 - 2 * x) / s.peakSlip};
  double y = (x - 1) / s.dropWidth;
  double q = 1 / (1 + y * y);
  double f = s.slideGrip + (1 - s.slideGrip) * q;
  double slope = -(1 - s.slideGrip) * 2 * y * q * q / (s.dropWidth * s.peakSlip);
  return {sign * f, slope};
}

double Tyres::frictionCoefficient(double trackGrip, double axleLoadN) const {
  double t = std::min(1.0, std::pow((treadC - setup.optimumC) / 50, 2));
  double temperature = 1 - setup.sensitivity * t;
  double p = (setup.pressurePa - setup.bestPressurePa) / setup.bestPressurePa;
  double pressure = 1 - 0.3 * std::min(1.0, p * p);
  double each = axleLoadN > 0 ? 0.5 * axleLoadN : setup.ratedLoadN;
  double load = std::clamp(std::pow(each / setup.ratedLoadN, -setup.loadSensitivity), 0.75, 1.4);
  return setup.grip * load * temperature * pressure * std::max(trackGrip, 0.0);
}

double Tyres::rollingRadius(double wheelRadS) const {
  double v = wheelRadS * setup.radiusM / k200MphMs;
  double grow = std::min(setup.growth * v * v, 1.5 * std::abs(setup.growth));
  return setup.radiusM * (1 + grow);
}

Tyres::Linear Tyres::linearise(double loadN, double carSpeed, double dt) const {
  double leak = std::max(std::abs(carSpeed), kSlipFloorMs);
  double denom = setup.relaxationM + dt * leak;
  CurvePoint c = tyreCurve(setup, slip);
  double scale = mu * std::max(loadN, 0.0);
  double slope = std::max(c.slope, 0.0) * scale;
  // force(slipNew) ~ f(slip) + slope * (slipNew - slip), slipNew from the backward-Euler
  // step of the relaxation: (relax * slip + dt * u) / (relax + dt * leak).
  double b = slope * dt / denom;
  double a = c.f * scale - slope * dt * leak * slip / denom;
  // The carcass damps its own wind-up: a force on the deflection rate (u - leak * slip).
  double damping = slope / kCarcassDampingMs;
  b += damping;
  a -= damping * leak * slip;
  return {a, b};
}

void Tyres::advance(double slipVelocity, double carSpeed, double dt) {
  double leak = std::max(std::abs(carSpeed), kSlipFloorMs);
  double s = (setup.relaxationM * slip + dt * slipVelocity) / (setup.relaxationM + dt * leak);
  // The sidewall only stores wind-up up to the peak; past it the tread slides.
  double limit = std::max(setup.peakSlip, std::abs(slipVelocity) / leak);
  slip = std::clamp(s, -std::min(limit, 30.0), std::min(limit, 30.0));
}

namespace {

// Slice thicknesses, surface first, summing to the tread depth.
std::array<double, kTreadLayers> slices(double depthM) {
  std::array<double, kTreadLayers> d;
  double unit = 0, w = 1;
  for (int i = 0; i < kTreadLayers; ++i, w *= kLayerGrowth) unit += w;
  w = depthM / unit;
  for (int i = 0; i < kTreadLayers; ++i, w *= kLayerGrowth) d[i] = w;
  return d;
}

}  // namespace

double Tyres::bulkC() const {
  const std::array<double, kTreadLayers> d = slices(setup.treadDepthM);
  double sum = 0;
  for (int i = 0; i < kTreadLayers; ++i) sum += d[i] * layerC[i];
  return sum / setup.treadDepthM;
}

void Tyres::soak(double c) {
  layerC.fill(c);
  treadC = c;
}

void Tyres::heat(double slipPowerW, double rollingPowerW, double airSpeed, double carSpeed, double ambientC,
                 double dt) {
  if (!(dt > 0)) return;
  const std::array<double, kTreadLayers> d = slices(setup.treadDepthM);

  // Per square metre of tread. About half the slip heat goes into the rubber, the rest into
  // the track and the smoke; the carcass's hysteresis heats the tread evenly.
  const double area = std::max(setup.treadAreaM2, 0.05);
  const double surfaceW = 0.45 * std::max(slipPowerW, 0.0) / area;
  const double bulkW = 0.15 * std::max(rollingPowerW, 0.0) / area / setup.treadDepthM;
  // Still air takes a few watts a kelvin; moving air (a turbulent plate a tread wide) more.
  double h = 7 + 6 * std::pow(std::abs(airSpeed), 0.8);
  // Rolling, each element of the skin lies on fresh cool concrete for the patch's length, once a
  // turn; standing or spinning in place, the patch under it is as hot as the tyre.
  const double rubber = std::sqrt(kRubberWmK * kRubberKgM3 * kRubberJkgK);
  const double pair = rubber * kConcreteEffusivity / (rubber + kConcreteEffusivity);
  h += pair * 2 * std::sqrt(kPatchM * std::abs(carSpeed) / 3.141592653589793) /
       (2 * 3.141592653589793 * setup.radiusM);

  // Backward Euler through the depth, so any step length is stable; the belts below insulate.
  std::array<double, kTreadLayers> lower, diag, upper, rhs;
  for (int i = 0; i < kTreadLayers; ++i) {
    const double cap = kRubberKgM3 * kRubberJkgK * d[i] / dt;
    const double gIn = i > 0 ? 2 * kRubberWmK / (d[i - 1] + d[i]) : 0;
    const double gOut = i + 1 < kTreadLayers ? 2 * kRubberWmK / (d[i] + d[i + 1]) : 0;
    lower[i] = -gIn;
    upper[i] = -gOut;
    diag[i] = cap + gIn + gOut;
    rhs[i] = cap * layerC[i] + bulkW * d[i];
  }
  diag[0] += h;
  rhs[0] += surfaceW + h * ambientC;
  for (int i = 1; i < kTreadLayers; ++i) {
    const double m = lower[i] / diag[i - 1];
    diag[i] -= m * upper[i - 1];
    rhs[i] -= m * rhs[i - 1];
  }
  layerC[kTreadLayers - 1] = rhs[kTreadLayers - 1] / diag[kTreadLayers - 1];
  for (int i = kTreadLayers - 2; i >= 0; --i) layerC[i] = (rhs[i] - upper[i] * layerC[i + 1]) / diag[i];

  // The contact's temperature: the outer millimetre, slice by slice.
  double depth = 0, sum = 0;
  for (int i = 0; i < kTreadLayers && depth < kContactDepthM; ++i) {
    const double part = std::min(d[i], kContactDepthM - depth);
    sum += part * layerC[i];
    depth += part;
  }
  treadC = depth > 0 ? sum / depth : layerC[0];
}

}  // namespace pistara::dt
