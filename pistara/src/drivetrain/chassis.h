// The body in the pitch plane: heave and pitch on front and rear springs and shocks, with
// anti-squat and the weight transfer of the CG height over the wheelbase; the rear axle's own
// weight stays on the rear tyres whatever the body does. When the front
// suspension tops out the front tyres come off the track (a wheelie) and the body pitches on
// its rear springs, which go on carrying the rear tyres' load; stood up further it rotates
// about the rear tyres as one, the wheelie bar can catch it, and past the balance point it
// goes over backwards.
#pragma once

#include "drivetrain/description.h"

namespace pistara::dt {

struct ChassisSetup {
  double massKg = 1500;
  double rearShare = 0.52;
  double cgHeightM = 0.5;
  double wheelbaseM = 2.74;
  double pitchInertia = 1400;
  // The rear axle with its wheels, tyres and brakes stays on the track; the body above it,
  // its CG a little ahead of the car's, heaves and pitches on the springs and the links.
  double rearAxleKg = 0;
  double bodyKg = 1500, bodyToRearM = 1.3, bodyPitchInertia = 1400;
  double frontSpring = 50000, rearSpring = 70000;  // axle rates, N/m
  double frontRebound = 2000, frontBump = 4000;    // N s/m
  double rearRebound = 4000, rearBump = 3000;
  double antiSquat = 0.6;
  double frontTravelM = 0.1;
  double barLengthM = 0, barHeightM = 0.076;
};
ChassisSetup resolveChassis(const CarBodyDescription& d, double massKg, double rearShare);

struct Chassis {
  ChassisSetup setup;
  // On the suspension: body heave (m, up) and pitch (rad, nose up) from the parked attitude.
  double heave = 0, heaveRate = 0, pitch = 0, pitchRate = 0;
  // Front tyres off the track; stood up past a small pitch, one rotation about the rear tyres.
  bool frontUp = false;
  bool wheelie = false;
  double lift = 0, liftRate = 0;
  double liftCgX = 0, liftCgY = 0, liftBarY = 0;  // geometry frozen when the wheelie began
  bool flipped = false;

  double frontLoadN = 0, rearLoadN = 0, barLoadN = 0;
  bool barDown = false;

  void settle();  // parked on its springs
  // driveForce: rear tyre force forward; accel: the car's acceleration.
  void step(double driveForceN, double accel, double downforceFrontN, double downforceRearN, double dt);

  double frontRiseM() const;  // front of the body above its parked height, tyres lifted included
  double squatM() const;      // rear of the body below its parked height
  double pitchRad() const { return pitch + lift; }
};

}  // namespace pistara::dt
