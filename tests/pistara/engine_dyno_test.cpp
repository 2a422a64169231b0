// The dyno: a full-throttle sweep, the figures at the torque peak, how the build moves the
// power, and the hold mode following a moving target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/gas.h"
#include "engine_harness.h"

namespace pistara {
namespace {

using testing::Readings;
using testing::Stand;

constexpr double kPi = 3.14159265358979323846;

struct Point {
  double rpm, torqueNm, airKgS;
};

// Full throttle, held at 1,500 RPM to settle, then let go against the absorber's inertia.
std::vector<Point> sweep(const EngineDescription& d) {
  Stand s(d);
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, 1);
  api::set_dyno(s.h, 1, 1, 1500);
  s.run(0.6);
  api::set_dyno(s.h, 1, 0, 0);
  std::vector<Point> points;
  for (int i = 0; i < 60 * 12 && s.read().rpm < 5700; ++i) {
    s.run(1.0 / 60);
    Readings r = s.read();
    points.push_back({r.rpm, r.dynoTorqueNm, s.in->engine.fig.airKgS});
  }
  return points;
}

TEST(EngineDyno, SweepPeaksTorqueBelowPowerWithHealthyFilling) {
  // On pump gas, as the real engines the healthy figures come from: its evaporation cools the
  // charge that the warm ports heat.
  EngineDescription d = fixtures::bigBlockV8();
  d.fuel.latentHeatJkg = 350e3;
  d.fuel.chargeCoolingFraction = 0.3;
  auto points = sweep(d);
  ASSERT_GT(points.size(), 20u);
  ASSERT_GT(points.back().rpm, 5500) << "the sweep did not reach the top";
  auto torquePeak = *std::max_element(points.begin(), points.end(),
                                      [](auto& a, auto& b) { return a.torqueNm < b.torqueNm; });
  auto powerPeak = *std::max_element(points.begin(), points.end(), [](auto& a, auto& b) {
    return a.torqueNm * a.rpm < b.torqueNm * b.rpm;
  });
  EXPECT_LT(torquePeak.rpm + 500, powerPeak.rpm);

  Stand s(d);
  const double vd = s.in->engine.displacementM3;
  EXPECT_NEAR(s.read().litres, 7.44, 0.02);
  double ve = torquePeak.airKgS / (engine::kAirDensity * vd * torquePeak.rpm / 120.0);
  double bmepBar = 4 * kPi * torquePeak.torqueNm / vd / 1e5;
  RecordProperty("torque_peak_rpm", int(torquePeak.rpm));
  RecordProperty("power_peak_rpm", int(powerPeak.rpm));
  RecordProperty("ve_percent", int(ve * 100));
  RecordProperty("bmep_decibar", int(bmepBar * 10));
  EXPECT_GE(ve, 0.85);
  EXPECT_LE(ve, 1.00);
  EXPECT_GE(bmepBar, 11.0);
  EXPECT_LE(bmepBar, 13.0);
}

// Peak power from holds around the power peak: steadier than a sweep for small differences.
double peakPowerKw(const EngineDescription& d) {
  Stand s(d);
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, 1);
  double best = 0;
  for (double rpm : {4000.0, 4500.0, 5000.0}) {
    api::set_dyno(s.h, 1, 1, rpm);
    s.run(0.35);
    double sum = 0;
    int n = 0;
    s.run(0.25, [&](double, const Readings& r) {
      sum += r.dynoTorqueNm;
      ++n;
    });
    best = std::max(best, sum / n * rpm * 2 * kPi / 60 / 1000);
  }
  return best;
}

TEST(EngineDyno, BoreCompressionAndTimingMovePowerTheRightWay) {
  const double base = peakPowerKw(fixtures::bigBlockV8());
  RecordProperty("base_peak_kw", int(base));
  fixtures::V8Options bigBore;
  bigBore.boreIn = 4.375;
  EXPECT_GT(peakPowerKw(fixtures::bigBlockV8(bigBore)), base * 1.02);
  fixtures::V8Options squeeze;
  squeeze.chamberCc = 88;  // about 11:1
  EXPECT_GT(peakPowerKw(fixtures::bigBlockV8(squeeze)), base * 1.01);
  // Timing: power rises as the spark comes up to where the curve puts it.
  double previous = 0;
  for (double shift : {-16.0, -8.0, 0.0}) {
    fixtures::V8Options o;
    o.timingShiftDeg = shift;
    double kw = peakPowerKw(fixtures::bigBlockV8(o));
    EXPECT_GT(kw, previous) << "timing shifted " << shift << " degrees";
    previous = kw;
  }
}

// The room left above the piston at the top: a piston that stands proud of the deck reaches into
// the chamber and a dome fills part of it, so both raise the compression, and the power with it.
TEST(EngineDyno, APistonAboveTheDeckAndItsDomeTakeRoomFromTheChamber) {
  const double area = kPi / 4 * std::pow(4.25 * fixtures::kInch, 2);
  const double deck = 9.8 * fixtures::kInch, pinHeight = (6.135 + 2.0) * fixtures::kInch;
  struct row {
    double compressionHeightIn, domeCc;
  };
  for (const row& r : {row{1.645, 0}, row{1.745, 0}, row{1.645, 10}, row{1.645, -12}, row{1.745, 8}}) {
    fixtures::V8Options o;
    o.compressionHeightIn = r.compressionHeightIn;
    o.domeCc = r.domeCc;
    Stand s(fixtures::bigBlockV8(o));
    ASSERT_NE(s.in, nullptr);
    const double want = o.chamberCc * fixtures::kCc + area * (deck - pinHeight - r.compressionHeightIn * fixtures::kInch) -
                        r.domeCc * fixtures::kCc;
    for (double v : s.in->engine.clearance)
      EXPECT_NEAR(v, want, 1e-9) << r.compressionHeightIn << " in, dome " << r.domeCc << " cc";
  }
  fixtures::V8Options proud;
  proud.compressionHeightIn = 1.745;  // 0.08 in above the deck: about 11.4 to 1 from 9.5
  EXPECT_GT(peakPowerKw(fixtures::bigBlockV8(proud)), peakPowerKw(fixtures::bigBlockV8()) * 1.01);
}

TEST(EngineDyno, HoldFollowsATargetMovingAThousandRpmASecond) {
  Stand s(fixtures::bigBlockV8());
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, 1);
  api::set_dyno(s.h, 1, 1, 2000);
  s.run(0.5);
  EXPECT_NEAR(s.read().rpm, 2000, 50);
  EXPECT_GT(s.read().dynoTorqueNm, 300);
  double target = 2000, worst = 0;
  for (int i = 0; i < 180; ++i) {  // three seconds up to 5,000
    target += 1000.0 / 60;
    api::set_dyno(s.h, 1, 1, target);
    api::update(s.h, 1.0 / 60);
    worst = std::max(worst, std::abs(s.read().rpm - target));
  }
  RecordProperty("worst_error_rpm", int(worst));
  EXPECT_LT(worst, 50);
  EXPECT_EQ(s.read().dyno, 1);
}

}  // namespace
}  // namespace pistara
