// Knock, damage and the rest of the engine's health; the fuel supply cap and the air the
// engine breathes; the extension readings as the game reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "adders_harness.h"
#include "engine/knock.h"

namespace pistara {
namespace {

using namespace testing;

struct KnockRun {
  double kW = 0, knocks = 0, damage = 0, knock = 0;
};

KnockRun knockRun(const EngineDescription& d, double timingDeg, double knockFactor = 1) {
  Stand s(d);
  api::ext_set_timing_offset(s.h, timingDeg);
  api::ext_set_knock_factor(s.h, knockFactor);
  auto r = holdFull(s, 3000, 1.0, 0.3);
  return {r.kW, r.last[kKnockCount], r.last[kDamage], r.last[kKnock]};
}

TEST(AddersHealth, MoreTimingPastAPointKnocksAndDamages) {
  const EngineDescription pump = fixtures::ratedV8(87);
  KnockRun healthy = knockRun(pump, 0);
  KnockRun best = knockRun(pump, 4);
  KnockRun over = knockRun(pump, 16);
  RecordProperty("knocks_at_plus_16", int(over.knocks));
  EXPECT_EQ(healthy.knocks, 0) << "the engine's own curve is safe on its fuel";
  EXPECT_EQ(healthy.damage, 0);
  EXPECT_EQ(best.knocks, 0);
  EXPECT_GT(over.knocks, 20);
  EXPECT_GT(over.damage, 0.005);
  EXPECT_GT(over.knock, 0.02);
  EXPECT_LT(over.kW, best.kW) << "past the best timing, and knocking, it loses power";

  // What keeps the end gas from going off: a knock factor of 0, or higher octane.
  EXPECT_EQ(knockRun(pump, 16, 0).knocks, 0);
  EXPECT_LT(knockRun(fixtures::ratedV8(110), 16).knocks, over.knocks / 4);
  // And what brings it on sooner: a hotter engine's knock factor.
  EXPECT_GT(knockRun(pump, 4, 2.5).knocks, 0);
  // A fuel with no octane rating never knocks.
  EXPECT_EQ(knockRun(fixtures::bigBlockV8(), 16).knocks, 0);
}

// The knock factor from which the engine knocks, held at full throttle, to a few percent:
// the knocks counted once it has settled.
double knockOnset(const EngineDescription& d, double timingDeg) {
  auto knocks = [&](double factor) {
    Stand s(d);
    api::ext_set_timing_offset(s.h, timingDeg);
    api::ext_set_knock_factor(s.h, factor);
    const double before = holdFull(s, 3000, 1.0, 0.1).last[kKnockCount];
    s.run(0.5);
    return ext(s)[kKnockCount] - before;
  };
  double lo = std::log(0.25), hi = std::log(16.0);
  for (int step = 0; step < 9; ++step) {
    double mid = 0.5 * (lo + hi);
    (knocks(std::exp(mid)) > 0 ? hi : lo) = mid;
  }
  return std::exp(hi);
}

// The fuel's heat of evaporation cools the end gas once. A blower's hot rotors boil pump gas
// off before the cylinders, taking all its heat from the charge; the end gas then starts from
// that cooled charge, whatever share of the heat the charge gives in a cylinder.
// Naturally aspirated, the larger the charge's share of that heat, the later the engine knocks;
// a little later only, as the intake's air boils off pump gas before the cylinders, where the
// cooler charge is also a denser one.
TEST(AddersHealth, TheFuelsEvaporationCoolsTheEndGasOnce) {
  if (kSanitized) GTEST_SKIP() << "a measurement of seconds of engine: it runs in the release build";
  auto pumpGas = [](EngineDescription d, double chargeShare) {
    d.fuel.octane = 93;
    d.fuel.latentHeatJkg = 350e3;
    d.fuel.chargeCoolingFraction = chargeShare;
    return d;
  };
  struct Case {
    const char* name;
    EngineDescription engine;
    bool shareMatters;
  };
  const Case cases[] = {
      {"draw-through Roots", fixtures::rootsV8(), false},
      {"naturally aspirated", fixtures::bigBlockV8(), true},
  };
  for (const Case& c : cases) {
    const double smallShare = knockOnset(pumpGas(c.engine, 0.1), 8);
    const double largeShare = knockOnset(pumpGas(c.engine, 0.9), 8);
    std::printf("%-20s knocks from a knock factor of %.3f with a charge share of 0.1, %.3f with 0.9\n", c.name,
                smallShare, largeShare);
    if (c.shareMatters) {
      EXPECT_GT(largeShare, smallShare * 1.015) << c.name;
    } else {
      EXPECT_NEAR(largeShare / smallShare, 1.0, 0.03) << c.name << ": the rotors' cooling counted twice";
    }
  }
}

// Cranks for a second and a half at a touch of throttle, lets go and waits.
double startAndWait(Stand& s) {
  api::set_dyno(s.h, 0, 0, 0);
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, 0.15);
  api::set_starter(s.h, 1);
  s.run(1.5);
  api::set_starter(s.h, 0);
  api::set_throttle(s.h, 0.05);
  s.run(1.0);
  return s.read().rpm;
}

TEST(AddersHealth, ABlownEngineDoesNotStartAndARebuildBringsItBack) {
  Stand s(fixtures::bigBlockV8());
  api::ext_add_damage(s.h, 0.6);
  api::ext_add_damage(s.h, 0.5);
  Ext e = ext(s);
  EXPECT_NEAR(e[kDamage], 1.1, 1e-9);
  EXPECT_EQ(e[kDeadCylinders], 8);
  EXPECT_LT(startAndWait(s), 100) << "a blown engine turns on the starter but never catches";

  api::ext_reset_damage(s.h);
  e = ext(s);
  EXPECT_EQ(e[kDamage], 0);
  EXPECT_EQ(e[kDeadCylinders], 0);
  EXPECT_EQ(e[kMisfires], 0) << "a rebuild clears the counters";
  EXPECT_GT(startAndWait(s), 500) << "rebuilt, it runs";
}

TEST(AddersHealth, AWornEngineMisfiresAndLosesCylindersBeforeItBlows) {
  Stand worn(fixtures::bigBlockV8());
  api::ext_add_damage(worn.h, 0.82);
  EXPECT_EQ(ext(worn)[kDeadCylinders], 2);
  EXPECT_GT(startAndWait(worn), 400) << "it still runs on what it has left";
  auto sick = holdFull(worn, 3000, 0.5);
  Stand fresh(fixtures::bigBlockV8());
  auto well = holdFull(fresh, 3000, 0.5);
  EXPECT_LT(sick.kW, 0.85 * well.kW);
  EXPECT_GT(sick.last[kMisfires], well.last[kMisfires] + 5);
}

TEST(AddersHealth, FuelDrowningACylinderCanLockItHydraulically) {
  engine::Health h;
  EngineSettings e;
  Fuel f;
  f.densityKgM3 = 1137;  // nitromethane
  h.build(8, e, f);
  const double clearance = 100e-6;
  int cycles = 0;
  // An ordinary rich misfire leaves nothing liquid behind.
  for (int i = 0; i < 2000; ++i) {
    h.unburnt(0, 2e-4, 0.7);
    EXPECT_FALSE(h.locks(0, clearance));
  }
  // A cylinder drowned in fuel gathers a puddle until the piston cannot close on it.
  while (cycles < 5000 && !h.locks(1, clearance)) {
    h.unburnt(1, 1.5e-3, 0.05);
    ++cycles;
  }
  EXPECT_EQ(h.hydraulicLocks, 1);
  EXPECT_GT(cycles, 50) << "it takes a while: rare, not every misfire";
  EXPECT_LT(cycles, 5000);
  EXPECT_GT(h.damage, 0.2) << "a bent rod";
}

TEST(AddersHealth, AFuelSupplyCapLeansTheEngineOut) {
  Stand open(fixtures::bigBlockV8());
  auto full = holdFull(open, 4000, 0.5);
  EXPECT_EQ(full.last[kFuelSupply], 1);
  const double demand = full.last[kFuelGps] / 1000;
  ASSERT_GT(demand, 0.01);
  EXPECT_GT(full.last[kFuelUsedKg], 0);
  EXPECT_NEAR(full.last[kFuelMJkg], 48.1, 0.01);

  Stand capped(fixtures::bigBlockV8());
  api::ext_set_fuel_supply(capped.h, 0.6 * demand);
  auto lean = holdFull(capped, 4000, 0.5);
  EXPECT_NEAR(lean.last[kFuelSupply], 0.6, 0.08);
  EXPECT_NEAR(lean.last[kFuelGps] / 1000, 0.6 * demand, 0.1 * demand);
  EXPECT_LT(lean.kW, 0.8 * full.kW);
  // A cap a little above the mean demand meets the intake's pulses too.
  api::ext_set_fuel_supply(capped.h, 1.1 * demand);
  auto enough = holdFull(capped, 4000, 0.5);
  EXPECT_GT(enough.last[kFuelSupply], 0.97);
  EXPECT_NEAR(enough.kW, full.kW, 0.04 * full.kW);
  // Lifting the cap again gives the full supply back.
  api::ext_set_fuel_supply(capped.h, 0);
  auto again = holdFull(capped, 4000, 0.5);
  EXPECT_EQ(again.last[kFuelSupply], 1);
  EXPECT_NEAR(again.kW, full.kW, 0.05 * full.kW);
}

TEST(AddersHealth, ThinnerOrHotterAirMakesLessPower) {
  Stand sea(fixtures::bigBlockV8());
  auto base = holdFull(sea, 4000, 0.4);
  Stand high(fixtures::bigBlockV8());
  api::ext_set_atmosphere(high.h, 82000, 298.15);
  auto mountain = holdFull(high, 4000, 0.4);
  Stand hot(fixtures::bigBlockV8());
  api::ext_set_atmosphere(hot.h, 101325, 318.15);
  auto summer = holdFull(hot, 4000, 0.4);
  EXPECT_LT(mountain.kW, 0.88 * base.kW);
  EXPECT_GT(mountain.kW, 0.72 * base.kW);
  EXPECT_LT(summer.kW, 0.985 * base.kW);
  EXPECT_GT(summer.kW, 0.9 * base.kW);
  EXPECT_NEAR(mountain.boostPsi, base.boostPsi, 0.5) << "boost is gauge pressure";
}

// The 32 readings over a drive of everything: idle, full throttle, nitrous, knock, a lift
// and a rebuild. Every reading finite; the counters only ever grow until the rebuild.
TEST(AddersHealth, ExtensionReadingsAreFiniteAndTheCountersOnlyGrow) {
  EngineDescription turbo = fixtures::turboV8();
  turbo.nitrous = {fixtures::wetKit(100)};
  turbo.fuel.octane = 91;
  EngineDescription roots = fixtures::rootsV8();
  roots.fuel.octane = 91;
  for (const EngineDescription* d : {&turbo, &roots}) {
    SCOPED_TRACE(d->engine.name);
    Stand s(*d);
    api::set_ignition(s.h, 1);
    api::set_starter(s.h, 1);
    api::set_throttle(s.h, 0.2);
    Ext prev = ext(s);
    int knocksSeen = 0;
    auto check = [&](double, const testing::Readings&) {
      Ext e = ext(s);
      for (int i = 0; i < 32; ++i) ASSERT_TRUE(std::isfinite(e[i])) << "reading " << i;
      for (int i : {int(kKnockCount), int(kMisfires), int(kHydraulicLocks), int(kFuelUsedKg), int(kDamage)}) {
        EXPECT_GE(e[i], prev[i]) << "reading " << i;
      }
      EXPECT_GE(e[kWastegate], 0);
      EXPECT_LE(e[kWastegate], 1);
      EXPECT_GE(e[kKnock], 0);
      EXPECT_LE(e[kKnock], 1);
      EXPECT_GE(e[kFuelSupply], 0);
      EXPECT_LE(e[kFuelSupply], 1);
      knocksSeen = int(e[kKnockCount]);
      prev = e;
    };
    s.run(0.8, check);
    api::set_starter(s.h, 0);
    api::set_dyno(s.h, 1, 1, 4200);
    api::set_throttle(s.h, 1);
    s.run(1.0, check);
    api::ext_set_nitrous(s.h, 1);
    api::ext_set_timing_offset(s.h, 14);
    s.run(1.0, check);
    api::set_throttle(s.h, 0);
    api::ext_set_nitrous(s.h, 0);
    s.run(0.5, check);
    EXPECT_GT(knocksSeen, 0) << "the drive was meant to knock";
    // Only 24 asked: the rest of the caller's array stays as it was.
    double arr[32];
    for (double& v : arr) v = -7;
    api::ext_get_readings(s.h, arr, 24);
    EXPECT_NE(arr[23], -7);
    for (int i = 24; i < 32; ++i) EXPECT_EQ(arr[i], -7);
    api::ext_reset_damage(s.h);
    Ext after = ext(s);
    EXPECT_EQ(after[kDamage], 0);
    EXPECT_EQ(after[kKnockCount], 0);
    EXPECT_EQ(after[kHydraulicLocks], 0);
  }
}

}  // namespace
}  // namespace pistara
