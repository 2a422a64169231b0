// The clutch settings' spoken steps, the keyboard pedal's let-out and the automatic clutch.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/clutch_models.h"

using namespace controls;

namespace {
constexpr double dt = 1.0 / 60;
}

TEST(ClutchSettings, AdjustStepsHoldsItsLimitsAndSaysSo) {
  struct row {
    int setting;
    double from, direction, to;
    const char* words;
  };
  const row rows[] = {
      {ReleaseTime, 0.8, +1, 0.9, "Clutch release 0.9 seconds."},
      {ReleaseTime, 0.9, +1, 1, "Clutch release 1 second."},
      {ReleaseTime, 2, +1, 2, "Clutch release 2 seconds, the highest."},
      {ReleaseTime, 1.9, +1, 2, "Clutch release 2 seconds, the highest."},
      {ReleaseTime, 0.2, -1, 0.1, "Clutch release 0.1 seconds, the lowest."},
      {ReleaseTime, 0.1, -1, 0.1, "Clutch release 0.1 seconds, the lowest."},
      {BitePause, 0.3, +1, 0.35, "Bite point pause 0.35 seconds."},
      {BitePause, 0.05, -1, 0, "Bite point pause off."},
      {BitePause, 0, -1, 0, "Bite point pause off."},
      {BitePause, 0.95, +1, 1, "Bite point pause 1 second, the highest."},
      {BitePointSetting, 0.55, +1, 0.6, "Bite point 60 percent of pedal travel."},
      {BitePointSetting, 0.55, -1, 0.5, "Bite point 50 percent of pedal travel."},
      {BitePointSetting, 0.8, +1, 0.8, "Bite point 80 percent of pedal travel, the highest."},
      {BitePointSetting, 0.35, -1, 0.3, "Bite point 30 percent of pedal travel, the lowest."},
      {BitePointSetting, 0.55, 0, 0.55, "Bite point 55 percent of pedal travel."},
  };
  for (const row& r : rows) {
    Settings s;
    if (r.setting == ReleaseTime) s.ClutchRelease = r.from;
    if (r.setting == BitePause) s.SlipHold = r.from;
    if (r.setting == BitePointSetting) s.BitePoint = r.from;
    EXPECT_EQ(s.Adjust(r.setting, r.direction), r.words) << r.setting << " from " << r.from;
    double now = r.setting == ReleaseTime ? s.ClutchRelease : r.setting == BitePause ? s.SlipHold : s.BitePoint;
    EXPECT_DOUBLE_EQ(now, r.to) << r.words;
  }
}

TEST(ClutchSettings, DescribeAndClamp) {
  Settings s;
  EXPECT_EQ(s.Describe(ReleaseTime),
            "Clutch release 0.8 seconds. How long letting go of the clutch key takes to let the pedal all the way up.");
  EXPECT_EQ(s.Describe(BitePause),
            "Bite point pause 0.3 seconds. The pedal waits this long just past the bite point while the car starts "
            "moving.");
  EXPECT_EQ(s.Describe(BitePointSetting), "Bite point 55 percent of pedal travel. Where the clutch starts to grab.");
  s.ClutchRelease = 1;
  s.SlipHold = 0;
  EXPECT_EQ(s.Describe(ReleaseTime).rfind("Clutch release 1 second. ", 0), 0u);
  EXPECT_EQ(s.Describe(BitePause), "Bite point pause off.");

  struct row {
    double release, hold, bite;
    double wantRelease, wantHold, wantBite;
  };
  const row rows[] = {
      {0, 0.3, 0, 0.8, 0.3, 0.55},  // unset values take the defaults
      {5, -1, 0.9, 2, 0, 0.8},
      {0.05, 3, 0.1, 0.1, 1, 0.3},
      {NAN, NAN, NAN, 0.1, 0, 0.3},
  };
  for (const row& r : rows) {
    Settings c{r.release, r.hold, r.bite};
    c.clamp();
    EXPECT_DOUBLE_EQ(c.ClutchRelease, r.wantRelease);
    EXPECT_DOUBLE_EQ(c.SlipHold, r.wantHold);
    EXPECT_DOUBLE_EQ(c.BitePoint, r.wantBite);
  }
}

TEST(ClutchKeyboard, LettingGoOfZPausesJustPastTheBitePoint) {
  ClutchKeyboard k = NewClutchKeyboard(Settings{});
  EXPECT_EQ(k.Value(), 0);
  // Pressed fully down in the press time of 0.1 s.
  for (int i = 0; i < 6; i++) k.Update(dt, true, -1);
  EXPECT_DOUBLE_EQ(k.Value(), 1);

  // Let go: a quick first quarter, then the stop at the slip point 0.49 for 0.3 s.
  double t = 0, reached = -1, left = -1;
  for (int i = 0; i < 240; i++) {
    double v = k.Update(dt, false, -1);
    t += dt;
    if (reached < 0 && std::fabs(v - 0.49) < 1e-12) reached = t;
    if (reached >= 0 && left < 0 && v < 0.49 - 1e-12) left = t;
  }
  ASSERT_GE(reached, 0) << "the pedal never stopped at the slip point";
  ASSERT_GE(left, 0);
  EXPECT_NEAR(left - reached, 0.3 + dt, 1.5 * dt) << "the pause lasts the bite-point pause";
  EXPECT_LT(reached, 0.8 * 0.6) << "the pedal reaches the slip point early in the let-out";
  EXPECT_EQ(k.Value(), 0) << "the let-out ends with the pedal up";
}

TEST(ClutchKeyboard, WithoutAPauseThereIsNoStop) {
  Settings s;
  s.SlipHold = 0;
  ClutchKeyboard k = NewClutchKeyboard(s);
  for (int i = 0; i < 6; i++) k.Update(dt, true, -1);
  double before = k.Value();
  int still = 0;
  for (int i = 0; i < 60 && k.Value() > 0; i++) {
    double v = k.Update(dt, false, -1);
    still += v == before;
    before = v;
  }
  EXPECT_EQ(still, 0) << "the pedal moves on every step";
  // The let-out takes the release time, 0.8 s.
  EXPECT_EQ(k.Value(), 0);
}

TEST(ClutchKeyboard, DigitsFeatherAndALetOutGoesOnFromThePedal) {
  ClutchKeyboard k = NewClutchKeyboard(Settings{});
  // Holding 5 moves the pedal to half at the press rate.
  k.Update(dt, false, 5);
  EXPECT_NEAR(k.Value(), dt / 0.1, 1e-12);
  for (int i = 0; i < 10; i++) k.Update(dt, false, 5);
  EXPECT_DOUBLE_EQ(k.Value(), 0.5);
  // A lower digit moves it down again.
  for (int i = 0; i < 10; i++) k.Update(dt, false, 2);
  EXPECT_DOUBLE_EQ(k.Value(), 0.2);
  for (int i = 0; i < 10; i++) k.Update(dt, false, 5);

  // Letting go of 5: the let-out starts at the point of the curve that matches 0.5, so the pedal
  // neither jumps up to the top nor waits (0.5 is above the slip point but past the top quarter).
  double v = k.Update(dt, false, -1);
  EXPECT_LT(v, 0.5);
  EXPECT_GT(v, 0.45);
  EXPECT_NEAR(k.curve(k.inverse(0.5)), 0.5, 1e-9);
  // The clutch key takes over from a let-out at once.
  k.Update(dt, true, -1);
  EXPECT_FALSE(k.releasing);
}

TEST(ClutchKeyboard, CurveShape) {
  ClutchKeyboard k = NewClutchKeyboard(Settings{});
  // Bite 0.55: top 0.63, low 0.15.
  EXPECT_DOUBLE_EQ(k.curve(0), 1);
  EXPECT_NEAR(k.curve(0.25), 0.63, 1e-12);
  EXPECT_NEAR(k.curve(0.9), 0.15, 1e-12);
  EXPECT_NEAR(k.curve(0.95), 0.075, 1e-12);
  EXPECT_EQ(k.curve(1), 0);
  for (double x = 0; x < 1; x += 0.01) EXPECT_GE(k.curve(x), k.curve(x + 0.01)) << "falls all the way at " << x;
}

namespace {

AutoClutch madeClutch() {
  AutoClutch a;
  a.Bite = 0.55;
  a.IdleRPM = 800;
  a.LaunchRPM = 0;
  return a;
}

}  // namespace

TEST(AutoClutch, AdoptsTheGearPressesForARequestAndReportsItDueWithThePedalDown) {
  AutoClutch a = madeClutch();
  auto r = a.Update(0, false, dt, 800, 0, 0, 0);
  EXPECT_EQ(a.gearKnown, 0);
  EXPECT_EQ(r.state, acNeutral);
  // In neutral the pedal comes up.
  for (int i = 0; i < 30; i++) r = a.Update(0, false, dt, 800, 0, 0, 0);
  EXPECT_EQ(r.pedal, 0);

  a.Request(1);
  int dueAt = -1;
  for (int i = 0; i < 30 && dueAt < 0; i++) {
    r = a.Update(0, false, dt, 800, 0, 0, 0);
    EXPECT_FALSE(a.gearKnown == 0 && r.state == acNeutral) << "a requested shift keeps its own course";
    if (r.due) dueAt = i;
  }
  ASSERT_GE(dueAt, 0);
  EXPECT_EQ(r.gear, 1);
  EXPECT_GE(r.pedal, 0.999) << "the gear goes in with the clutch free";
  EXPECT_EQ(r.state, acIdle) << "standing still, it waits in gear";
  EXPECT_LE(dueAt, 5) << "a shift-in takes about 0.06 s";
  // The clutch never shifts on its own: without requests, no gear comes due.
  for (int i = 0; i < 300; i++) EXPECT_FALSE(a.Update(1, false, dt, 5000, 0, 3, 1).due);
}

TEST(AutoClutch, StagesOnGasAndLaunchesThroughTheBiteZoneOverTheLaunchTime) {
  AutoClutch a = madeClutch();
  a.LaunchRPM = 4000;
  a.Update(1, false, dt, 800, 0, 3, 0);
  EXPECT_EQ(a.state, acIdle);
  auto r = a.Update(1, false, dt, 3000, 0, 3, 0.5);
  EXPECT_TRUE(r.staged);
  EXPECT_EQ(a.Update(1, false, dt, 800, 0, 3, 0.04).state, acIdle) << "lifting goes back to idle in gear";
  a.Update(1, false, dt, 4000, 0, 3, 1);

  // Launch: the engine holds 4,000 RPM while the wheels slowly catch up.
  r = a.Update(1, true, dt, 4000, 0, 3, 1);
  EXPECT_EQ(r.state, acLaunching);
  EXPECT_EQ(a.target, 4000);
  double t = 0;
  bool wasAtBite = false;
  double last = r.pedal;
  while (a.state == acLaunching && t < 3) {
    r = a.Update(1, false, dt, 4000, 10, 3, 1);
    t += dt;
    EXPECT_LE(r.pedal, last + 1e-12) << "the pedal only rises";
    last = r.pedal;
    if (std::fabs(r.pedal - 0.55) < 0.05) wasAtBite = true;
  }
  EXPECT_TRUE(wasAtBite);
  EXPECT_EQ(a.state, acEngaged);
  EXPECT_NEAR(t, 0.9, 2 * dt) << "full engagement over the launch time";
  EXPECT_NEAR(r.pedal, 0.15, 1e-9);
  for (int i = 0; i < 30; i++) r = a.Update(1, false, dt, 4000, 1300, 3, 1);
  EXPECT_EQ(r.pedal, 0) << "engaged, the pedal goes all the way up";
}

TEST(AutoClutch, ABoggingLaunchBacksOffAndLightGasCreeps) {
  AutoClutch a = madeClutch();
  a.Update(1, false, dt, 800, 0, 3, 0);
  a.Update(1, true, dt, 3000, 0, 3, 1);
  for (int i = 0; i < 20; i++) a.Update(1, false, dt, 3000, 0, 3, 1);
  double e = a.e;
  ASSERT_GT(e, 0);
  // The engine speed falls below 1.15 x idle: the engagement runs backwards.
  auto r = a.Update(1, false, dt, 850, 0, 3, 1);
  EXPECT_LT(a.e, e);
  double pedal = r.pedal;
  r = a.Update(1, false, dt, 850, 0, 3, 1);
  EXPECT_GT(r.pedal, pedal) << "the pedal rises back toward the bite point";
  EXPECT_LE(r.pedal, 0.55);

  AutoClutch c = madeClutch();
  c.Update(1, false, dt, 800, 0, 3, 0);
  r = c.Update(1, false, dt, 2500, 0, 3, 0.2);
  EXPECT_EQ(r.state, acLaunching);
  EXPECT_TRUE(c.creep);
  EXPECT_EQ(c.target, 800 + 900) << "a light-gas pull-away aims at most 900 RPM over idle";
  // Letting go of the gas with the car standing gives the launch up.
  EXPECT_EQ(c.Update(1, false, dt, 900, 0, 3, 0.01).state, acIdle);
}

TEST(AutoClutch, ShiftsOutWhenRollingAndGoesToNeutralOrIdle) {
  AutoClutch a = madeClutch();
  a.Update(2, false, dt, 5000, 1500, 2, 1);  // rolling in second: shift out
  EXPECT_EQ(a.state, acShiftOut);
  double t = 0;
  while (a.state == acShiftOut && t < 1) {
    a.Update(2, false, dt, 5000, 1500, 2, 1);
    t += dt;
  }
  EXPECT_EQ(a.state, acEngaged);
  EXPECT_NEAR(t, 0.2, 2 * dt);
  EXPECT_EQ(a.Update(2, false, dt, 850, 0, 2, 0).state, acIdle) << "off the gas near idle the pedal goes down";

  a.Request(0);
  AutoResult r;
  for (int i = 0; i < 10 && !r.due; i++) r = a.Update(2, false, dt, 850, 0, 2, 0);
  ASSERT_TRUE(r.due);
  EXPECT_EQ(r.gear, 0);
  EXPECT_EQ(a.state, acNeutral);
  EXPECT_EQ(a.gearKnown, 0);
  // Once the simulator reports neutral it stays so; were it still in second, the clutch would
  // follow the gear it reports.
  EXPECT_EQ(a.Update(0, false, dt, 850, 0, 0, 0).state, acNeutral);
}
