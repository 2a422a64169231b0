// Traction: tyres that spin when asked too much, and heat that stays in them.
#include <gtest/gtest.h>

#include "drivetrain_standin.h"

namespace pistara::dt {
namespace {

using namespace test;

// A 454 muscle car: about 500 lb-ft, 4-speed, 3,700 lb, nose-heavy.
DrivetrainDescription bigBlock(const char* compound) {
  DrivetrainDescription d;
  d.car.massKg = 3700 * kLb;
  d.car.rearWeight = 0.46;
  d.gearbox.type = "manual";
  d.gearbox.gears = {{2.52, 0, 0}, {1.88, 0, 0}, {1.46, 0, 0}, {1.0, 0, 0}};
  d.hasClutch = true;
  d.clutch.torqueNm = 700 * kLbFt;
  d.tires.compound = compound;
  d.tires.diameterM = (std::string(compound) == "slick" ? 28.0 : 26.7) * kInch;
  d.tires.widthM = 10.5 * kInch;
  d.rearGear = 3.73;
  return d;
}

EngineStandIn bigBlockEngine() {
  EngineStandIn e;
  e.torqueScale = 1.25;
  e.inertia = 0.25;
  return e;
}

TEST(DrivetrainTraction, FullThrottleHitSpinsStreetTyresNotSlicks) {
  PassOptions o;
  o.launchRpm = 4500;
  o.maxSeconds = 2;
  EngineStandIn e1 = bigBlockEngine(), e2 = bigBlockEngine();
  Drivetrain street(bigBlock("street"), {e1.peakTorqueNm(), 6300 * kRpm});
  Drivetrain slicks(bigBlock("slick"), {e2.peakTorqueNm(), 6300 * kRpm});
  PassResult onStreet = runPass(street, e1, o);
  PassResult onSlicks = runPass(slicks, e2, o);
  std::printf("big block dump at 4500: street tyres spin %.2f s (slip %.1f), slicks %.2f s (slip %.2f)\n",
              onStreet.spinSeconds, onStreet.maxSlip, onSlicks.spinSeconds, onSlicks.maxSlip);
  EXPECT_GT(onStreet.spinSeconds, 0.8);
  EXPECT_GT(onStreet.maxSlip, 1.0);
  EXPECT_LT(onSlicks.spinSeconds, 0.3 * onStreet.spinSeconds);
  EXPECT_LT(onSlicks.maxSlip, 0.5);
}

TEST(DrivetrainTraction, BurnoutHeatsTheTyresAndTheHeatSurvivesTheReset) {
  EngineStandIn e;
  DrivetrainDescription desc = defaultDrivetrain();
  desc.car.massKg = 3500 * kLb;
  Drivetrain d(desc, {e.peakTorqueNm(), 6300 * kRpm});
  const double dt = 1e-4;
  bool cut = false;
  d.resetRun(80);
  d.requestGear(0);
  d.setTrackGrip(0.3);  // wet from the water box
  for (int i = 0; i < 5000; ++i) stepBoth(d, e, dt, cut);
  const double cold = reading(d, kTireTempC);
  d.setLineLock(true);
  e.throttle = 1;
  double spun = 0;
  for (int i = 0; i < 40000; ++i) {
    if (i == 5000) d.setTrackGrip(1.0);  // the tyres dry as they spin
    stepBoth(d, e, dt, cut);
    if (reading(d, kWheelspin) != 0) spun += dt;
  }
  const double moved = reading(d, kDistanceFt) - (-80 - 0.958);
  e.throttle = 0;
  d.setLineLock(false);
  d.setBrake(1);
  for (int i = 0; i < 20000; ++i) stepBoth(d, e, dt, cut);
  const double hot = reading(d, kTireTempC);
  std::printf("burnout: %.0f s of spin, tyres %.1f -> %.1f C, car crept %.1f ft\n", spun, cold, hot, moved);
  EXPECT_GT(spun, 3.0);
  EXPECT_GT(hot, cold + 15);
  EXPECT_LT(moved, 20.0);
  EXPECT_EQ(reading(d, kLineLock), 0);

  d.resetRun(0);
  EXPECT_NEAR(reading(d, kTireTempC), hot, 1e-9);
  EXPECT_EQ(reading(d, kRunTimer), 0);
  EXPECT_EQ(reading(d, kSpeedMph), 0);
  EXPECT_NEAR(reading(d, kDistanceFt), -0.958, 1e-9);
}

// In the water box only the rear tyres are wet: the fronts, a wheelbase ahead on the dry, hold a
// door car on the line lock while the rears spin. Wetting the whole track takes the fronts' hold too.
TEST(DrivetrainTraction, TheLineLockHoldsADoorCarWhoseRearTyresAloneAreWet) {
  struct Case {
    const char* name;
    bool rearsOnly;
    double maxFt, minFt;
  };
  for (const Case& c : {Case{"rear tyres wet", true, 0.2, -1}, Case{"whole track wet", false, 1e9, 0.5}}) {
    EngineStandIn e = bigBlockEngine();
    DrivetrainDescription desc = defaultDrivetrain();
    desc.car.massKg = 3500 * kLb;
    desc.car.rearWeight = 0.5;
    desc.tires.compound = "slick";
    Drivetrain d(desc, {e.peakTorqueNm(), 6300 * kRpm});
    const double dt = 1e-4;
    bool cut = false;
    d.resetRun(80);
    d.requestGear(0);
    if (c.rearsOnly)
      d.setRearGrip(0.12);
    else
      d.setTrackGrip(0.12);
    for (int i = 0; i < 5000; ++i) stepBoth(d, e, dt, cut);
    const double start = reading(d, kDistanceFt);
    d.setLineLock(true);
    e.throttle = 1;
    double spun = 0;
    for (int i = 0; i < 30000; ++i) {
      stepBoth(d, e, dt, cut);
      if (reading(d, kWheelspin) != 0) spun += dt;
    }
    const double moved = reading(d, kDistanceFt) - start;
    std::printf("%s: %.1f s of spin, wheels at %.0f mph, the car moved %.2f ft\n", c.name, spun,
                reading(d, kWheelMph), moved);
    EXPECT_GT(spun, 2.5) << c.name;
    EXPECT_LT(moved, c.maxFt) << c.name;
    EXPECT_GT(moved, c.minFt) << c.name;
  }
}

// The heat of a spin goes into the rubber at the surface: two seconds of a burnout's slip power
// (tens of kilowatts) make the rubber the track works hot, then it soaks into the tread, which
// keeps every joule but what the air takes.
TEST(DrivetrainTraction, ASpinsHeatEntersTheTreadsSkinAndSoaksIn) {
  TiresDescription slick31;
  slick31.compound = "slick";
  slick31.diameterM = 31 * kInch;
  slick31.widthM = 13.5 * kInch;
  Tyres t;
  t.setup = resolveTyres(slick31);
  t.soak(25);
  EXPECT_NEAR(t.setup.treadDepthM, 0.0072, 0.0005) << "seven kilograms of rubber on each tyre";
  const double dt = 1e-4;
  struct Case {
    double slipKw, airMs;
    double contactLo, contactHi;
  };
  // In the water, with 12 % of the grip the wheels spin at the limiter; on dry concrete the
  // engine's whole power goes into the tyres.
  for (Case c : {Case{60, 55, 32, 45}, Case{250, 40, 60, 95}}) {
    SCOPED_TRACE(c.slipKw);
    t.soak(25);
    for (int i = 0; i < 20000; ++i) t.heat(c.slipKw * 1000, 0, c.airMs, 0, 25, dt);
    const double hot = t.treadC;
    EXPECT_GT(hot, c.contactLo);
    EXPECT_LT(hot, c.contactHi);
    EXPECT_GT(t.layerC[0], hot) << "hottest at the surface";
    EXPECT_LT(t.layerC[kTreadLayers - 1], 26) << "the heat has not reached the belts yet";
    // The rubber holds what went in, less what the air took from the hot skin.
    const double held = t.setup.treadHeatJK * (t.bulkC() - 25), in = 0.45 * c.slipKw * 1000 * 2;
    EXPECT_LT(held, in);
    EXPECT_GT(held, 0.8 * in);
    // Twenty seconds standing: the skin cools into the tread, which stays warm.
    const double bulk = t.bulkC();
    for (int i = 0; i < 200000; ++i) t.heat(0, 0, 0, 0, 25, dt);
    EXPECT_LT(t.treadC - 25, 0.6 * (hot - 25));
    EXPECT_GT(t.treadC - 25, 0.25 * (hot - 25));
    EXPECT_NEAR(t.bulkC(), bulk, 0.1 * (bulk - 25)) << "still air takes little";
    std::printf("%.0f kW for 2 s: the outer millimetre at %.1f C, then %.1f C after 20 s\n", c.slipKw, hot, t.treadC);
  }
}

TEST(DrivetrainTraction, WarmTyresGripBetterThanColdOnes) {
  DrivetrainDescription desc = defaultDrivetrain();
  Drivetrain cold(desc), warm(desc);
  Tyres t = warm.tyres();
  double coldMu = cold.tyres().frictionCoefficient(1.0);
  t.soak(t.setup.optimumC);
  EXPECT_GT(t.frictionCoefficient(1.0), coldMu * 1.03);
  Tyres low = t;
  low.setup.pressurePa = 2 * low.setup.bestPressurePa;
  EXPECT_LT(low.frictionCoefficient(1.0), t.frictionCoefficient(1.0));
  EXPECT_NEAR(t.frictionCoefficient(0.8), 0.8 * t.frictionCoefficient(1.0), 1e-12);
}

TEST(DrivetrainTraction, CompoundsPeakAtTheirSlipAndFallToTheirSpinningGrip) {
  for (const char* name : {"street", "drag_radial", "slick"}) {
    SCOPED_TRACE(name);
    TiresDescription t;
    t.compound = name;
    TyreSetup s = resolveTyres(t);
    EXPECT_GE(s.peakSlip, 0.08);
    EXPECT_LE(s.peakSlip, 0.2);
    EXPECT_NEAR(tyreCurve(s, s.peakSlip).f, 1.0, 1e-12);
    EXPECT_LT(tyreCurve(s, 0.5 * s.peakSlip).f, 1.0);
    EXPECT_LT(tyreCurve(s, 3 * s.peakSlip).f, 1.0);
    EXPECT_NEAR(tyreCurve(s, 100).f, s.slideGrip, 0.01);
    EXPECT_NEAR(tyreCurve(s, -s.peakSlip).f, -1.0, 1e-12);
  }
  // Drag radials fall off sharply past the peak; slicks forgive.
  TiresDescription radial, slick;
  radial.compound = "drag_radial";
  slick.compound = "slick";
  TyreSetup r = resolveTyres(radial), s = resolveTyres(slick);
  EXPECT_LT(tyreCurve(r, 3 * r.peakSlip).f, tyreCurve(s, 3 * s.peakSlip).f);
}

}  // namespace
}  // namespace pistara::dt
