// Superchargers and turbochargers on the dyno: boost, what the blower costs the crank, the
// wastegate holding a target, spool and the blow-off valve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "adders_harness.h"

namespace pistara {
namespace {

using namespace testing;

TEST(AddersBoost, RootsBoostRisesWithRpmAndTheCrankPaysForIt) {
  Stand s(fixtures::rootsV8());
  ASSERT_NE(s.h, 0u);
  EXPECT_EQ(api::ext_features(s.h), PZ_FEATURE_BLOWER);
  double lastBoost = -1, lastDrag = -1;
  for (double rpm : {2500.0, 4000.0, 5200.0}) {
    SCOPED_TRACE(rpm);
    auto r = holdFull(s, rpm, 0.4);
    RecordProperty("roots_boost_psi_" + std::to_string(int(rpm)), int(r.boostPsi * 10));
    EXPECT_GT(r.boostPsi, lastBoost + 1.0);
    EXPECT_GT(r.last[kBlowerDragNm], lastDrag);
    EXPECT_NEAR(r.last[kBlowerRpm], 1.1 * rpm, 0.03 * rpm);
    // What the dyno sees is the engine's own torque less what the blower takes.
    const auto& f = s.in->engine.fig;
    double own = f.indicatedTorqueNm - f.frictionTorqueNm;
    EXPECT_NEAR(r.torqueNm, own - r.last[kBlowerDragNm], 0.06 * own);
    EXPECT_GT(r.last[kChargeTempC], 40) << "compressed air comes out hot";
    lastBoost = r.boostPsi;
    lastDrag = r.last[kBlowerDragNm];
  }
  // A 6-71 at 10 percent overdrive on a 454: single figures low down, about ten at the top.
  EXPECT_GT(lastBoost, 7);
  EXPECT_LT(lastBoost, 14);
  EXPECT_GT(lastDrag, 60);

  // More overdrive, more boost and more drag; and more power than the same engine without it.
  Stand more(fixtures::rootsV8(1.3));
  auto r = holdFull(more, 4000, 0.4);
  Stand plain(fixtures::bigBlockV8());
  auto na = holdFull(plain, 4000, 0.4);
  Stand base(fixtures::rootsV8());
  auto b = holdFull(base, 4000, 0.4);
  EXPECT_GT(r.boostPsi, b.boostPsi + 1.5);
  EXPECT_GT(r.last[kBlowerDragNm], b.last[kBlowerDragNm]);
  EXPECT_GT(b.kW, na.kW * 1.15);
}

// The base engine on methanol, with its heat of evaporation and the share of it the charge
// gives when the fuel is sprayed into it.
EngineDescription onMethanol(EngineDescription d, double latentJkg, double chargeShare = 0.6) {
  d.fuel.molecularMassKg = 0.03204;
  d.fuel.energyDensityJkg = 19.9e6;
  d.fuel.densityKgM3 = 792;
  d.fuel.molecularAfr = 1.497;
  d.fuel.octane = 109;
  d.fuel.latentHeatJkg = latentJkg;
  d.fuel.chargeCoolingFraction = chargeShare;
  for (auto& in : d.intakes) in.molecularAfr = 1.497;
  return d;
}

// Methanol fed ahead of a Roots boils off in the rotors and cools the charge, as far as the
// charge can hold its vapour: a denser charge and more power than the same fuel would make
// without its heat of evaporation, and a charge that stays well above freezing.
TEST(AddersBoost, MethanolThroughTheBlowerCoolsTheCharge) {
  Stand wet(onMethanol(fixtures::rootsV8(1.3), 1.1e6)), dry(onMethanol(fixtures::rootsV8(1.3), 0));
  ASSERT_NE(wet.h, 0u);
  ASSERT_NE(dry.h, 0u);
  auto w = holdFull(wet, 5000, 0.5), d = holdFull(dry, 5000, 0.5);
  std::printf("methanol through a 6-71 at 5000: charge %.0f C and %.0f kW boiling off, %.0f C and %.0f kW without\n",
              w.last[kChargeTempC], w.kW, d.last[kChargeTempC], d.kW);
  EXPECT_LT(w.last[kChargeTempC], d.last[kChargeTempC] - 50);
  EXPECT_GT(w.last[kChargeTempC], 0);
  EXPECT_GT(w.kW, 1.08 * d.kW);
  // Per kilogram of air the cooler charge is worth about 5 % more power; what the rotors boiled
  // then burns as vapour and gives back in the flame the heat the charge paid for it (1.1 of
  // methanol's 19.9 MJ/kg), worth about as much again, instead of that heat being paid twice.
  const double wetPerAir = w.kW / w.last[kAirFlowKgs], dryPerAir = d.kW / d.last[kAirFlowKgs];
  std::printf("  %.0f and %.0f kW per kg/s of air\n", wetPerAir, dryPerAir);
  EXPECT_GT(wetPerAir, 1.07 * dryPerAir);
}

// Methanol injected into a turbo's hot charge boils off in it at the boost the wastegate holds:
// a charge much cooler than the compressor's air, and more power at the same boost. The cool
// air of an engine without a compressor holds less of its vapour: it cools that charge less.
TEST(AddersBoost, MethanolSprayedIntoATurbosChargeCoolsIt) {
  Stand wet(onMethanol(fixtures::turboV8(), 1.1e6)), dry(onMethanol(fixtures::turboV8(), 0));
  ASSERT_NE(wet.h, 0u);
  ASSERT_NE(dry.h, 0u);
  for (Stand* s : {&wet, &dry}) api::ext_set_boost_target(s->h, 10 * 6.894757);
  auto w = holdFull(wet, 5000, 1.6, 0.5), d = holdFull(dry, 5000, 1.6, 0.5);
  std::printf("methanol into a 76 mm turbo's charge at 10 psi: %.0f C and %.0f kW boiling off, %.0f C and %.0f kW "
              "without; boost %.1f and %.1f psi\n",
              w.last[kChargeTempC], w.kW, d.last[kChargeTempC], d.kW, w.boostPsi, d.boostPsi);
  EXPECT_NEAR(w.boostPsi, d.boostPsi, 1.0);
  // A little of the cool charge comes back warmed from the ports it has reached.
  EXPECT_LT(w.last[kChargeTempC], d.last[kChargeTempC] - 25);
  EXPECT_GT(w.last[kChargeTempC], 0);
  EXPECT_GT(w.kW, 1.06 * d.kW);

  Stand naWet(onMethanol(fixtures::bigBlockV8(), 1.1e6)), naDry(onMethanol(fixtures::bigBlockV8(), 0));
  auto nw = holdFull(naWet, 5000, 0.5), nd = holdFull(naDry, 5000, 0.5);
  const double turboCooled = d.last[kChargeTempC] - w.last[kChargeTempC];
  const double naCooled = nd.last[kChargeTempC] - nw.last[kChargeTempC];
  std::printf("  unboosted at 5000: charge %.0f C and %.0f kW boiling off, %.0f C and %.0f kW without\n",
              nw.last[kChargeTempC], nw.kW, nd.last[kChargeTempC], nd.kW);
  EXPECT_GT(naCooled, 0);
  EXPECT_LT(naCooled, turboCooled);
}

TEST(AddersBoost, CentrifugalBoostRisesWithTheSquareOfSpeed) {
  EngineDescription d = fixtures::bigBlockV8();
  Supercharger c;
  c.type = "centrifugal";
  c.impellerDiameterM = 100 * fixtures::kMm;
  c.driveRatio = 10.5;
  c.efficiency = 0.74;
  c.maxBoostPa = 12 * fixtures::kPsi;
  d.superchargers = {c};
  Stand s(d);
  auto low = holdFull(s, 2600, 0.5);
  auto high = holdFull(s, 5200, 0.5);
  RecordProperty("centrifugal_boost_low", int(low.boostPsi * 10));
  RecordProperty("centrifugal_boost_high", int(high.boostPsi * 10));
  ASSERT_GT(low.boostPsi, 0.3);
  EXPECT_GT(high.boostPsi, 3);
  double ratio = high.boostPsi / low.boostPsi;
  EXPECT_GT(ratio, 2.8) << "twice the speed, about four times the boost";
  EXPECT_LT(ratio, 5.5);
  EXPECT_LT(high.boostPsi, 12.8) << "the relief valve holds the limit";
  EXPECT_NEAR(high.last[kBlowerRpm], 10.5 * 5200, 0.03 * 10.5 * 5200);
}

TEST(AddersBoost, ATurboHoldsItsBoostTargetUnderLoad) {
  struct Case {
    double targetPsi, rpm, lo, hi;
  } cases[] = {
      {10, 4000, 9.0, 11.0},
      {10, 5200, 9.0, 11.0},
      {0, 4500, 11.5, 14.5},  // the 12 psi spring alone creeps a little above its setting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.targetPsi << " psi at " << c.rpm);
    Stand s(fixtures::turboV8());
    EXPECT_EQ(api::ext_features(s.h), PZ_FEATURE_TURBO);
    api::ext_set_boost_target(s.h, c.targetPsi * 6.894757);
    auto r = holdFull(s, c.rpm, 1.6, 0.5);
    RecordProperty("turbo_boost_x10_" + std::to_string(int(c.targetPsi)) + "_" + std::to_string(int(c.rpm)),
                   int(r.boostPsi * 10));
    EXPECT_GT(r.boostPsi, c.lo);
    EXPECT_LT(r.boostPsi, c.hi);
    EXPECT_GT(r.last[kWastegate], 0.05) << "the wastegate is what holds it";
    EXPECT_GT(r.last[kTurboRpm], 40000);
    EXPECT_GT(r.last[kPressureRatio], 1.4);
    EXPECT_GT(r.last[kCompressorEff], 0.5);
    EXPECT_GT(r.last[kBackPressureKPa], 20) << "the turbine raises the back pressure";
  }
}

TEST(AddersBoost, TheTurboSpoolsFromExhaustAndBlowsOffWhenTheThrottleShuts) {
  Stand s(fixtures::turboV8());
  api::set_ignition(s.h, 1);
  api::set_dyno(s.h, 1, 1, 3500);
  api::set_throttle(s.h, 0.12);
  s.run(0.8);
  double lightBoost = ext(s).boostPsi();
  double lightTurbo = ext(s)[kTurboRpm];
  api::set_throttle(s.h, 1);
  s.run(0.1);
  double early = ext(s).boostPsi();
  s.run(1.5);
  Ext full = ext(s);
  EXPECT_LT(lightBoost, 1.0);
  EXPECT_LT(early, full.boostPsi() - 3) << "boost comes with the rotor's spool, not at once";
  EXPECT_GT(full[kTurboRpm], lightTurbo * 1.5);
  EXPECT_GT(full.boostPsi(), 9);

  // Throttle shut: the charge has nowhere to go but out of the blow-off valve.
  api::set_throttle(s.h, 0);
  double peak = 0;
  for (int i = 0; i < 12; ++i) {
    s.run(1.0 / 60);
    peak = std::max(peak, ext(s)[kBlowOff]);
  }
  EXPECT_GT(peak, 0.5);
  s.run(1.0);
  EXPECT_LT(ext(s)[kCompressorOutKPa], 0.3 * full[kCompressorOutKPa]) << "vented, not bottled up";
  EXPECT_LT(ext(s)[kTurboRpm], full[kTurboRpm] * 0.9) << "the rotor runs down without the exhaust";
  // Reopened, the throttle finds the blow-off valve shut again and the boost coming back.
  api::set_throttle(s.h, 1);
  s.run(0.3);
  EXPECT_LT(ext(s)[kBlowOff], 0.1);
}

}  // namespace
}  // namespace pistara
