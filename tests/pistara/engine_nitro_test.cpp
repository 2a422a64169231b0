// A fuel that carries its own oxygen: of a rich nitromethane charge, a share of the fuel the air
// cannot burn decomposes in the flame, giving heat of its own, and its products are more gas
// than the fuel was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "script/load.h"

namespace pistara {
namespace {

using testing::Readings;
using testing::Stand;

const std::string kScripts = std::string(VANTORY_FIXTURES) + "/scripts";

EngineDescription nitroFour(double randomness = -1) {
  auto d = loadEngine(kScripts + "/engines/nitro_four.mr", {kScripts + "/lib", kScripts + "/engines"});
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
  if (!d) return {};
  if (randomness >= 0) d->fuel.burningEfficiencyRandomness = randomness;
  return *d;
}

struct Held {
  double torqueNm = 0, lambda = 0;
};

// Full throttle held at 3,500 RPM, fed 1/lambda times what the air burns: the brake torque over
// the last half second and the trapped mixture.
Held fullThrottle(const EngineDescription& d, double lambda, const std::function<void(Stand&)>& after = {}) {
  Stand s(d);
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, 1);
  api::ext_set_fuel_enrichment(s.h, 1 / lambda);
  api::set_dyno(s.h, 1, 1, 3500);
  s.run(1.0);
  double sum = 0;
  int n = 0;
  s.run(0.5, [&](double, const Readings& r) {
    sum += r.dynoTorqueNm;
    ++n;
  });
  if (after) after(s);
  return {sum / n, s.in->engine.fig.lambda};
}

// Nitromethane as the vocabulary has it.
constexpr double kHeatingJkg = 11.3e6, kDecompositionJkg = 4.5e6, kShare = 0.1, kMolarKg = 0.06104;
// The engine's gas at constant pressure, per mole: gamma R / (gamma - 1).
constexpr double kCpMolar = 1.33 * 8.314 / 0.33;

TEST(EngineNitro, FuelPastWhatTheAirBurnsDecomposesAndGivesTorque) {
  struct Case {
    double lambda;
    bool rich;
  };
  for (Case c : {Case{1.1, false}, Case{0.6, true}, Case{0.4, true}}) {
    SCOPED_TRACE(c.lambda);
    EngineDescription d = nitroFour();
    const Held with = fullThrottle(d, c.lambda);
    d.fuel.decompositionFraction = 0;
    const Held without = fullThrottle(d, c.lambda);
    // A charge can carry more fuel than air: fed 2.5 times, it is as rich as it was fed.
    EXPECT_NEAR(with.lambda, c.lambda, 0.03);
    if (!c.rich) {
      EXPECT_EQ(with.torqueNm, without.torqueNm) << "all the fuel burns with air: nothing is left to decompose";
      continue;
    }
    // The torque gained is about the heat the decomposing share adds to what the air burns.
    const double heatGain = kShare * (1 / with.lambda - 1) * kDecompositionJkg / kHeatingJkg;
    const double gain = with.torqueNm / without.torqueNm - 1;
    EXPECT_GT(gain, 0.7 * heatGain) << with.torqueNm << " against " << without.torqueNm;
    EXPECT_LT(gain, 1.4 * heatGain) << with.torqueNm << " against " << without.torqueNm;
  }
}

// Heat each burn releases per kg of the fuel that decomposes, from cylinder 1's last burn: the
// air burns the chemically correct fuel for what it holds, the rest of the fuel burnt decomposed.
double heatPerKgDecomposed(const EngineDescription& d) {
  double perKg = 0;
  fullThrottle(d, 0.5, [&](Stand& s) {
    const engine::Engine& g = s.in->engine;
    const double withAir = g.burnMass[0] * g.stoichFuelPerAir;
    perKg = (g.burnHeat[0] - withAir * g.heatingValue) / (g.burnFuel[0] - withAir);
  });
  return perKg;
}

TEST(EngineNitro, TheHeatPerKgDecomposedFollowsItsEnergyAndItsProductsMoles) {
  struct Case {
    double energyJkg, molesPerMole;
  };
  for (Case c : {Case{1.5e6, 2.5}, Case{4.5e6, 2.5}, Case{9e6, 2.5}, Case{4.5e6, 1}, Case{4.5e6, 6}}) {
    SCOPED_TRACE(::testing::Message() << c.energyJkg << " J/kg, " << c.molesPerMole << " mol/mol");
    EngineDescription d = nitroFour(0);
    // The decomposition's own heat, without the heat of evaporation the flame gives back.
    d.fuel.latentHeatJkg = 0;
    d.fuel.decompositionEnergyJkg = c.energyJkg;
    d.fuel.decompositionProductRatio = c.molesPerMole;
    // The heat of decomposition, and the products' enthalpy at the 25 C the heat is quoted at.
    const double expected = c.energyJkg + c.molesPerMole / kMolarKg * kCpMolar * 298.15;
    EXPECT_NEAR(heatPerKgDecomposed(d), expected, 0.002 * expected);
  }
}

TEST(EngineNitro, MoreMolesOfBurntGasGiveMoreTorque) {
  double previous = 0;
  for (double ratio : {1.0, 1.1, 1.2, 1.4}) {
    SCOPED_TRACE(ratio);
    EngineDescription d = nitroFour(0);
    d.fuel.productRatio = ratio;
    const double torque = fullThrottle(d, 1).torqueNm;
    EXPECT_GT(torque, previous * 1.004);
    previous = torque;
  }
}

}  // namespace
}  // namespace pistara
