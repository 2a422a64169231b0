// The body on its springs: weight transfer, wheelies, the wheelie bar, going over.
#include <gtest/gtest.h>

#include "drivetrain_standin.h"

namespace pistara::dt {
namespace {

using namespace test;

TEST(DrivetrainChassis, LaunchMovesWeightToTheRearAsCgHeightOverWheelbaseSays) {
  ChassisSetup s = resolveChassis(CarBodyDescription{}, 1600, 0.52);
  Chassis c;
  c.setup = s;
  c.settle();
  const double g = 9.80665, accel = 1.0 * g, force = s.massKg * accel;
  for (int i = 0; i < 30000; ++i) c.step(force, accel, 0, 0, 1e-4);  // settles in 3 s
  const double transfer = s.massKg * accel * s.cgHeightM / s.wheelbaseM;
  // A little more than the parked CG height gives: the body rises on the anti-squat.
  EXPECT_NEAR(c.rearLoadN, s.massKg * g * s.rearShare + transfer, 0.06 * transfer);
  EXPECT_NEAR(c.frontLoadN + c.rearLoadN, s.massKg * g, 0.01 * s.massKg * g);
  EXPECT_GT(c.frontRiseM(), 0.01);   // the nose comes up
  EXPECT_GT(c.pitchRad(), 0);
  // More anti-squat carries more of it on the links: less squat for the same transfer.
  Chassis stiff;
  CarBodyDescription body;
  body.antiSquat = 1.2;
  stiff.setup = resolveChassis(body, 1600, 0.52);
  stiff.settle();
  for (int i = 0; i < 30000; ++i) stiff.step(force, accel, 0, 0, 1e-4);
  EXPECT_LT(stiff.squatM(), c.squatM());
  EXPECT_NEAR(stiff.rearLoadN, c.rearLoadN, 0.03 * transfer);
}

// A body thrown up off its rear springs, as a hard hit or the bar throws it: the straps stop it at
// the top of the rear travel, and the rear tyres go on carrying the axle's own weight.
TEST(DrivetrainChassis, TheRearStrapsHoldTheBodyAndTheAxleStaysOnTheTrack) {
  CarBodyDescription body;
  body.cgHeightM = 17 * kInch;
  body.wheelbaseM = 105 * kInch;
  ChassisSetup s = resolveChassis(body, 2350 * kLb, 0.55);
  const double g = 9.80665, weight = s.massKg * g;
  EXPECT_NEAR(s.rearAxleKg, 0.1 * s.massKg, 1e-9);
  struct Case {
    double upMs;
    double minRearLoad;  // share of the weight
  } cases[] = {{0.5, 0.3}, {1.0, 0.15}, {1.3, 0.05}};
  for (const Case& k : cases) {
    Chassis c;
    c.setup = s;
    c.settle();
    c.heaveRate = k.upMs;
    double rise = 0, least = 1e9;
    for (int i = 0; i < 5000; ++i) {
      c.step(0, 0, 0, 0, 1e-4);
      rise = std::max(rise, -c.squatM());
      least = std::min(least, c.rearLoadN / weight);
    }
    std::printf("thrown up at %.1f m/s: the rear rises %.1f in, the rear tyres carry at least %.2f of the weight\n",
                k.upMs, rise / kInch, least);
    EXPECT_LT(rise, 3.1 * kInch) << k.upMs;  // the shocks top out at 3 in
    EXPECT_GE(least, k.minRearLoad) << k.upMs;
  }
}

// A short, tall, light door car with a lot of power: it stands up.
DrivetrainDescription proMod(double barInches) {
  DrivetrainDescription d;
  d.car.massKg = 2600 * kLb;
  d.car.rearWeight = 0.58;
  d.car.cgHeightM = 20 * kInch;
  d.car.wheelbaseM = 105 * kInch;
  d.car.antiSquat = 1.2;
  d.car.wheelieBarLengthM = barInches * kInch;
  d.car.wheelieBarHeightM = 3 * kInch;
  d.gearbox.type = "clutchless";
  d.gearbox.autoShift = true;
  d.gearbox.autoShiftGiven = true;
  d.gearbox.gears = {{2.1, 0, 0}, {1.45, 0, 0}, {1.0, 0, 0}};
  d.hasClutch = true;
  d.clutch.torqueNm = 3500 * kLbFt;
  d.clutch.baseTorqueNm = 2500 * kLbFt;
  d.tires.compound = "slick";
  d.tires.grip = 3.0;  // the hit the bar below is sized for
  d.tires.diameterM = 33 * kInch;
  d.tires.widthM = 17 * kInch;
  d.rearGear = 4.1;
  return d;
}

TEST(DrivetrainChassis, TooMuchHitStandsTheCarUpAndTheBarCatchesIt) {
  double peak[2];
  bool flipped[2], barDown[2];
  const double bars[2] = {0, 70};
  for (int i = 0; i < 2; ++i) {
    EngineStandIn e;
    e.torqueScale = 3.5;
    e.rpmScale = 1.2;
    e.limiterRpm = 7800;
    e.inertia = 0.35;
    Drivetrain d(proMod(bars[i]), {e.peakTorqueNm(), 7500 * kRpm});
    PassOptions o;
    o.launchRpm = 6000;
    o.maxSeconds = 2.5;
    bool sawBar = false, sawWheelie = false;
    double dt = 1.0 / o.hz;
    bool cut = false;
    d.resetRun(0);
    d.setBrake(1);
    d.setClutch(0);
    d.requestGear(0);
    d.setLaunchRpm(o.launchRpm);
    e.throttle = 1;
    for (int k = 0; k < o.hz; ++k) stepBoth(d, e, dt, cut);
    d.setBrake(0);
    d.setClutch(1);
    for (int k = 0; k < o.hz * 2.5; ++k) {
      stepBoth(d, e, dt, cut);
      sawBar = sawBar || reading(d, kBarDown) != 0;
      sawWheelie = sawWheelie || reading(d, kWheelie) != 0;
    }
    peak[i] = reading(d, kPeakLiftIn);
    flipped[i] = reading(d, kFlipped) != 0;
    barDown[i] = sawBar;
    EXPECT_TRUE(sawWheelie) << bars[i];
    std::printf("pro mod, bar %.0f in: peak front lift %.1f in, pitch now %.1f deg, %s\n", bars[i], peak[i],
                reading(d, kPitchDeg), flipped[i] ? "went over" : "stayed down");
  }
  EXPECT_TRUE(flipped[0]);
  EXPECT_FALSE(flipped[1]);
  EXPECT_TRUE(barDown[1]);
  EXPECT_FALSE(barDown[0]);
  EXPECT_LT(peak[1], 12);
  EXPECT_GT(peak[0], 3 * peak[1]);
}

}  // namespace
}  // namespace pistara::dt
