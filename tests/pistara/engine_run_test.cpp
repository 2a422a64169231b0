// Crank, start, idle, rev and stop: the V8 on the engine stand, driven tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "engine_harness.h"

namespace pistara {
namespace {

using testing::Readings;
using testing::Stand;

constexpr double kIdleRpm = 750;
constexpr double kPi = 3.14159265358979323846;

TEST(EngineRun, CranksStartsIdlesRevsToTheLimiterAndStops) {
  Stand s(fixtures::bigBlockV8());
  ASSERT_NE(s.h, 0u);
  api::set_ignition(s.h, 1);
  api::set_starter(s.h, 1);
  api::set_throttle(s.h, 0.15);

  // Crank: above 550 RPM within 3 s; the driver lets go of the key and the throttle.
  double startedAt = -1;
  s.run(3.0, [&](double t, const Readings& r) {
    if (startedAt < 0 && r.rpm > 550) {
      startedAt = t;
      api::set_starter(s.h, 0);
      api::set_throttle(s.h, 0);
    }
  });
  ASSERT_GE(startedAt, 0) << "did not start";
  EXPECT_LT(startedAt, 3.0);
  api::set_starter(s.h, 0);
  api::set_throttle(s.h, 0);

  // Idle: settle, then two seconds in quarter-second means.
  s.run(2.5);
  std::vector<double> rpm, map;
  double sum = 0, mapSum = 0;
  int n = 0;
  s.run(2.5, [&](double, const Readings& r) {
    sum += r.rpm;
    mapSum += r.manifoldKPa;
    if (++n == 15) {
      rpm.push_back(sum / n);
      map.push_back(mapSum / n);
      sum = mapSum = 0;
      n = 0;
    }
  });
  double mean = std::accumulate(rpm.begin(), rpm.end(), 0.0) / double(rpm.size());
  double meanMap = std::accumulate(map.begin(), map.end(), 0.0) / double(map.size());
  auto [lo, hi] = std::minmax_element(rpm.begin(), rpm.end());
  RecordProperty("idle_rpm", int(mean));
  RecordProperty("idle_map_kpa", int(meanMap));
  EXPECT_NEAR(mean, kIdleRpm, 50);
  EXPECT_GE(meanMap, 30);
  EXPECT_LE(meanMap, 45);
  EXPECT_LT(*hi - *lo, 80) << "idle hunts between " << *lo << " and " << *hi;

  // Full throttle: up to the limiter, which holds it there.
  api::set_throttle(s.h, 1);
  double peak = 0, lowAtLimit = 1e9, highAtLimit = 0;
  const double floored = s.elapsed;
  s.run(3.0, [&](double t, const Readings& r) {
    peak = std::max(peak, r.rpm);
    if (t > floored + 2.0) {
      lowAtLimit = std::min(lowAtLimit, r.rpm);
      highAtLimit = std::max(highAtLimit, r.rpm);
    }
  });
  EXPECT_GT(peak, 5800);
  EXPECT_GT(lowAtLimit, 5300);
  EXPECT_LT(highAtLimit, 6150);
  EXPECT_GT(s.read().manifoldKPa, 90);

  // Ignition off: a smooth spin-down through 150 and 60 RPM to a stop. The crank itself never
  // speeds up; the reading, smoothed over 15 ms, may still be catching up with a limiter's
  // bounce when the key goes off.
  api::set_throttle(s.h, 0);
  api::set_ignition(s.h, 0);
  std::vector<double> down, crank;
  auto crankRpm = [&] { return s.in->engine.omega * 30 / kPi; };
  s.run(6.0, [&](double, const Readings& r) {
    down.push_back(r.rpm);
    crank.push_back(crankRpm());
  });
  down.push_back(s.read().rpm);
  crank.push_back(crankRpm());
  bool through150 = false, through60 = false;
  for (size_t i = 1; i < down.size(); ++i) {
    EXPECT_LE(crank[i], crank[i - 1] + 25) << "speeds up while spinning down at tick " << i;
    EXPECT_LT(down[i - 1] - down[i], 400) << "drops abruptly at tick " << i;
    through150 |= down[i] > 100 && down[i] < 200;
    through60 |= down[i] > 20 && down[i] < 100;
  }
  EXPECT_TRUE(through150);
  EXPECT_TRUE(through60);
  EXPECT_EQ(down.back(), 0);
}

// Cranking without a spark, or without fuel, never starts it.
TEST(EngineRun, DoesNotStartWithoutIgnitionOrFuel) {
  struct Case {
    const char* name;
    bool ignition;
    double fuelKgS;  // 0: no limit
  };
  for (const Case& c : {Case{"no ignition", false, 0}, Case{"no fuel", true, 1e-9}}) {
    SCOPED_TRACE(c.name);
    Stand s(fixtures::bigBlockV8());
    s.in->setFuelSupply(c.fuelKgS);
    api::set_ignition(s.h, c.ignition);
    api::set_starter(s.h, 1);
    api::set_throttle(s.h, 0.15);
    double peak = 0;
    s.run(3.0, [&](double, const Readings& r) { peak = std::max(peak, r.rpm); });
    EXPECT_GT(peak, 80) << "the starter should turn it";
    EXPECT_LT(peak, 450);
    api::set_starter(s.h, 0);
    s.run(2.0);
    EXPECT_EQ(s.read().rpm, 0);
  }
}

// The engine stays stable from the lowest simulation rate we run to the script's own.
TEST(EngineRun, RunsAtFourKilohertzAsAtTheScriptRate) {
  std::vector<double> result;
  for (int hz : {4000, 10000}) {
    Stand s(fixtures::bigBlockV8());
    api::set_simulation_frequency(s.h, hz);
    EXPECT_EQ(api::get_simulation_frequency(s.h), hz);
    api::set_ignition(s.h, 1);
    api::set_dyno(s.h, 1, 1, 3000);
    api::set_throttle(s.h, 1);
    s.run(1.0);
    Readings r = s.read();
    EXPECT_NEAR(r.rpm, 3000, 50);
    EXPECT_TRUE(std::isfinite(r.dynoTorqueNm));
    result.push_back(r.dynoTorqueNm);
  }
  EXPECT_NEAR(result[0], result[1], 0.05 * result[1]);
}

}  // namespace
}  // namespace pistara
