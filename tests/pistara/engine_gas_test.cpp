// The gas laws under the engine's flows: a runner or a primary passes its rated flow at its
// rated drop, whatever its length and the step it is worked at, and a primary's swings die
// by the wave they send down the collector pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/gas.h"
#include "engine_fixtures.h"

namespace pistara {
namespace {

using engine::kCarbRatedDropPa;
using engine::kRatedDensity;

// The pipe's mass flow after holding the drop long enough for its gas to settle.
double settledFlow(double dropPa, double rho, double loss, double areaOverLength, double h) {
  double q = 0;
  for (int i = 0; i < 200000; ++i) q = engine::pipeStep(q, dropPa, h * areaOverLength, loss, 1.0 / rho);
  return q;
}

TEST(EngineGas, APipePassesItsRatedFlowAtItsRatedDrop) {
  struct Case {
    double cfm, areaOverLengthM, stepS;
  };
  for (const Case& c : {Case{330, 0.02, 4e-6}, Case{150, 0.05, 12e-6}, Case{900, 0.01, 30e-6}, Case{60, 0.004, 2e-6}}) {
    SCOPED_TRACE(c.cfm);
    const double rated = c.cfm * fixtures::kCfm;
    const double loss = engine::pipeLoss(rated, kCarbRatedDropPa);
    EXPECT_NEAR(settledFlow(kCarbRatedDropPa, kRatedDensity, loss, c.areaOverLengthM, c.stepS),
                kRatedDensity * rated, 1e-3 * kRatedDensity * rated);
    // A quarter of the drop passes half the flow; thinner air passes less mass at the same drop.
    EXPECT_NEAR(settledFlow(kCarbRatedDropPa / 4, kRatedDensity, loss, c.areaOverLengthM, c.stepS),
                0.5 * kRatedDensity * rated, 1e-3 * kRatedDensity * rated);
    EXPECT_NEAR(settledFlow(kCarbRatedDropPa, kRatedDensity / 2, loss, c.areaOverLengthM, c.stepS),
                kRatedDensity * rated / std::sqrt(2.0), 1e-3 * kRatedDensity * rated);
  }
}

// A steady flow sends no wave down the collector: with its slow mean caught up, a primary
// passes its rated flow at its rated drop, whatever the collector pipe's wave resistance.
TEST(EngineGas, TheCollectorsWaveResistanceTakesNothingFromASteadyFlow) {
  struct Case {
    double cfm, areaOverLengthM, stepS, waveOhm;  // waveOhm: c over the collector's area, 1/(m s)
  };
  for (const Case& c : {Case{318, 0.0009, 12e-6, 1.2e5}, Case{424, 0.003, 12e-6, 2.7e5}, Case{150, 0.002, 30e-6, 5e4}}) {
    SCOPED_TRACE(c.cfm);
    const double rated = c.cfm * fixtures::kCfm;
    const double loss = engine::pipeLoss(rated, kCarbRatedDropPa);
    double q = 0, mean = 0;
    for (int i = 0; i < 400000; ++i) {
      q = engine::wavePipeStep(q, kCarbRatedDropPa, c.stepS * c.areaOverLengthM, loss, 1.0 / kRatedDensity, c.waveOhm,
                               mean);
      mean += (q - mean) * std::min(1.0, c.stepS * 80.0);
    }
    EXPECT_NEAR(q, kRatedDensity * rated, 1e-3 * kRatedDensity * rated);
  }
}

// A primary's gas column ringing against the gas at its closed valve, a small swing about no
// mean flow: the rated loss, quadratic, hardly touches it, while the collector pipe carries the
// swing away as a damped column does, its amplitude falling by exp(-zeta omega t) with
// zeta = z / 2 sqrt(C / inertance), C = V / c^2 the gas's give at the valve.
TEST(EngineGas, APrimarysRingingDiesByTheWaveItSendsDownTheCollector) {
  const double c = 550, rho = 0.45, lengthM = 1.15, areaM2 = 1.0e-3, volumeM3 = 1.27e-3;
  const double inertance = lengthM / areaM2, give = volumeM3 / (c * c);
  const double omega = 1.0 / std::sqrt(inertance * give);
  const double loss = engine::pipeLoss(318 * fixtures::kCfm, kCarbRatedDropPa);
  const double h = 2e-6;
  struct Case {
    double collectorM2;  // 0: no collector pipe, the column against a plain volume
  };
  for (const Case& k : {Case{0}, Case{4.56e-3}, Case{2.03e-3}}) {
    SCOPED_TRACE(k.collectorM2);
    const double z = k.collectorM2 > 0 ? c / k.collectorM2 : 0.0;
    // Swing peaks of the pressure at the valve over the first two periods.
    double p = 2000, q = 0, first = 0, later = 0;
    const int period = int(std::lround(2 * M_PI / omega / h));
    for (int i = 0; i < 3 * period; ++i) {
      q = engine::wavePipeStep(q, p, h / inertance, loss, 1.0 / rho, z, 0.0);
      p -= q * h / give;
      if (i < period) first = std::max(first, std::abs(p));
      if (i >= 2 * period) later = std::max(later, std::abs(p));
    }
    const double zeta = 0.5 * z * std::sqrt(give / inertance);
    const double expected = std::exp(-zeta * omega * 2 * (2 * M_PI / omega));
    if (z == 0) {
      EXPECT_GT(later / first, 0.95) << "the quadratic loss alone should barely damp a small swing";
    } else {
      EXPECT_NEAR(later / first, expected, 0.05) << "zeta " << zeta;
    }
  }
}

// The built engine takes each runner's and primary's loss from the flow the description rates
// it at, so the law above is the one its gas meets.
TEST(EngineGas, RunnersAndPrimariesAreBuiltFromTheirRatedFlows) {
  EngineDescription d = fixtures::bigBlockV8();
  d.intakes.front().runnerFlowM3s = 280 * fixtures::kCfm;
  d.exhausts.front().primaryFlowM3s = 210 * fixtures::kCfm;
  auto g = engine::Engine::build(d, 1);
  ASSERT_TRUE(g.has_value()) << g.error();
  for (int i = 0; i < g->cylinders; ++i) {
    const double runner = d.intakes[size_t(g->cylIntake[size_t(i)])].runnerFlowM3s;
    const double primary = d.exhausts[size_t(g->cylExhaust[size_t(i)])].primaryFlowM3s;
    EXPECT_NEAR(settledFlow(kCarbRatedDropPa, kRatedDensity, g->runnerLoss[size_t(i)], g->runnerInertance[size_t(i)], 1e-5),
                kRatedDensity * runner, 1e-3 * kRatedDensity * runner);
    EXPECT_NEAR(settledFlow(kCarbRatedDropPa, kRatedDensity, g->primLoss[size_t(i)], g->primInertance[size_t(i)], 1e-5),
                kRatedDensity * primary, 1e-3 * kRatedDensity * primary);
  }
}

}  // namespace
}  // namespace pistara
