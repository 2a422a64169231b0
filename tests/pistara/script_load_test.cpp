// Loading the test engines: the numbers of the big block, the phases of odd-fire and
// flat-plane engines, and four loads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "script/load.h"

namespace {

using pistara::EngineDescription;

const std::string kScripts = std::string(VANTORY_FIXTURES) + "/scripts";
const std::vector<std::string> kFolders = {kScripts + "/lib", kScripts + "/engines"};

constexpr double kInch = 0.0254;
constexpr double kDeg = std::numbers::pi / 180;
constexpr double kCfm = 0.028316846592 / 60;

EngineDescription load(const std::string& name) {
  auto d = pistara::loadEngine(kScripts + "/engines/" + name, kFolders);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
  return d ? *d : EngineDescription{};
}

double displacementM3(const EngineDescription& d) {
  double v = 0;
  for (const auto& c : d.cylinders) {
    double bore = d.banks[size_t(c.bank)].boreM;
    v += std::numbers::pi / 4 * bore * bore * 2 * d.crank.throwM;
  }
  return v;
}

double compressionRatio(const EngineDescription& d, const pistara::Cylinder& c) {
  const auto& bank = d.banks[size_t(c.bank)];
  double area = std::numbers::pi / 4 * bank.boreM * bank.boreM;
  double swept = area * 2 * d.crank.throwM;
  double deckClearance = bank.deckHeightM - d.crank.throwM - c.rodLengthM - c.compressionHeightM;
  double clearance = d.heads[size_t(c.head)].chamberVolumeM3 + area * deckClearance - c.pistonDomeVolumeM3;
  return (swept + clearance) / clearance;
}

// Lift of a lobe at an angle from its centre, read from its samples.
double liftAt(const pistara::LobeProfile& p, double fromCenter) {
  double x = (fromCenter + p.spanRad / 2) / p.spanRad * double(p.liftM.size() - 1);
  if (x < 0 || x > double(p.liftM.size() - 1)) return 0;
  size_t i = std::min(size_t(x), p.liftM.size() - 2);
  double t = x - double(i);
  return p.liftM[i] * (1 - t) + p.liftM[i + 1] * t;
}

// Cylinder numbers (1-based, in description order) sorted by the angle they fire at.
std::vector<int> firingOrder(const EngineDescription& d, const std::vector<int>& numbers) {
  std::vector<size_t> idx(d.cylinders.size());
  for (size_t i = 0; i < idx.size(); i++) idx[i] = i;
  std::sort(idx.begin(), idx.end(),
            [&](size_t a, size_t b) { return d.cylinders[a].sparkAngleRad < d.cylinders[b].sparkAngleRad; });
  std::vector<int> order;
  for (size_t i : idx) order.push_back(numbers[i]);
  return order;
}

std::vector<double> sparkDegrees(const EngineDescription& d) {
  std::vector<double> a;
  for (const auto& c : d.cylinders) a.push_back(std::round(c.sparkAngleRad / kDeg * 1000) / 1000);
  std::sort(a.begin(), a.end());
  return a;
}

TEST(ScriptLoad, BigBlockGeometry) {
  EngineDescription d = load("big_block.mr");
  ASSERT_EQ(d.cylinders.size(), 8u);
  ASSERT_EQ(d.banks.size(), 2u);
  EXPECT_EQ(d.engine.name, "Test 454");
  EXPECT_NEAR(displacementM3(d) * 1000, 7.44, 0.01);  // 454 cubic inches
  EXPECT_NEAR(d.crank.throwM, 2.0 * kInch, 1e-12);
  EXPECT_NEAR(d.banks[0].boreM, 4.25 * kInch, 1e-12);
  EXPECT_NEAR(d.banks[0].angleRad, 45 * kDeg, 1e-12);
  EXPECT_NEAR(d.banks[1].angleRad, -45 * kDeg, 1e-12);
  for (const auto& c : d.cylinders) {
    EXPECT_NEAR(c.rodLengthM, 6.135 * kInch, 1e-12);
    EXPECT_NEAR(c.compressionHeightM, 1.645 * kInch, 1e-12);
    EXPECT_NEAR(c.pistonMassKg, 0.760, 1e-12);
    EXPECT_NEAR(c.rodMassKg, 0.820, 1e-12);
    // Its moment not given: that of its mass shared between its ends, the centre of mass at 0.3.
    EXPECT_NEAR(c.rodMomentOfInertia, 0.820 * 0.3 * c.rodLengthM * 0.7 * c.rodLengthM, 1e-12);
    // 113 cc chamber plus 0.020 inch of deck clearance over 930 cc swept.
    EXPECT_NEAR(compressionRatio(d, c), 8.90, 0.01);
  }
  // Flywheel, crank and friction came through their units.
  EXPECT_NEAR(d.crank.flywheelMassKg, 30 * 0.45359237, 1e-9);
  EXPECT_NEAR(d.crank.frictionTorqueNm, 8 * 1.355817456, 1e-9);
  EXPECT_EQ(d.crank.tdcRad, 0);  // the journals are turned instead
  // Cylinder 1 (journal 1 at 0 degrees, bank at 45) fires first: the crank is turned by 45.
  EXPECT_EQ(d.crank.rodJournalAnglesRad.size(), 4u);
  EXPECT_NEAR(d.crank.rodJournalAnglesRad[0], 45 * kDeg, 1e-12);
  EXPECT_NEAR(d.crank.rodJournalAnglesRad[1], 135 * kDeg, 1e-12);
  EXPECT_NEAR(d.crank.rodJournalAnglesRad[2], 315 * kDeg, 1e-12);
  EXPECT_NEAR(d.crank.rodJournalAnglesRad[3], 225 * kDeg, 1e-12);
  EXPECT_GT(d.crank.momentOfInertia, 0.05);
}

TEST(ScriptLoad, BigBlockCamAndHeads) {
  EngineDescription d = load("big_block.mr");
  ASSERT_EQ(d.heads.size(), 1u);  // one head object on both banks
  const auto& head = d.heads[0];
  EXPECT_NEAR(head.chamberVolumeM3, 113e-6, 1e-12);
  ASSERT_EQ(head.intakeFlow.liftM.size(), 7u);
  EXPECT_NEAR(head.intakeFlow.liftM[3], 0.300 * kInch, 1e-12);
  EXPECT_NEAR(head.intakeFlow.flowM3s[3], 185 * kCfm, 1e-12);
  EXPECT_NEAR(head.exhaustFlow.flowM3s[6], 178 * kCfm, 1e-12);
  for (const auto& c : d.cylinders) {
    // 112 degree separation, 4 degrees advanced: intake 108 after overlap TDC, exhaust 116 before.
    EXPECT_NEAR(c.intakeLobe.centerRad / kDeg, 468, 1e-9);
    EXPECT_NEAR(c.exhaustLobe.centerRad / kDeg, 244, 1e-9);
    EXPECT_EQ(c.intakeLobe.liftM.size(), 256u);
    EXPECT_NEAR(liftAt(c.intakeLobe, 0), 0.500 * kInch, 2e-6);
    EXPECT_NEAR(liftAt(c.exhaustLobe, 0), 0.510 * kInch, 2e-6);
    // Duration is measured at 0.050 inch: the lift is 0.050 inch at half the duration.
    EXPECT_NEAR(liftAt(c.intakeLobe, 112 * kDeg), 0.050 * kInch, 2e-5);
    EXPECT_NEAR(liftAt(c.exhaustLobe, -117 * kDeg), 0.050 * kInch, 2e-5);
    EXPECT_GT(c.intakeLobe.spanRad, 224 * kDeg);
    EXPECT_LT(c.intakeLobe.spanRad, 360 * kDeg);
    EXPECT_NEAR(c.intakeLobe.liftM.front(), 0, 1e-12);
  }
}

TEST(ScriptLoad, BigBlockFiringOrderAndIgnition) {
  EngineDescription d = load("big_block.mr");
  // Cylinders in the order the script adds them: left bank 1 3 5 7, right bank 2 4 6 8.
  std::vector<int> numbers = {1, 3, 5, 7, 2, 4, 6, 8};
  EXPECT_EQ(firingOrder(d, numbers), (std::vector<int>{1, 8, 4, 3, 6, 5, 7, 2}));
  EXPECT_EQ(sparkDegrees(d), (std::vector<double>{0, 90, 180, 270, 360, 450, 540, 630}));
  EXPECT_NEAR(d.cylinders[0].sparkAngleRad, 0, 1e-12);
  // Every cylinder is at top dead centre at its spark angle.
  for (const auto& c : d.cylinders) {
    double journal = d.crank.rodJournalAnglesRad[size_t(c.rodJournal)];
    double phase = std::remainder(journal + c.sparkAngleRad - d.banks[size_t(c.bank)].angleRad, 2 * std::numbers::pi);
    EXPECT_NEAR(phase, 0, 1e-9);
  }
  ASSERT_EQ(d.ignition.timing.size(), 5u);
  EXPECT_NEAR(d.ignition.timing[0].rpm, 0, 1e-9);
  EXPECT_NEAR(d.ignition.timing[2].rpm, 2000, 1e-6);
  EXPECT_NEAR(d.ignition.timing[2].advanceRad, 26 * kDeg, 1e-12);
  EXPECT_NEAR(d.ignition.timing[4].advanceRad, 36 * kDeg, 1e-12);
  EXPECT_NEAR(d.ignition.revLimitRpm, 6200, 1e-6);
  EXPECT_NEAR(d.ignition.limiterDurationS, 0.05, 1e-12);
  EXPECT_NEAR(d.engine.redlineRpm, 6000, 1e-6);
  EXPECT_NEAR(d.engine.starterTorqueNm, 250 * 1.355817456, 1e-9);
}

TEST(ScriptLoad, BigBlockFuelIntakeExhaustAndCar) {
  EngineDescription d = load("big_block.mr");
  // gasoline_87 with the burn tuning the script kept.
  EXPECT_NEAR(d.fuel.molecularAfr, 10.629, 1e-9);
  EXPECT_NEAR(d.fuel.energyDensityJkg, 43.4e6, 1);
  EXPECT_NEAR(d.fuel.maxTurbulenceEffect, 2.0, 1e-12);
  EXPECT_NEAR(d.fuel.octane, 87, 1e-12);
  ASSERT_EQ(d.intakes.size(), 1u);
  EXPECT_NEAR(d.intakes[0].throttleFlowM3s, 750 * kCfm, 1e-12);
  EXPECT_NEAR(d.intakes[0].idleFlowM3s, 6 * kCfm, 1e-12);
  EXPECT_NEAR(d.intakes[0].runnerLengthM, 7 * kInch, 1e-12);
  EXPECT_NEAR(d.intakes[0].molecularAfr, d.fuel.molecularAfr, 1e-12);  // the intake meters the fuel it burns
  ASSERT_EQ(d.exhausts.size(), 2u);
  EXPECT_NEAR(d.exhausts[0].collectorAreaM2, std::numbers::pi * std::pow(1.5 * kInch, 2), 1e-12);
  EXPECT_NEAR(d.exhausts[1].lengthM, 147 * kInch, 1e-12);
  EXPECT_NEAR(d.exhausts[0].primaryTubeLengthM, 30 * kInch, 1e-12);
  EXPECT_NEAR(d.exhausts[0].volumeM3, d.exhausts[0].collectorAreaM2 * d.exhausts[0].lengthM, 1e-12);
  ASSERT_EQ(d.pipeSounds.size(), 1u);
  EXPECT_EQ(d.pipeSounds[0].exhaust, 0);
  EXPECT_EQ(d.pipeSounds[0].header, "long_tube");
  EXPECT_EQ(d.pipeSounds[0].muffler, "chambered");
  EXPECT_EQ(d.pipeSounds[0].legacyRecording, "real_engine_2");
  EXPECT_EQ(d.exhausts[0].pipeSound, 0);
  EXPECT_EQ(d.exhausts[1].pipeSound, -1);
  EXPECT_EQ(d.exhausts[1].impulseResponse, "real_engine_2");
  EXPECT_EQ(d.impulseResponse, "real_engine_2");
  EXPECT_EQ(d.cylinders[0].exhaustSystem, 0);
  EXPECT_EQ(d.cylinders[4].exhaustSystem, 1);
  EXPECT_NEAR(d.cylinders[4].soundAttenuation, 0.9, 1e-12);
  EXPECT_TRUE(d.vehicle.present);
  EXPECT_NEAR(d.vehicle.massKg, 1614, 1e-9);
  EXPECT_TRUE(d.transmission.present);
  EXPECT_EQ(d.transmission.gearRatios, (std::vector<double>{2.97, 2.07, 1.43, 1.00}));
}

TEST(ScriptLoad, OddFireV6Phases) {
  EngineDescription d = load("odd_fire_v6.mr");
  ASSERT_EQ(d.cylinders.size(), 6u);
  std::vector<int> numbers = {1, 3, 5, 2, 4, 6};
  EXPECT_EQ(firingOrder(d, numbers), (std::vector<int>{1, 6, 5, 4, 3, 2}));
  // Two rods on each of three pins 120 degrees apart in a 90 degree vee: 150, 90, 150, 90 ...
  EXPECT_EQ(sparkDegrees(d), (std::vector<double>{0, 150, 240, 390, 480, 630}));
  // No idle air written: 1 CFM of rating per litre, enough to idle.
  EXPECT_NEAR(d.intakes[0].idleFlowM3s, displacementM3(d) * 1000 * kCfm, 1e-12);
}

TEST(ScriptLoad, FlatPlaneV8PhasesFromExplicitAngles) {
  EngineDescription d = load("flat_plane_v8.mr");
  ASSERT_EQ(d.cylinders.size(), 8u);
  std::vector<int> numbers = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(firingOrder(d, numbers), (std::vector<int>{1, 5, 3, 7, 4, 8, 2, 6}));
  EXPECT_EQ(sparkDegrees(d), (std::vector<double>{0, 90, 180, 270, 360, 450, 540, 630}));
  // A flat crank puts the two pins of each bank's pairs half a turn apart: each bank fires
  // every 180 degrees, which is what gives the flat-plane its sound.
  for (int bank = 0; bank < 2; bank++) {
    std::vector<double> a;
    for (const auto& c : d.cylinders)
      if (c.bank == bank) a.push_back(std::round(c.sparkAngleRad / kDeg));
    std::sort(a.begin(), a.end());
    for (size_t i = 1; i < a.size(); i++) EXPECT_EQ(a[i] - a[i - 1], 180) << "bank " << bank;
  }
}

TEST(ScriptLoad, SameDescriptionFromFourThreadsAtOnce) {
  EngineDescription want = load("big_block.mr");
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t, &failures, &want] {
      const char* names[] = {"big_block.mr", "odd_fire_v6.mr", "flat_plane_v8.mr", "big_block.mr"};
      for (int i = 0; i < 8; i++) {
        auto d = pistara::loadEngine(kScripts + "/engines/" + names[(t + i) % 4], kFolders);
        if (!d) {
          failures[size_t(t)]++;
          continue;
        }
        if (std::string(names[(t + i) % 4]) == "big_block.mr" &&
            (d->cylinders.size() != 8 || d->cylinders[3].sparkAngleRad != want.cylinders[3].sparkAngleRad ||
             d->cylinders[3].intakeLobe.liftM != want.cylinders[3].intakeLobe.liftM))
          failures[size_t(t)]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
