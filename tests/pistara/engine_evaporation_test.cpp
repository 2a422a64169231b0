// The fuel boiling off in an unboosted engine's intake: as far as the air holds its vapour it
// takes its heat of evaporation from the charge, so the charge is denser and more of it flows.
// Pump gas gains a little; methanol, with three times the heat per kilogram and three times the
// fuel per kilogram of air, gains several percent.
#include <gtest/gtest.h>

#include <cstdio>

#include "adders_harness.h"

namespace pistara {
namespace {

using namespace testing;

struct FuelCase {
  const char* name;
  double molarKg, heatingJkg, molecularAfr, lambda, latentJkg, chargeShare;
  double lowGain, highGain;  // the air the heat of evaporation adds at full throttle, a share
};

// The same engine on each fuel, fed as racers feed it: gasoline a little rich, methanol rich.
const FuelCase kFuels[] = {
    {"gasoline", 0.1, 43.4e6, 10.629, 0.88, 350e3, 0.3, 0.005, 0.035},
    {"methanol", 0.03204, 19.9e6, 1.497, 0.75, 1.1e6, 0.6, 0.04, 0.12},
};

EngineDescription onFuel(const FuelCase& f, bool evaporates) {
  EngineDescription d = fixtures::bigBlockV8();
  d.fuel.molecularMassKg = f.molarKg;
  d.fuel.energyDensityJkg = f.heatingJkg;
  d.fuel.molecularAfr = f.molecularAfr;
  d.fuel.latentHeatJkg = evaporates ? f.latentJkg : 0;
  d.fuel.chargeCoolingFraction = f.chargeShare;
  for (auto& in : d.intakes) in.molecularAfr = f.molecularAfr;
  d.engine.fuelEnrichment = 1 / f.lambda;
  return d;
}

struct Pull {
  double kW = 0, airKgS = 0, chargeC = 0, lambda = 0;
};

Pull pull(const EngineDescription& d, double rpm) {
  Stand s(d);
  if (!s.h) return {};
  auto r = holdFull(s, rpm, 1.0, 0.5);
  const auto& f = s.in->engine.fig;
  return {r.kW, f.airKgS, r.last[kChargeTempC], f.lambda};
}

TEST(EngineEvaporation, TheFuelBoilingOffInTheIntakeFillsAnUnboostedEngine) {
  if (kSanitized) GTEST_SKIP() << "a measurement of seconds of engine: it runs in the release build";
  const double rpm = 4500;
  Pull wet[2], dry[2];
  for (size_t i = 0; i < std::size(kFuels); ++i) {
    const FuelCase& f = kFuels[i];
    SCOPED_TRACE(f.name);
    wet[i] = pull(onFuel(f, true), rpm);
    dry[i] = pull(onFuel(f, false), rpm);
    ASSERT_GT(wet[i].kW, 0);
    ASSERT_GT(dry[i].kW, 0);
    const double airGain = wet[i].airKgS / dry[i].airKgS - 1, powerGain = wet[i].kW / dry[i].kW - 1;
    std::printf("%-8s at lambda %.2f, %.0f RPM: %.1f kW, %.4f kg/s of air, charge %.1f C; without its heat of "
                "evaporation %.1f kW, %.4f kg/s, %.1f C: air %+.1f %%, power %+.1f %%\n",
                f.name, wet[i].lambda, rpm, wet[i].kW, wet[i].airKgS, wet[i].chargeC, dry[i].kW, dry[i].airKgS,
                dry[i].chargeC, 100 * airGain, 100 * powerGain);
    EXPECT_NEAR(wet[i].lambda, f.lambda, 0.05);
    EXPECT_GT(airGain, f.lowGain);
    EXPECT_LT(airGain, f.highGain);
    // The power follows the air, and the heat the charge gave comes back in the flame rather
    // than being paid a second time.
    EXPECT_GT(powerGain, 0.7 * airGain);
    EXPECT_LT(powerGain, 1.5 * airGain + 0.01);
    EXPECT_LT(wet[i].chargeC, dry[i].chargeC - 1) << "the charge is cooled";
    EXPECT_GT(wet[i].chargeC, dry[i].chargeC - 45) << "the air holds only so much vapour";
  }
  // On the same engine methanol makes more of its gain than gasoline does.
  EXPECT_GT(wet[1].airKgS / dry[1].airKgS, wet[0].airKgS / dry[0].airKgS + 0.03);
  std::printf("methanol against gasoline: %+.1f %% power, %+.1f %% air\n", 100 * (wet[1].kW / wet[0].kW - 1),
              100 * (wet[1].airKgS / wet[0].airKgS - 1));
}

}  // namespace
}  // namespace pistara
