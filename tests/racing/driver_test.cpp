#include "racing/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using racing::Dice;
using racing::LiftHabit;
using racing::ManualShift;
using racing::SpinLift;

namespace {

constexpr double kDt = 1.0 / 60;

struct Spread {
  double mean = 0, sd = 0;
};
Spread spreadOf(const std::vector<double>& v) {
  Spread s;
  for (double x : v) s.mean += x;
  s.mean /= double(v.size());
  for (double x : v) s.sd += (x - s.mean) * (x - s.mean);
  s.sd = std::sqrt(s.sd / double(v.size() - 1));
  return s;
}

TEST(Driver, SameSeedSameChoicesOtherSeedOthers) {
  Dice a(42), b(42), c(43);
  std::vector<double> ra, rb, rc;
  for (int i = 0; i < 20; ++i) {
    ra.push_back(racing::DrawReaction(a, 0.2, 0.08));
    rb.push_back(racing::DrawReaction(b, 0.2, 0.08));
    rc.push_back(racing::DrawReaction(c, 0.2, 0.08));
  }
  EXPECT_EQ(ra, rb);
  EXPECT_NE(ra, rc);
}

TEST(Driver, ReactionsSpreadBySkill) {
  struct Case {
    double mean, sd;
  };
  // rookie, club racer, pro; one start in twenty late by 0.05-0.15 s adds 0.005 s to the mean
  // and widens the spread by about sqrt(0.05 * 0.1^2 + ...) ~ 0.024 s.
  for (Case c : {Case{0.2, 0.08}, Case{0.09, 0.045}, Case{0.04, 0.02}}) {
    Dice d(7);
    std::vector<double> v;
    for (int i = 0; i < 20000; ++i) v.push_back(racing::DrawReaction(d, c.mean, c.sd));
    const Spread s = spreadOf(v);
    const double lateVar = 0.05 * (0.1 * 0.1 + 0.1 * 0.1 / 12) - 0.005 * 0.005;
    EXPECT_NEAR(s.mean, c.mean + 0.005, 0.003) << c.mean;
    EXPECT_NEAR(s.sd, std::sqrt(c.sd * c.sd + lateVar), 0.004) << c.mean;
  }
}

TEST(Driver, OneStartInTwentyIsLateByFiftyToOneFiftyMs) {
  Dice d(11);
  int late = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double extra = racing::DrawReaction(d, 0.1, 0) - 0.1;
    if (extra == 0) continue;
    ++late;
    EXPECT_GE(extra, 0.05 - 1e-12);
    EXPECT_LT(extra, 0.15);
  }
  EXPECT_NEAR(double(late) / n, 0.05, 0.006);
}

TEST(Driver, ReleaseEarlyByTheLearnedLag) {
  EXPECT_DOUBLE_EQ(racing::ReleaseTime(100, 0.2, 0), 100.08);
  EXPECT_DOUBLE_EQ(racing::ReleaseTime(100, 0.2, 0.3), 99.9);
  struct Case {
    double lag, measured, want;
  };
  for (Case c : {Case{0, 0.3, 0.3}, Case{0.3, 0.2, 0.26}, Case{0.3, 0.6, 0.3}, Case{0.3, 0.02, 0.3},
                 Case{0, 0.01, 0}, Case{0.2, 0.59, 0.356}})
    EXPECT_NEAR(racing::LearnLag(c.lag, c.measured), c.want, 1e-12) << c.lag << " " << c.measured;
}

// Runs a spin pattern ('s' spinning, '.' gripping, 'x' spinning below the speed that counts) and
// answers the throttle of each tick.
std::vector<double> drive(SpinLift& sl, const std::string& pattern, const LiftHabit& h, Dice& d) {
  std::vector<double> out;
  for (char c : pattern) out.push_back(sl.Tick(c != '.', c == 's', kDt, h, d));
  return out;
}

TEST(Driver, ProLiftsForItsTimeAndRookieLiftsShut) {
  struct Case {
    LiftHabit habit;
    int liftTicks;  // ceil(liftFor * 60)
  };
  for (Case c : {Case{{0.6, 0.22, 0}, 14}, Case{{0, 0.8, 0}, 48}, Case{{0.35, 0.45, 0}, 27}}) {
    Dice d(1);
    SpinLift sl;
    // A short spin: the lift runs its full time even after the tyres hook up.
    const auto thr = drive(sl, std::string(5, 's') + std::string(80, '.'), c.habit, d);
    for (int i = 0; i < 85; ++i) EXPECT_EQ(thr[size_t(i)], i < c.liftTicks ? c.habit.lift : 1) << i;
    EXPECT_EQ(sl.spinsSeen, 1);
  }
}

TEST(Driver, LongSpinLiftsAgainWithoutANewSpell) {
  Dice d(1);
  SpinLift sl;
  const LiftHabit pro{0.6, 0.22, 0};
  const auto thr = drive(sl, std::string(40, 's') + std::string(30, '.') + std::string(3, 's'), pro, d);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(thr[size_t(i)], 0.6) << i;
  EXPECT_EQ(sl.spinsSeen, 2);
}

TEST(Driver, SpinBelowWalkingPaceCallsForNoDecision) {
  Dice d(1);
  SpinLift sl;
  const auto thr = drive(sl, "xxxxxxxxxx", {0.6, 0.22, 0}, d);
  for (double t : thr) EXPECT_EQ(t, 1);
  EXPECT_EQ(sl.spinsSeen, 0);
}

TEST(Driver, StayingInHoldsForTheWholeSpell) {
  // With a chance of one half per spell, about half of all one-second spells are driven flat out;
  // a driver who drew again every tick would almost never keep it up for sixty ticks.
  const LiftHabit rookie{0, 0.8, 0.5};
  Dice d(2024);
  int flat = 0;
  const int spells = 400;
  SpinLift sl;
  for (int k = 0; k < spells; ++k) {
    const auto thr = drive(sl, std::string(60, 's'), rookie, d);
    bool allFull = true;
    for (double t : thr) allFull = allFull && t == 1;
    const bool allShut = std::all_of(thr.begin(), thr.end(), [](double t) { return t == 0; });
    EXPECT_TRUE(allFull || allShut) << "spell " << k << " mixed its decision";
    flat += allFull;
    drive(sl, std::string(60, '.'), rookie, d);  // grip again, and the lift runs out
  }
  EXPECT_EQ(sl.spinsSeen, spells);
  EXPECT_NEAR(double(flat) / spells, 0.5, 0.08);
}

TEST(Driver, StayInEndsWhenTheTyresHookUp) {
  Dice d(3);
  SpinLift sl;
  const LiftHabit always{0, 0.8, 1};
  drive(sl, "sss", always, d);
  EXPECT_EQ(sl.liftLeft, -1);
  drive(sl, ".", always, d);
  EXPECT_EQ(sl.liftLeft, 0);
  EXPECT_FALSE(sl.inSpell);
}

struct ShiftRun {
  std::vector<double> thr;
  std::vector<int> requests;
  double clutch = 1;
};

// Drives the shift logic with a gearbox that takes `engageTicks` to report the new gear.
ShiftRun runShift(ManualShift::In in, int ticks, double shiftTime, int engageTicks) {
  ManualShift ms;
  ShiftRun out;
  int pending = -1, wait = 0;
  for (int i = 0; i < ticks; ++i) {
    std::optional<int> req;
    out.thr.push_back(ms.Tick(in, kDt, shiftTime, 1.0, out.clutch, req));
    if (req) {
      out.requests.push_back(*req);
      pending = *req, wait = engageTicks;
      in.gear = -1, in.shifting = true, in.rpm = 0;
    }
    if (pending >= 0 && --wait <= 0) in.gear = pending, in.shifting = false, pending = -1;
  }
  return out;
}

TEST(Driver, ManualShiftPoints) {
  const std::vector<double> points{6000, 6200, 0};
  struct Case {
    const char* what;
    int gear, gears;
    double rpm, clutch;
    bool shortOfFinish;
    std::vector<double> shiftRPM;
    bool shifts;
  };
  const Case cases[] = {
      {"at its point", 0, 4, 6000, 1, true, points, true},
      {"below its point", 0, 4, 5999, 1, true, points, false},
      {"point 0: 95 % of redline", 2, 4, 6650, 1, true, points, true},
      {"point 0: under 95 %", 2, 4, 6640, 1, true, points, false},
      {"no points at all", 1, 6, 6650, 1, true, {}, true},
      {"top gear never", 3, 4, 9000, 1, true, points, false},
      {"neutral never", -1, 4, 9000, 1, true, points, false},
      {"clutch still slipping", 0, 4, 6500, 0.99, true, points, false},
      {"past the finish", 0, 4, 6500, 1, false, points, false},
  };
  for (const Case& c : cases) {
    ManualShift ms;
    ManualShift::In in{c.gear, c.gears, false, c.rpm, 7000, c.shortOfFinish, c.shiftRPM};
    double clutch = c.clutch;
    std::optional<int> req;
    const double thr = ms.Tick(in, kDt, 0.3, 1.0, clutch, req);
    EXPECT_EQ(req.has_value(), c.shifts) << c.what;
    EXPECT_EQ(thr, 1.0) << c.what;
    if (c.shifts) {
      EXPECT_EQ(*req, c.gear + 1) << c.what;
      EXPECT_EQ(clutch, 0) << c.what;
    }
  }
}

TEST(Driver, ShiftTakesItsTimeBySkill) {
  // Off the throttle at least 0.6 of the shift time (longer when the gearbox is slow to engage),
  // then the clutch comes out over 0.4 of it with the throttle following the clutch.
  struct Case {
    double shiftTime;
    int engageTicks, offTicks;
  };
  for (Case c : {Case{0.45, 2, 17}, Case{0.16, 2, 6}, Case{0.16, 20, 20}}) {
    ManualShift::In in{0, 4, false, 6700, 7000, true, {}};
    const ShiftRun r = runShift(in, 120, c.shiftTime, c.engageTicks);
    ASSERT_EQ(r.requests, std::vector<int>{1}) << c.shiftTime;
    int off = 0;
    size_t i = 0;
    while (i < r.thr.size() && r.thr[i] == 1) ++i;
    while (i < r.thr.size() && r.thr[i] == 0) ++off, ++i;
    EXPECT_EQ(off, c.offTicks) << c.shiftTime << " " << c.engageTicks;
    int ramp = 0;
    double prev = 0;
    while (i < r.thr.size() && r.thr[i] < 1) {
      EXPECT_GT(r.thr[i], prev);
      prev = r.thr[i], ++ramp, ++i;
    }
    EXPECT_EQ(ramp, int(std::ceil(0.4 * c.shiftTime * 60 - 1e-9)) - 1) << c.shiftTime;
    EXPECT_EQ(r.clutch, 1);
  }
}

}  // namespace
