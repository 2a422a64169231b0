#include "drivetrain/chassis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pistara::dt {

namespace {
constexpr double kG = 9.80665;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kStopTravelM = 0.1;  // suspension travel before the bump stops
// How far the rear can rise on its springs (anti-squat jacks it up) before the shocks top out.
constexpr double kRearTravelM = 0.075;
constexpr double kBarStiffness = 4e5;
constexpr double kBarDamping = 2e4;
// Up to this pitch a car with its front tyres in the air still pitches on its rear springs,
// which carry the rear tyres' load; past it the body turns about the rear tyres as one.
constexpr double kRigidPitchRad = 0.1;
constexpr double kRearAxleShare = 0.1;

// A shock's setting in tenths of a click is its damping ratio over two.
double damper(double setting, double spring, double massKg) {
  return 2 * 0.5 * std::clamp(setting, 0.05, 3.0) * std::sqrt(spring * massKg);
}
}  // namespace

ChassisSetup resolveChassis(const CarBodyDescription& d, double massKg, double rearShare) {
  ChassisSetup s;
  s.massKg = std::max(massKg, 100.0);
  s.rearShare = std::clamp(rearShare, 0.2, 0.9);
  s.cgHeightM = std::clamp(d.cgHeightM, 0.1, 1.5);
  s.wheelbaseM = std::clamp(d.wheelbaseM, 1.5, 8.0);
  double gyration = 0.35 * s.wheelbaseM;
  s.pitchInertia = s.massKg * gyration * gyration;
  double frontKg = s.massKg * (1 - s.rearShare), rearKg = s.massKg * s.rearShare;
  // Worked out from the weight: a soft drag-car front, a firmer rear.
  s.frontSpring = d.frontSpringNm > 0 ? d.frontSpringNm : frontKg * std::pow(kTwoPi * 1.3, 2);
  s.rearSpring = d.rearSpringNm > 0 ? d.rearSpringNm : rearKg * std::pow(kTwoPi * 1.6, 2);
  s.frontRebound = damper(d.frontRebound, s.frontSpring, frontKg);
  s.frontBump = damper(d.frontBump, s.frontSpring, frontKg);
  s.rearRebound = damper(d.rearRebound, s.rearSpring, rearKg);
  s.rearBump = damper(d.rearBump, s.rearSpring, rearKg);
  s.antiSquat = std::clamp(d.antiSquat, 0.0, 2.0);
  s.frontTravelM = std::clamp(d.frontTravelM, 0.01, 0.4);
  s.barLengthM = std::max(d.wheelieBarLengthM, 0.0);
  s.barHeightM = std::max(d.wheelieBarHeightM, 0.0);
  // A solid rear axle with its housing, wheels, slicks and brakes is about a tenth of a car:
  // some 230 lb under a 2,350 lb door car, 350 to 400 under a street car.
  s.rearAxleKg = std::min(kRearAxleShare * s.massKg, 0.5 * rearKg);
  s.bodyKg = s.massKg - s.rearAxleKg;
  const double toRear = s.wheelbaseM * (1 - s.rearShare);
  s.bodyToRearM = toRear * s.massKg / s.bodyKg;
  // The axle's share of the car's pitch inertia, about the body's own CG.
  s.bodyPitchInertia =
      std::max(s.pitchInertia - s.rearAxleKg * toRear * toRear * s.massKg / s.bodyKg, 0.3 * s.pitchInertia);
  return s;
}

void Chassis::settle() {
  heave = heaveRate = pitch = pitchRate = 0;
  wheelie = frontUp = false;
  lift = liftRate = 0;
  flipped = false;
  frontLoadN = setup.massKg * kG * (1 - setup.rearShare);
  rearLoadN = setup.massKg * kG * setup.rearShare;
  barLoadN = 0;
  barDown = false;
}

double Chassis::frontRiseM() const {
  double toFront = setup.wheelbaseM - setup.bodyToRearM;
  return heave + toFront * pitch + (wheelie ? setup.wheelbaseM * std::sin(lift) : 0.0);
}

double Chassis::squatM() const { return -(heave - setup.bodyToRearM * pitch); }

void Chassis::step(double driveForceN, double accel, double downFront, double downRear, double dt) {
  const ChassisSetup& s = setup;
  const double m = s.massKg, L = s.wheelbaseM;
  const double toFront = L * s.rearShare, toRear = L - toFront;
  const double weight = m * kG;
  const double h = s.cgHeightM + heave;
  if (flipped) {
    frontLoadN = 0;
    rearLoadN = weight;
    return;
  }

  if (!wheelie) {
    // The body alone, its CG bodyToRearM ahead of the rear axle.
    const double mb = s.bodyKg, bToRear = s.bodyToRearM, bToFront = L - bToRear;
    const double axleWeight = s.rearAxleKg * kG;
    double yf = heave + bToFront * pitch, yr = heave - bToRear * pitch;
    double vf = heaveRate + bToFront * pitchRate, vr = heaveRate - bToRear * pitchRate;
    double spring = weight * (1 - s.rearShare) - s.frontSpring * yf - (vf > 0 ? s.frontRebound : s.frontBump) * vf;
    if (yf < -kStopTravelM) spring += 10 * s.frontSpring * (-kStopTravelM - yf);
    // Topped out, the strap pulls the body down through the front tyres.
    if (yf > s.frontTravelM) spring -= 20 * s.frontSpring * (yf - s.frontTravelM) + 4 * s.frontBump * vf;
    double front = std::max(spring, 0.0);
    double rear = weight * s.rearShare - axleWeight - s.rearSpring * yr - (vr > 0 ? s.rearRebound : s.rearBump) * vr;
    if (yr < -kStopTravelM) rear += 10 * s.rearSpring * (-kStopTravelM - yr);
    // Topped out, the rear shocks hold the body down to the axle.
    if (yr > kRearTravelM) rear -= 20 * s.rearSpring * (yr - kRearTravelM) + 4 * s.rearRebound * vr;
    // Anti-squat: the links push the body up and the axle down along their line, with what
    // the tyres drive beyond the axle's own share.
    double jack = s.antiSquat * (driveForceN - s.rearAxleKg * accel) * h / L;
    // The tyres carry the axle, the springs (or the straps pulling) and the links together; the
    // axle leaves the track only when the body pulls it up harder than its weight.
    const double rearTyre = std::max(axleWeight + rear + jack, 0.0);
    rear = rearTyre - axleWeight - jack;
    double bar = 0;
    barDown = false;
    if (s.barLengthM > 0) {
      double arm = bToRear + s.barLengthM;
      double yb = s.barHeightM + heave - arm * pitch;
      double vb = heaveRate - arm * pitchRate;
      if (yb < 0) {
        bar = std::max(0.0, -kBarStiffness * yb - kBarDamping * vb);
        barDown = true;
      }
    }
    double fz = front + rear + jack + bar - mb * kG - downFront - downRear;
    // The whole car's inertia over its CG height: the axle's own is fed into the body by the links.
    double my = bToFront * (front - downFront) - bToRear * (rear + jack - downRear) + m * accel * h -
                (bToRear + s.barLengthM) * bar;
    heaveRate += dt * fz / mb;
    pitchRate += dt * my / s.bodyPitchInertia;
    heave += dt * heaveRate;
    pitch += dt * pitchRate;
    frontLoadN = front + 0.0;
    rearLoadN = rearTyre;
    barLoadN = bar;
    frontUp = front <= 0 && yf > s.frontTravelM;
    if (frontUp && vf > 0 && pitch > kRigidPitchRad) {
      // Standing up: from here the body turns about the rear tyres, from where it is now.
      wheelie = true;
      lift = 0;
      liftRate = pitchRate;  // the body's turning carries on; its rise on the springs does not
      liftCgX = toRear;
      liftCgY = h;
      liftBarY = s.barLengthM > 0 ? std::max(s.barHeightM + heave - (bToRear + s.barLengthM) * pitch, 0.0) : 0;
    }
    return;
  }

  // Wheelie: one rotation about the rear contact, with the CG and bar as they were.
  double c = std::cos(lift), sn = std::sin(lift);
  double cgX = liftCgX * c - liftCgY * sn;  // ahead of the rear tyres
  double cgY = liftCgX * sn + liftCgY * c;
  double inertia = s.pitchInertia + m * (liftCgX * liftCgX + liftCgY * liftCgY);
  double moment = m * accel * cgY - weight * cgX;
  double bar = 0;
  barDown = false;
  if (s.barLengthM > 0) {
    double barX = -s.barLengthM * c - liftBarY * sn;
    double barY = -s.barLengthM * sn + liftBarY * c;
    double barV = (-s.barLengthM * c - liftBarY * sn) * liftRate;
    if (barY < 0) {
      bar = std::max(0.0, -kBarStiffness * barY - kBarDamping * barV);
      barDown = true;
      moment += barX * bar;  // barX < 0: the bar pushes the nose down
    }
  }
  double acc = moment / inertia;
  liftRate += dt * acc;
  lift += dt * liftRate;
  double cgAccY = cgX * acc - cgY * liftRate * liftRate;
  rearLoadN = std::max(0.0, weight + m * cgAccY - bar + downRear);
  frontLoadN = 0;
  frontUp = true;
  barLoadN = bar;
  if (cgX < -0.05 * L) {
    flipped = true;  // past the balance point it goes over
    return;
  }
  if (lift <= 0 && liftRate <= 0) {
    // Back on the front tyres, topped out, carrying the wheelie's rate into the springs.
    wheelie = false;
    pitchRate = liftRate;
    heaveRate = s.bodyToRearM * liftRate;
    lift = liftRate = 0;
  }
}

}  // namespace pistara::dt
