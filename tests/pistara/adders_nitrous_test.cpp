// Nitrous: power only with the button held, the throttle past the arming point and the
// engine inside the kit's RPM window; the bottle empties and the flow fades with it.
#include <gtest/gtest.h>

#include <cmath>

#include "adders_harness.h"

namespace pistara {
namespace {

using testing::ext;
using testing::holdFull;
using testing::Stand;

struct SprayRun {
  double kW = 0, flowGps = 0, on = 0, timingDeg = 0, leftKg = 0;
};

SprayRun dyno(const EngineDescription& d, bool button, double throttle, double rpm) {
  Stand s(d);
  api::set_ignition(s.h, 1);
  api::set_dyno(s.h, 1, 1, rpm);
  api::set_throttle(s.h, throttle);
  s.run(0.3);  // up to speed on the dyno first
  api::ext_set_nitrous(s.h, button ? 1 : 0);
  s.run(0.3);
  double torque = 0;
  int n = 0;
  s.run(0.3, [&](double, const testing::Readings& r) {
    torque += r.dynoTorqueNm;
    ++n;
  });
  auto e = ext(s);
  return {torque / n * rpm * 2 * 3.14159265358979 / 60 / 1000, e[kNitrousGps], e[kNitrousOn], e[kTimingOffsetDeg],
          e[kNitrousLeftKg]};
}

TEST(AddersNitrous, AddsPowerOnlyWithTheButtonTheThrottleAndTheRpm) {
  const EngineDescription d = fixtures::nitrousV8(150);
  const double shotKw = 150 * fixtures::kHp / 1000;
  struct Case {
    const char* what;
    bool button;
    double throttle, rpm;
    bool sprays;
  } cases[] = {
      {"all three", true, 1.0, 4000, true},
      {"all three, higher up", true, 1.0, 5000, true},
      {"no button", false, 1.0, 4000, false},
      {"throttle short of the arming point", true, 0.85, 4000, false},
      {"below the kit's RPM", true, 1.0, 2600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SprayRun with = dyno(d, c.button, c.throttle, c.rpm);
    SprayRun without = dyno(d, false, c.throttle, c.rpm);
    double gain = with.kW - without.kW;
    if (c.sprays) {
      RecordProperty(std::string("gain_kw_") + std::to_string(int(c.rpm)), int(gain));
      EXPECT_GT(gain, 0.6 * shotKw);
      EXPECT_LT(gain, 1.6 * shotKw);
      EXPECT_EQ(with.on, 1);
      EXPECT_GT(with.flowGps, 20);
      EXPECT_NEAR(with.timingDeg, -4, 0.2) << "the kit pulls its timing";
      EXPECT_LT(with.leftKg, 10 * 0.45359237);
    } else {
      EXPECT_NEAR(gain, 0, 0.02 * without.kW);
      EXPECT_EQ(with.on, 0);
      EXPECT_EQ(with.flowGps, 0);
      EXPECT_NEAR(with.timingDeg, 0, 1e-9);
      EXPECT_NEAR(with.leftKg, 10 * 0.45359237, 1e-9);
    }
  }
}

// Nitrous is its own gas: its vapour takes the room its moles take, cold from the flash, and
// its oxygen burns the kit's fuel. A big shot adds about the same power from low to high RPM
// and leaves the engine most of its air, instead of crowding it out as the revs rise.
TEST(AddersNitrous, ABigShotAddsItsPowerAcrossTheRangeAndLeavesTheAir) {
  const EngineDescription d = fixtures::nitrousV8(600);
  struct Point {
    double gainKw, airWith, airWithout, chargeC;
  };
  auto at = [&](double rpm) {
    Stand with(d), without(d);
    api::ext_set_nitrous(with.h, 1);
    auto on = holdFull(with, rpm, 2.0);
    auto off = holdFull(without, rpm, 2.0);
    return Point{on.kW - off.kW, on.last[kAirFlowKgs], off.last[kAirFlowKgs], on.last[kChargeTempC]};
  };
  const Point low = at(3500), high = at(5500);
  RecordProperty("gain_kw_3500", int(low.gainKw));
  RecordProperty("gain_kw_5500", int(high.gainKw));
  EXPECT_GT(low.gainKw, 0.8 * 600 * fixtures::kHp / 1000);
  EXPECT_GT(high.gainKw, 0.85 * low.gainKw) << "the shot holds up at high RPM";
  EXPECT_GT(high.airWith, 0.6 * high.airWithout) << "the engine keeps most of its air";
  // Colder than the air around it, never down to nitrous's own boiling point (-88 C).
  EXPECT_LT(low.chargeC, 25 - 20);
  EXPECT_GT(low.chargeC, -85);
}

// A wet kit's fuel jet is sized rich of its nitrous, as real kits are: about 6 to 6.5 parts
// nitrous to one of gasoline by mass against 9.4 chemically correct, lambda about two thirds on
// the oxygen it brings, whatever the engine's own fuel system meters. A dry kit's fuel is the
// injectors', at the engine's own mixture.
TEST(AddersNitrous, AWetKitsFuelIsJettedRichOfItsNitrous) {
  for (const char* kit : {"wet", "dry"}) {
    SCOPED_TRACE(kit);
    EngineDescription d = fixtures::nitrousV8(300);
    d.nitrous[0].kit = kit;
    const double stoichFuelPerAir = 0.2095 / 0.028965 / d.fuel.molecularAfr * d.fuel.molecularMassKg;
    Stand with(d), without(d);
    api::ext_set_nitrous(with.h, 1);
    auto on = holdFull(with, 4500, 1.5);
    auto off = holdFull(without, 4500, 1.5);
    // The engine's own fuel follows its air; what is left is the kit's (fuel in g/s, air in kg/s).
    const double engineFuelPerAir = off.last[kFuelGps] / 1000 / off.last[kAirFlowKgs];
    const double kitFuel = on.last[kFuelGps] - on.last[kAirFlowKgs] * engineFuelPerAir * 1000;
    ASSERT_GT(kitFuel, 0);
    // Half a mole of oxygen in each mole of nitrous: its worth in air for the burn.
    const double oxygenAsAir = on.last[kNitrousGps] * 0.5 / 0.044013 / (0.2095 / 0.028965);
    const double kitLambda = oxygenAsAir * stoichFuelPerAir / kitFuel;
    const double engineLambda = stoichFuelPerAir / engineFuelPerAir;
    RecordProperty(std::string("kit_lambda_") + kit, std::to_string(kitLambda));
    if (std::string(kit) == "wet") {
      EXPECT_GT(kitLambda, 0.62);
      EXPECT_LT(kitLambda, 0.72);
      EXPECT_GT(engineLambda, kitLambda + 0.1) << "richer than the engine's own mixture";
    } else {
      EXPECT_NEAR(kitLambda, engineLambda, 0.03 * engineLambda);
    }
  }
}

TEST(AddersNitrous, TheBottleEmptiesAndTheFlowFadesWithIt) {
  EngineDescription d = fixtures::nitrousV8(300);
  d.nitrous[0].bottleSizeKg = 0.25;
  d.nitrous[0].kit = "dry";
  Stand s(d);
  EXPECT_EQ(api::ext_features(s.h), PZ_FEATURE_NITROUS);
  api::ext_set_nitrous(s.h, 1);
  auto first = holdFull(s, 4500, 0.2, 0.1);
  double flow0 = first.last[kNitrousGps];
  ASSERT_GT(flow0, 50);
  double lastLeft = first.last[kNitrousLeftKg];
  double lowFlow = flow0;
  for (int i = 0; i < 60 * 4 && ext(s)[kNitrousOn] != 0; ++i) {
    s.run(1.0 / 60);
    auto e = ext(s);
    EXPECT_LE(e[kNitrousLeftKg], lastLeft);
    lastLeft = e[kNitrousLeftKg];
    if (e[kNitrousOn] != 0) lowFlow = std::min(lowFlow, e[kNitrousGps]);
  }
  EXPECT_EQ(ext(s)[kNitrousOn], 0) << "an empty bottle sprays nothing";
  EXPECT_EQ(ext(s)[kNitrousLeftKg], 0);
  EXPECT_LT(lowFlow, 0.5 * flow0) << "the pressure falls away as the liquid runs out";
}

}  // namespace
}  // namespace pistara
