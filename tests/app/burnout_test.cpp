// The burnout guide and the in-car adjustments against the recording stand-in library: the car
// moved by hand through the water box, the burnout, backing up and the roll into stage; what the
// simulator is sent and what the player hears.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/folders.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace {

constexpr uint16_t vkSpace = 32, vkBackspace = 8, vkG = 0x47, vkQ = 0x51, vkOpenBracket = 0xDB,
                   vkCloseBracket = 0xDD;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";  // a two-speed automatic, 108 in wheelbase

struct Burnout : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(2);
  }
  void dt(dtSlot slot, double v) { g.fake->dt[slot] = v; }
  // The stand-in car's front axle, its speed (negative backing) and its wheel speed.
  void at(double feet, double mph = 0, double wheelMph = -1) {
    dt(dtDistance, feet);
    dt(dtSpeed, mph);
    dt(dtWheelMph, wheelMph < 0 ? std::fabs(mph) : wheelMph);
  }
  vuveru::CarSpec car(const std::string& gearbox = "") {
    vuveru::CarSpec c = vuveru::CarModelByName(catalogCar)->NewCar();
    if (!gearbox.empty()) vuveru::setGearbox(*c.Drivetrain, gearbox);
    return c;
  }
  // On the strip with the engine running, as a new player goes there, at the start spot.
  void onStrip(const vuveru::CarSpec& c, int box = 1) {
    g.fake->gearboxType = box;
    g.loadCar(c);
    g.fake->engine[0] = 900;
    g.fake->engine[1] = 7000;  // the redline
    dt(dtClutchPedal, 1);      // an automatic reports its clutch engaged
    at(-55);
    g.tap(vkG);
    ASSERT_TRUE(g.a->drv.on);
    g.ticks(20);
    ASSERT_TRUE(g.a->running);
  }
  int said(const std::string& part) { return g.consoleCount(part); }
  std::string lastLine() {
    auto c = g.console();
    return c.empty() ? "" : c.back();
  }
  std::vector<double> numsOf(const std::string& name) {
    std::vector<double> out;
    for (int i = 0; i < g.fake->calls; i++)
      if (name == g.fake->call[i].name) out.push_back(g.fake->call[i].nums[0]);
    return out;
  }
  std::vector<std::string> callsNamed(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : g.calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // Moves the car by hand a tick at a time from one spot to another at a steady speed.
  void roll(double from, double to, double mph) {
    const double step = std::fabs(mph) * 1.4667 / 60 * (to < from ? -1 : 1);
    for (double x = from; (step < 0) ? x > to : x < to; x += step) {
      at(x, mph);
      g.ticks(1);
    }
    at(to, mph);
    g.ticks(1);
  }
};

}  // namespace

TEST_F(Burnout, ANewPlayersPassBeginsInFrontOfTheWaterAndBacksIntoIt) {
  g.mark();
  onStrip(car());
  auto resets = callsNamed("pz_dt_reset_run");
  ASSERT_FALSE(resets.empty());
  EXPECT_EQ(resets.front(), "pz_dt_reset_run 54.042") << "the rear tyres 64 ft behind the line on a 9 ft wheelbase";
  EXPECT_NE(said("Burnout. You're in the staging lane, just in front of the water box. Left Arrow twice for reverse"), 0);
  EXPECT_EQ(lastLine().substr(lastLine().size() - 18), " H for strip help.");
  EXPECT_EQ(g.a->burn.phase, 1);
  EXPECT_TRUE(g.a->burn.placed);

  // Backing in at walking pace on the gas: the guide leaves the brake off until the rear tyres
  // reach the water's middle, then stops the car there.
  g.key(vkSpace);
  dt(dtGear, -2);
  roll(-55, -67.4, -3);
  EXPECT_EQ(said("Water."), 1) << "the rear tyres entered the box at -72 ft";
  EXPECT_LT(g.a->drv.brake, 0.01) << "backing at the creep speed";
  EXPECT_EQ(g.a->burn.wet, 1);
  roll(-67.4, -68, -3);
  EXPECT_EQ(g.a->drv.brake, 1) << "stopped by itself with the rear tyres at -77 ft";
  at(-68, 0);
  g.ticks(20);
  EXPECT_EQ(g.a->burn.phase, 1) << "not yet still for 0.4 s";
  g.ticks(10);
  EXPECT_EQ(g.a->burn.phase, 2);
  EXPECT_EQ(said("You're in the water. Right Arrow twice for first, through neutral. Hold V, then full gas. Let go of "
                 "V to roll out."),
            1);
  g.key(vkSpace, false);
}

// A driver's reverse in a manual: the clutch stays down until the gear is in, comes up no faster
// than 0.6 of its travel a second while the revs hold, and goes back down as they sag.
TEST_F(Burnout, AManualsClutchComesUpOnlyOnceReverseIsInAndWhileTheRevsHold) {
  onStrip(car("manual4"), 0);
  dt(dtClutchPedal, 0);
  dt(dtGear, -2);
  dt(dtGrind, 1);
  g.mark();
  g.key(vkSpace);
  g.ticks(12);
  EXPECT_EQ(g.a->burn.clutch, 1) << "held down while the gears grind";
  auto sent = numsOf("pz_set_clutch");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 0) << "the simulator's clutch free";

  dt(dtGrind, 0);
  g.ticks(12);
  const double up = g.a->burn.clutch;
  EXPECT_LT(up, 1) << "in reverse at 900 RPM it comes up";
  EXPECT_GE(up, 1 - 0.6 * 12 / 60.0 - 1e-9) << "slowly";
  g.fake->engine[0] = 500;
  g.ticks(6);
  EXPECT_GT(g.a->burn.clutch, up) << "the revs sag: back down";
  g.key(vkSpace, false);
}

TEST_F(Burnout, TheBurnoutIsShortOrGoodByItsSpinAndSaysTheTyreTemperature) {
  struct row {
    int spinTicks;
    double tyreC;
    std::string words;
  };
  const row rows[] = {
      {72, 60, "Short burnout, tires at 140 degrees. Good, 54 feet behind the beams, in first. Press Space once"},
      {120, 80, "Good burnout, tires at 176 degrees. Good, 54 feet behind the beams, in first. Press Space once"},
  };
  onStrip(car());
  for (const row& r : rows) {
    g.tap(vkBackspace);
    at(-55);
    g.ticks(2);
    ASSERT_EQ(g.a->burn.phase, 1);
    // On the line lock at full gas, spinning.
    dt(dtLineLock, 1);
    dt(dtWheelspin, 1);
    g.key(vkSpace);
    for (int i = 0; i < r.spinTicks; i++) {
      at(-55, 0, 40);
      g.ticks(1);
    }
    EXPECT_EQ(g.a->burn.phase, 3);
    dt(dtLineLock, 0);
    dt(dtWheelspin, 0);
    dt(dtTireTemp, r.tyreC);
    g.key(vkSpace, false);
    at(-55, 0, 0);
    g.ticks(40);
    EXPECT_EQ(g.a->burn.phase, 5);
    EXPECT_EQ(said(r.words), 1) << lastLine();
  }
}

TEST_F(Burnout, BackingUpBehindTheBeamsReArmsThePassAndSpaceRollsItIntoStage) {
  onStrip(car());
  // Forward out of the spot without the water: no burnout.
  g.key(vkSpace);
  roll(-55, -38, 4);
  EXPECT_EQ(said("No burnout this time. Find your spot behind the beams."), 1);
  EXPECT_EQ(g.a->burn.phase, 4);
  roll(-38, -2.8, 4);
  EXPECT_EQ(said("Back up behind the beams. Left Arrow for reverse, then easy on the gas."), 1);
  g.key(vkSpace, false);
  dt(dtGear, -2);
  at(-2.6, -2);
  g.ticks(1);
  EXPECT_EQ(said("Stop there."), 1);

  // Stopped 10.4 ft behind the line: the pass is armed there.
  dt(dtGear, 0);
  at(-10.4, 0);
  g.mark();
  g.ticks(30);
  EXPECT_EQ(g.a->burn.phase, 5);
  auto c = g.calls();
  auto rearm = std::find(c.begin(), c.end(), "pz_dt_reset_run 9.442");
  ASSERT_NE(rearm, c.end()) << ::testing::PrintToString(c);
  ASSERT_NE(rearm, c.begin());
  EXPECT_EQ(*(rearm - 1), "pz_dt_set_line_lock 0");
  ASSERT_NE(rearm + 1, c.end());
  EXPECT_EQ(*(rearm + 1), "pz_dt_request_gear 0") << "an automatic is put in first";
  EXPECT_EQ(lastLine(),
            "Good, 9 feet behind the beams, in first. Press Space once and I'll roll you in and stop you staged.");
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "burnout done, re-armed 9.4 ft behind the stage beam"), ev.end());

  // One press rolls it in; Space still held once it is staged sends no throttle until let go.
  g.key(vkSpace);
  g.ticks(1);
  EXPECT_EQ(said("Rolling in."), 1);
  roll(-10.4, -3, 5);
  EXPECT_TRUE(g.a->burn.autoRoll);
  EXPECT_TRUE(g.a->burn.creep);
  dt(dtStaged, 1);
  dt(dtPreStaged, 1);
  at(-0.958, 0);
  g.ticks(1);
  EXPECT_EQ(g.a->burn.phase, 0);
  EXPECT_EQ(lastLine(), "Staged. Let go of Space. The tree starts on its own in a second or two: hold X for the "
                        "transbrake and bring up the revs now. Let go of X on green.");
  g.mark();
  g.ticks(30);
  for (double t : numsOf("pz_set_throttle")) EXPECT_EQ(t, 0) << "the gas is held back while Space stays down";
  EXPECT_EQ(g.a->drv.brake, 1) << "the car is held";
  g.key(vkSpace, false);
  g.ticks(2);
  g.key(vkSpace);
  g.mark();
  g.ticks(10);
  auto sent = numsOf("pz_set_throttle");
  ASSERT_FALSE(sent.empty());
  EXPECT_GT(sent.back(), 0.5) << "pressed again, the gas counts";
  g.key(vkSpace, false);
}

TEST_F(Burnout, TheRearGripSentClimbsBackToDryAsTheWetTyresDryAndTheTrackKeepsTheVenuesGrip) {
  onStrip(car());
  const double full = g.a->venueGrip();
  ASSERT_GT(full, 0);
  // Rear tyres in the box; the stand-in's call log is short, so it is read tick by tick.
  std::vector<double> grips, track;
  auto tick = [&] {
    g.mark();
    g.ticks(1);
    for (double v : numsOf("pz_dt_set_rear_grip")) grips.push_back(v);
    for (double v : numsOf("pz_dt_set_track_grip")) track.push_back(v);
  };
  at(-68, 0);
  tick();
  tick();
  ASSERT_EQ(g.a->burn.wet, 1);
  // Out of the water at 10 mph: a tyre travels 14.667 ft a second.
  double travelled = 0, dryAt = -1;
  for (int i = 0; i < 8 * 60 && dryAt < 0; i++) {
    at(-62 + travelled, 10);
    tick();
    if (g.a->lastDT.DistanceFt - 9 > -72) travelled += 10 * 1.4667 / 60;
    if (g.a->burn.wet == 0) dryAt = travelled;
  }
  tick();
  ASSERT_GE(grips.size(), 3u);
  EXPECT_NEAR(grips.front(), 0.12, 0.03) << "the wet tyres keep 12 % of the grip";
  for (size_t i = 1; i < grips.size(); i++) EXPECT_GT(grips[i], grips[i - 1]) << "only ever climbing";
  EXPECT_DOUBLE_EQ(grips.back(), 1) << "dry";
  ASSERT_EQ(track.size(), grips.size());
  for (double t : track) EXPECT_DOUBLE_EQ(t, full) << "the fronts, on the dry, keep the venue's grip";
  EXPECT_NEAR(dryAt, 58.7, 1.5) << "dry after about 59 ft of tyre travel";
}

TEST_F(Burnout, TheInCarListOfAFourSpeedManualInABracketRace) {
  onStrip(car("manual4"), 0);
  {
    std::lock_guard l(g.a->mu);
    g.a->strip.raceType = 1;
    g.a->strip.other = 1;
    g.a->features = 0;  // no turbocharger
  }
  auto items = [&] {
    std::lock_guard l(g.a->mu);
    std::vector<std::string> names;
    for (const auto& it : g.a->adjustItems()) names.push_back(it.name);
    return names;
  };
  const std::vector<std::string> want = {"Dial-in",
                                         "Shift point, first to second",
                                         "Shift point, second to third",
                                         "Shift point, third to fourth",
                                         "Launch limiter",
                                         "Clutch let-out time",
                                         "Bite point pause",
                                         "Bite point",
                                         "Tire pressure"};
  EXPECT_EQ(items(), want);
  {
    std::lock_guard l(g.a->mu);
    g.a->features = 2;
  }
  auto turbo = items();
  ASSERT_FALSE(turbo.empty());
  EXPECT_EQ(turbo.back(), "Boost target") << "a turbocharged engine";
  {
    std::lock_guard l(g.a->mu);
    g.a->features = 0;
    g.a->strip.raceType = 0;
    g.a->drv.box = 1;
  }
  auto automatic = items();
  EXPECT_EQ(automatic.front(), "Shift point, first to second") << "no dial-in heads-up";
  EXPECT_EQ(std::count(automatic.begin(), automatic.end(), "Bite point"), 0) << "an automatic has no clutch items";
}

TEST_F(Burnout, TheLaunchLimiterTyrePressureAndBitePointChangeInTheCar) {
  vuveru::CarSpec c = car("manual4");
  c.Drivetrain->Values["drivetrain/launch_rpm"] = 0;
  c.Drivetrain->Values.erase("tires/pressure");
  c.Drivetrain->Tires = "drag_radial";
  c.Drivetrain->ClutchRelease = 1.2;  // the car's own let-out time
  onStrip(c, 0);
  {
    std::lock_guard l(g.a->mu);
    g.a->ctl.base = 0.8;
    g.a->ctl.m.Settings.ClutchRelease = 0.8;
    g.a->dtChanged = false;
  }
  // Q moves before it speaks: the first press names the second item, and the three shift points
  // come first.
  g.tap(vkQ);
  EXPECT_EQ(lastLine().rfind("Shift point, second to third, at the redline, 7000 RPM.", 0), 0u) << lastLine();
  g.tap(vkQ);
  g.tap(vkQ);
  EXPECT_EQ(lastLine().rfind("Launch limiter, off. Brackets change it.", 0), 0u) << lastLine();
  g.mark();
  g.tap(vkCloseBracket);
  EXPECT_EQ(lastLine(), "3500 RPM") << "half the 7,000 redline";
  EXPECT_TRUE(g.a->dtChanged);
  g.ticks(1);
  auto c1 = g.calls();
  EXPECT_NE(std::find(c1.begin(), c1.end(), "pz_dt_set_launch_rpm 3500"), c1.end());
  EXPECT_EQ(g.a->drv.ac->LaunchRPM, 3500);
  {
    std::lock_guard l(g.a->mu);
    g.a->spec->Drivetrain->Values["drivetrain/launch_rpm"] = 1500;
  }
  g.tap(vkOpenBracket);
  EXPECT_EQ(lastLine(), "Launch limiter off");

  // Tire pressure: drag radials start from 16 psi.
  for (int i = 0; i < 4; i++) g.tap(vkQ);
  EXPECT_EQ(lastLine().rfind("Tire pressure, the tire's best pressure.", 0), 0u) << lastLine();
  g.tap(vkCloseBracket);
  EXPECT_EQ(lastLine(), "16.5 PSI");

  // The bite point goes into the mapping's file with the mapping's own release time.
  g.tap(vkQ, true);
  EXPECT_EQ(lastLine().rfind("Bite point, Bite point ", 0), 0u) << lastLine();
  const double bite = g.a->ctl.m.Settings.BitePoint;
  g.tap(vkCloseBracket);
  EXPECT_EQ(lastLine().rfind("Bite point ", 0), 0u);
  EXPECT_NEAR(g.a->ctl.m.Settings.BitePoint, bite + 0.05, 1e-9);
  EXPECT_NEAR(g.a->drv.ac->Bite, bite + 0.05, 1e-9);
  auto [saved, err] = controls::Load(app::controlsPath(g.dataDir(), g.prog));
  EXPECT_TRUE(err.empty()) << err;
  EXPECT_NEAR(saved.Settings.BitePoint, bite + 0.05, 1e-9);
  EXPECT_DOUBLE_EQ(saved.Settings.ClutchRelease, 0.8) << "not the car's own 1.2 s";
}
