// Quarter-mile passes against what real cars run and the formulas racers use.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drivetrain_standin.h"

namespace pistara::dt {
namespace {

using namespace test;

DrivetrainDescription defaultCar(double lb) {
  DrivetrainDescription d = defaultDrivetrain();
  d.car.massKg = lb * kLb;
  return d;
}

// Off the foot brake with the revs low, rolling into the throttle: how a street car on
// cold radials gets off the line without going up in smoke.
PassOptions streetLaunch() {
  PassOptions o;
  o.stageThrottle = 0.08;
  o.throttleRamp = 0.5;
  return o;
}

TEST(DrivetrainPass, DefaultCarRunsLikeAStreetStripV8) {
  EngineStandIn e;
  Drivetrain d(defaultCar(3500), {e.peakTorqueNm(), 6300 * kRpm});
  std::string path = std::string(VANTORY_BUILD_DIR) + "/drivetrain_default_pass.csv";
  std::FILE* csv = std::fopen(path.c_str(), "w");
  PassOptions o = streetLaunch();
  o.csv = csv;
  PassResult r = runPass(d, e, o);
  if (csv) std::fclose(csv);
  std::printf("default 3500 lb, %.0f hp: ET %.3f s, trap %.1f mph, 60 ft %.3f s, 1/8 %.3f @ %.1f\n", e.peakHp(), r.et,
              r.trap, r.t60, r.t660, r.trap660);
  ASSERT_TRUE(r.finished);
  EXPECT_GT(r.et, 12.0);
  EXPECT_LT(r.et, 14.0);
  EXPECT_GT(r.trap, 100.0);
  EXPECT_LT(r.trap, 115.0);
  EXPECT_GT(r.t60, 1.6);
  EXPECT_LT(r.t60, 2.0);
  EXPECT_LT(r.t60, r.t330);
  EXPECT_LT(r.t330, r.t660);
  EXPECT_LT(r.trap660, r.trap);
}

struct FormulaCase {
  const char* name;
  double torqueScale, rpmScale, lb;
  DrivetrainDescription (*build)(double lb);
  PassOptions (*launch)();
};

DrivetrainDescription bigStreetCar(double lb) {
  DrivetrainDescription d = defaultCar(lb);
  d.converter.stallSpeedRadS = 3500 * kRpm;
  d.converter.stallTorqueNm = 620 * kLbFt;
  d.tires.compound = "slick";
  d.tires.diameterM = 31 * kInch;
  d.tires.widthM = 13.5 * kInch;
  d.car.rearWeight = 0.55;
  return d;
}

// A 2,400 lb dragster: clutchless two-speed with an air shifter, launch clutch, slicks.
}  // namespace
DrivetrainDescription dragsterForDebug(double lb);
namespace {
DrivetrainDescription dragster(double lb) { return dragsterForDebug(lb); }
}  // namespace
DrivetrainDescription dragsterForDebug(double lb) {
  DrivetrainDescription d;
  d.car.massKg = lb * kLb;
  d.car.rearWeight = 0.75;
  d.car.cgHeightM = 16 * kInch;
  d.car.wheelbaseM = 240 * kInch;
  d.car.frontalAreaM2 = 1.1;
  d.car.dragCoefficient = 0.5;
  d.car.frontTireDiameterM = 22 * kInch;
  d.car.frontWheelInertia = 0.3;
  d.car.antiSquat = 1.0;
  d.gearbox.type = "clutchless";
  d.gearbox.autoShift = true;
  d.gearbox.autoShiftGiven = true;
  d.gearbox.shiftTorqueNm = 2500 * kLbFt;
  d.gearbox.gears = {{1.6, 9300 * kRpm, 0}, {1.0, 0, 0}};
  d.hasClutch = true;
  d.clutch.torqueNm = 2000 * kLbFt;
  d.clutch.baseTorqueNm = 550 * kLbFt;
  d.clutch.releaseTimeS = 0.7;
  d.clutch.centrifugalTorqueNm = 600 * kLbFt;
  d.tires.compound = "slick";
  d.tires.diameterM = 33 * kInch;
  d.tires.widthM = 16 * kInch;
  d.rearGear = 4.3;
  return d;
}
namespace {

PassOptions dragsterLaunch() {
  PassOptions o;
  o.launchRpm = 6500;
  return o;
}

TEST(DrivetrainPass, TrapAndElapsedTimeFollowPowerToWeight) {
  const FormulaCase cases[] = {
      {"default 350 V8", 1.0, 1.0, 3500, defaultCar, streetLaunch},
      {"300 hp sedan", 0.783, 1.0, 3800, defaultCar, streetLaunch},
      {"600 hp street car", 1.567, 1.0, 3200, bigStreetCar, streetLaunch},
      {"1500 hp dragster", 2.6, 1.5, 2400, dragster, dragsterLaunch},
  };
  std::printf("%-20s %6s %6s %8s %8s %8s %8s %7s\n", "car", "hp", "lb", "ET", "formula", "trap", "formula", "60 ft");
  for (const FormulaCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineStandIn e;
    e.torqueScale = c.torqueScale;
    e.rpmScale = c.rpmScale;
    e.limiterRpm = 6500 * c.rpmScale;
    e.inertia = 0.2 * std::sqrt(c.torqueScale);
    e.omega = 750 * kRpm * c.rpmScale;
    Drivetrain d(c.build(c.lb), {e.peakTorqueNm(), 6300 * kRpm * c.rpmScale});
    PassResult r = runPass(d, e, c.launch());
    double hp = e.peakHp();
    double trap = formulaTrapMph(hp, c.lb), et = formulaEt(hp, c.lb);
    std::printf("%-20s %6.0f %6.0f %8.3f %8.3f %8.1f %8.1f %7.3f\n", c.name, hp, c.lb, r.et, et, r.trap, trap, r.t60);
    ASSERT_TRUE(r.finished);
    EXPECT_NEAR(r.trap, trap, 0.07 * trap);
    EXPECT_GE(r.et, 0.95 * et);
  }
}

TEST(DrivetrainPass, SameRunAtFourAndTenKilohertz) {
  double et[2], trap[2];
  const int rates[2] = {4000, 10000};
  for (int i = 0; i < 2; ++i) {
    EngineStandIn e;
    Drivetrain d(defaultCar(3500), {e.peakTorqueNm(), 6300 * kRpm});
    PassOptions o = streetLaunch();
    o.hz = rates[i];
    PassResult r = runPass(d, e, o);
    ASSERT_TRUE(r.finished) << rates[i];
    et[i] = r.et;
    trap[i] = r.trap;
  }
  std::printf("4 kHz: %.3f s @ %.1f mph, 10 kHz: %.3f s @ %.1f mph\n", et[0], trap[0], et[1], trap[1]);
  EXPECT_NEAR(et[0], et[1], 0.01 * et[1]);
  EXPECT_NEAR(trap[0], trap[1], 0.01 * trap[1]);
}

TEST(DrivetrainPass, PreparedTrackRunsQuickerThanTheStreet) {
  double et[2];
  const double grip[2] = {1.0, 0.8};
  for (int i = 0; i < 2; ++i) {
    EngineStandIn e;
    Drivetrain d(defaultCar(3500), {e.peakTorqueNm(), 6300 * kRpm});
    d.setTrackGrip(grip[i]);
    PassOptions o = streetLaunch();
    o.stageThrottle = 0.15;  // a little more hit than the street will take
    PassResult r = runPass(d, e, o);
    ASSERT_TRUE(r.finished);
    et[i] = r.et;
  }
  EXPECT_LT(et[0], et[1] - 0.1);
}

}  // namespace
}  // namespace pistara::dt
