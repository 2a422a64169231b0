// What the scripts say about the burn and the mixture takes effect: the fuel's turbulent flame
// curve and a second plug set the burn's length, and a manifold that shares its fuel unevenly
// gives each cylinder its own mixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine_harness.h"

namespace pistara {
namespace {

using namespace fixtures;

EngineDescription steadyV8() {
  V8Options o;
  o.randomness = 0;  // every cycle alike: one burn speaks for all
  return bigBlockV8(o);
}

Instance& held(std::unique_ptr<Instance>& in, const EngineDescription& d, double rpm, double throttle = 1) {
  in = std::move(*Instance::create(d, 1));
  in->setIgnition(true);
  in->setThrottle(throttle);
  in->setDyno(true, true, rpm);
  for (int i = 0; i < 45; ++i) in->update(1.0 / 60);
  return *in;
}

// Crank degrees cylinder 1's last burn took.
double burnDeg(const EngineDescription& d, double rpm) {
  std::unique_ptr<Instance> in;
  return held(in, d, rpm).engine.burnDuration[0] / kDeg;
}

TEST(EngineBurn, TheFuelsFlameCurveAndTwoPlugsSetTheBurnsLength) {
  // The curves as x, y samples: the charge's turbulence over the laminar flame speed (the mean
  // piston speed in m/s) against turbulent over laminar flame speed.
  auto curve = [](std::function<double(double)> y) {
    Fuel f;
    for (double x = 0; x <= 40; x += 1) {
      f.turbulenceX.push_back(x);
      f.flameSpeedRatio.push_back(y(x));
    }
    return f;
  };
  auto own = [](double x) { return 1 + 1.6 * std::pow(x, 0.84); };
  struct Case {
    const char* what;
    std::function<void(EngineDescription&)> change;
    double low, high;  // the burn against the plain engine's at 2,500 and at 5,500 RPM
  };
  const Case cases[] = {
      {"the simulator's own curve written out", [&](EngineDescription& d) { d.fuel = curve(own); }, 1.0, 1.0},
      {"a flame twice as fast", [&](EngineDescription& d) { d.fuel = curve([&](double x) { return 2 * own(x); }); },
       0.5, 0.5},
      // A flame that stops speeding up with the charge's motion: the burn grows at speed.
      {"a flame the turbulence does not speed", [&](EngineDescription& d) { d.fuel = curve([&](double) { return own(8); }); },
       own(8.47) / own(8), own(18.6) / own(8)},
      {"two plugs", [](EngineDescription& d) { d.engine.plugsPerCylinder = 2; }, 0.8, 0.8},
  };
  const double plainLow = burnDeg(steadyV8(), 2500), plainHigh = burnDeg(steadyV8(), 5500);
  ASSERT_GT(plainHigh, plainLow) << "the plain burn takes more crank degrees at speed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineDescription d = steadyV8();
    c.change(d);
    d.fuel.burningEfficiencyRandomness = 0;
    EXPECT_NEAR(burnDeg(d, 2500) / plainLow, c.low, 0.03 * c.low);
    EXPECT_NEAR(burnDeg(d, 5500) / plainHigh, c.high, 0.03 * c.high);
  }
}

// Each cylinder's trapped mixture, as lambda, read late in its compression stroke.
std::vector<double> trappedLambdas(const EngineDescription& d) {
  std::unique_ptr<Instance> in;
  engine::Engine& e = held(in, d, 3000).engine;
  std::vector<double> sum(size_t(e.cylinders), 0.0), count(size_t(e.cylinders), 0.0);
  for (int s = 0; s < 600; ++s) {
    e.step(1e-4, in->controls);
    for (int i = 0; i < e.cylinders; ++i) {
      double phi = std::fmod(e.theta - e.fireAngle[size_t(i)] + 8 * kPi, 4 * kPi);
      if (phi < 4 * kPi - 60 * kDeg || phi > 4 * kPi - 45 * kDeg) continue;
      size_t k = size_t(e.cyl0 + i);
      sum[size_t(i)] += (e.m[k] - e.mb[k]) * e.stoichFuelPerAir / e.mf[k];
      count[size_t(i)] += 1;
    }
  }
  for (size_t i = 0; i < sum.size(); ++i) sum[i] /= std::max(1.0, count[i]);
  return sum;
}

TEST(EngineBurn, AnUnevenManifoldGivesEachCylinderItsOwnMixture) {
  EngineDescription even = steadyV8(), uneven = steadyV8();
  uneven.engine.cylinderFuelSpread = 0.15;
  auto a = trappedLambdas(even), b = trappedLambdas(uneven);
  auto [aLo, aHi] = std::minmax_element(a.begin(), a.end());
  auto [bLo, bHi] = std::minmax_element(b.begin(), b.end());
  EXPECT_LT(*aHi / *aLo, 1.04) << "an even manifold feeds them alike";
  EXPECT_GT(*bHi / *bLo, 1.12) << "an uneven one does not";
  double meanA = 0, meanB = 0;
  for (size_t i = 0; i < a.size(); ++i) meanA += 1 / a[i], meanB += 1 / b[i];
  EXPECT_NEAR(meanB, meanA, 0.02 * meanA) << "the fuel overall is what the carburettor metered";
}

TEST(EngineBurn, ALinkageGammaAboveOneOpensLessAtPartPedal) {
  EngineDescription direct = steadyV8(), progressive = steadyV8();
  progressive.throttle.gamma = 2;
  std::unique_ptr<Instance> a, b;
  const double airDirect = held(a, direct, 2500, 0.3).engine.fig.airKgS;
  const double airProgressive = held(b, progressive, 2500, 0.3).engine.fig.airKgS;
  EXPECT_LT(airProgressive, 0.8 * airDirect);
}

// A burn that releases half the fuel's heat gets through half the charge: the exhaust then
// carries the other half unburnt, air and fuel as the carburettor mixed them, instead of being
// all burnt gas.
TEST(EngineBurn, APartialBurnLeavesTheRestOfTheChargeUnburnt) {
  struct Exhaust {
    double burntShare = 0, fuelPerAir = 0, metered = 0;
  };
  auto exhaustOf = [](double writtenEfficiency) {
    EngineDescription d = steadyV8();
    d.fuel.maxBurningEfficiency = writtenEfficiency;
    std::unique_ptr<Instance> in;
    const engine::Engine& g = held(in, d, 2500).engine;
    double mass = 0, burnt = 0, fuel = 0;
    for (int k = g.prim0; k < g.sys0; ++k) mass += g.m[size_t(k)], burnt += g.mb[size_t(k)], fuel += g.mf[size_t(k)];
    return Exhaust{burnt / mass, fuel / std::max(1e-12, mass - burnt), g.meteredFuelPerAir};
  };
  const Exhaust healthy = exhaustOf(0.8), half = exhaustOf(0.4);  // 98 % and 49 % of the heat
  EXPECT_GT(healthy.burntShare, 0.9);
  EXPECT_NEAR(half.burntShare, healthy.burntShare * 0.49 / 0.98, 0.06) << "a half burn is half burnt gas";
  EXPECT_NEAR(half.fuelPerAir, half.metered, 0.25 * half.metered) << "what did not burn is the mixture it was";
}

// Cycle to cycle the flame kernel grows faster or slower, so the burns come earlier or later;
// how long a burn takes is the charge's own. Read on cylinder 1 at part throttle, where the
// charge carries burnt gas, once per sixtieth of a second.
TEST(EngineBurn, TheCycleScatterMovesWhenTheBurnComesNotHowLongItTakes) {
  struct Scatter {
    double length = 0, peak = 0;  // each one's standard deviation over its mean
  };
  auto scatterOf = [](double randomness) {
    V8Options o;
    o.randomness = randomness;
    std::unique_ptr<Instance> in;
    const engine::Engine& g = held(in, bigBlockV8(o), 2500, 0.3).engine;
    std::vector<double> lengths, peaks;
    for (int i = 0; i < 180; ++i) {
      in->update(1.0 / 60);
      lengths.push_back(g.burnDuration[0]);
      peaks.push_back(g.cyclePeakPa[0]);
    }
    auto spread = [](const std::vector<double>& v) {
      double mean = 0, squares = 0;
      for (double x : v) mean += x / double(v.size()), squares += x * x / double(v.size());
      return std::sqrt(std::max(0.0, squares - mean * mean)) / mean;
    };
    return Scatter{spread(lengths), spread(peaks)};
  };
  const Scatter steady = scatterOf(0), rough = scatterOf(1);
  std::printf("burn length spread %.4f / %.4f, peak pressure spread %.4f / %.4f\n", steady.length, rough.length,
              steady.peak, rough.peak);
  EXPECT_LT(rough.length, 0.01) << "the scatter does not stretch the burn";
  EXPECT_LT(steady.peak, 0.001);
  EXPECT_GT(rough.peak, 0.01) << "the cycles still differ";
}

}  // namespace
}  // namespace pistara
