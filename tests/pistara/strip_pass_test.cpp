// The car on the strip through the C exports: a 350 small block behind the default
// drivetrain the game writes (th400, 3,000 stall converter, drag radials, 3.73 gears), its
// quarter mile, the beams and clocks, the same pass at 4 kHz, a manual stalled by a dropped
// clutch, and engines that do not run not driving the car.
#include <gtest/gtest.h>

#include <cstdio>

#include "strip_driver.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace pistara::strip {
namespace {

const fs::path kFixtures = fs::path(VANTORY_FIXTURES) / "strip";

// The fixture engine with the drivetrain block the game writes for a car with this drivetrain.
std::string scriptWith(const vuveru::DrivetrainSpec* spec, double torqueLbFt = 400) {
  std::string engine = readText(kFixtures / "small_block_350.mr");
  auto text = vuveru::applyDrivetrain(engine, spec, torqueLbFt);
  return text ? *text : std::string();
}

vuveru::DrivetrainSpec manualSpec() {
  vuveru::DrivetrainSpec d = vuveru::DefaultDrivetrain();
  vuveru::setGearbox(d, "manual4");
  return d;
}

struct Loaded {
  ScriptFile file;
  Car car;
  Loaded(const std::string& text, const char* tag) : file(text, tag), car(file.path, kFixtures) {}
};

TEST(StripExports, TheDrivetrainGroupIsThereAndAnEngineAloneHasNone) {
  Module& m = library();
  ASSERT_TRUE(withDrivetrain(m)) << m.error;
#define PZ_CHECK(name, ret, args) EXPECT_NE(m.name, nullptr) << #name;
  PZ_DT_EXPORTS(PZ_CHECK)
#undef PZ_CHECK

  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  Loaded withDt(scriptWith(&spec), "dt");
  ASSERT_NE(withDt.car.h, 0u) << withDt.car.error;
  EXPECT_EQ(m.pz_dt_present(withDt.car.h), 1);
  EXPECT_EQ(m.pz_dt_gearbox_type(withDt.car.h), 1);
  DtReadings d = withDt.car.dt();
  EXPECT_EQ(d[R::kGears], 3);
  EXPECT_NEAR(d[R::kTireRadiusIn], 14, 0.1);
  Readings e = withDt.car.engine();
  EXPECT_EQ(e[8], 3);  // gears in the engine readings too
  // The core gear export asks the drivetrain for the gear, as its own request does.
  m.pz_set_gear(withDt.car.h, 1);
  withDt.car.tick();
  EXPECT_EQ(withDt.car.dt()[R::kGear], 1);
  EXPECT_EQ(withDt.car.engine()[7], 1);
  m.pz_dt_request_gear(withDt.car.h, -1);
  withDt.car.tick();
  EXPECT_EQ(withDt.car.dt()[R::kGear], -1);

  Loaded alone(scriptWith(nullptr), "alone");
  ASSERT_NE(alone.car.h, 0u) << alone.car.error;
  EXPECT_EQ(m.pz_dt_present(alone.car.h), 0);
  EXPECT_EQ(m.pz_dt_gearbox_type(alone.car.h), -1);
  DtReadings preset;
  preset.fill(7);
  EXPECT_EQ(m.pz_dt_get_readings(alone.car.h, preset.data(), PZ_DT_READINGS), 0);
  for (double v : preset) EXPECT_EQ(v, 7);
  m.pz_dt_request_gear(alone.car.h, 0);
  m.pz_dt_reset_run(alone.car.h, 0);
  m.pz_set_gear(alone.car.h, 1);
  // A handle that is not live is refused.
  EXPECT_EQ(m.pz_dt_present(alone.car.h + 1), 0);
  EXPECT_EQ(m.pz_dt_gearbox_type(0), -1);
}

TEST(StripPass, DefaultDrivetrainOnA350RunsTheQuarterLikeTheRealThing) {
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  Loaded l(scriptWith(&spec), "pass");
  Car& c = l.car;
  ASSERT_NE(c.h, 0u) << c.error;
  double peakRpm = 0;
  const double hp = c.dynoPeakHp(&peakRpm);
  ASSERT_TRUE(c.start());
  std::string path = std::string(VANTORY_BUILD_DIR) + "/strip_default_350_pass.csv";
  std::FILE* csv = std::fopen(path.c_str(), "w");
  if (csv) std::fprintf(csv, "%s\n", kPassCsvHeader);
  PassOptions o;
  o.stageRpm = 1500;  // a street car: off the foot brake
  o.csv = csv;
  PassResult r = runPass(c, o);
  if (csv) std::fclose(csv);
  const double lb = vuveru::DefaultDrivetrain().Value("car/mass").value_or(3400);
  std::printf("350 V8, %.0f hp at %.0f rpm, %.0f lb: ET %.3f s (formula %.3f), trap %.1f mph (formula %.1f), "
              "60 ft %.3f s, 330 ft %.3f s, 1/8 %.3f s @ %.1f mph\n",
              hp, peakRpm, lb, r.et, formulaEt(hp, lb), r.trap, formulaTrapMph(hp, lb), r.t60, r.t330, r.t660,
              r.trap660);
  ASSERT_TRUE(r.finished) << r.note;
  EXPECT_GT(r.et, 12.0);
  EXPECT_LT(r.et, 14.0);
  EXPECT_GT(r.trap, 100.0);
  EXPECT_LT(r.trap, 115.0);
  EXPECT_GT(r.t60, 1.6);
  EXPECT_LT(r.t60, 2.0);
  EXPECT_LT(r.t60, r.t330);
  EXPECT_LT(r.t330, r.t660);
  EXPECT_LT(r.t660, r.t1000);
  EXPECT_LT(r.t1000, r.et);
  EXPECT_LT(r.trap660, r.trap);
  EXPECT_TRUE(r.allFinite);
  EXPECT_TRUE(r.crossingTicks) << r.note;
}

TEST(StripPass, SamePassAtFourKilohertz) {
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  double et[2], trap[2];
  const int rates[2] = {4000, 10000};
  for (int i = 0; i < 2; ++i) {
    Loaded l(scriptWith(&spec), "rate");
    ASSERT_NE(l.car.h, 0u) << l.car.error;
    l.car.m.pz_set_simulation_frequency(l.car.h, rates[i]);
    ASSERT_TRUE(l.car.start());
    PassOptions o;
    o.stageRpm = 1500;
    PassResult r = runPass(l.car, o);
    ASSERT_TRUE(r.finished) << rates[i];
    EXPECT_TRUE(r.allFinite) << rates[i];
    et[i] = r.et;
    trap[i] = r.trap;
  }
  std::printf("4 kHz: %.3f s @ %.1f mph, 10 kHz: %.3f s @ %.1f mph\n", et[0], trap[0], et[1], trap[1]);
  EXPECT_NEAR(et[0], et[1], 0.02 * et[1]);
  EXPECT_NEAR(trap[0], trap[1], 0.02 * trap[1]);
}

TEST(StripBeams, StagedShowsBothBeamsAndFurtherBackNeither) {
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  Loaded l(scriptWith(&spec), "beams");
  Car& c = l.car;
  ASSERT_NE(c.h, 0u) << c.error;
  struct Case {
    double feet;
    bool preStaged, staged;
  } cases[] = {{0, true, true}, {1.5, false, false}, {0.3, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.feet);
    c.m.pz_dt_reset_run(c.h, k.feet);
    c.tick();
    DtReadings d = c.dt();
    EXPECT_EQ(d[R::kPreStaged] != 0, k.preStaged);
    EXPECT_EQ(d[R::kStaged] != 0, k.staged);
    EXPECT_EQ(d[R::kRunTimer], 0);
    EXPECT_EQ(d[R::kT60], 0);
    EXPECT_EQ(d[R::kFinished], 0);
  }
  c.m.pz_dt_reset_run(c.h, 0);
  EXPECT_NEAR(c.dt()[R::kDistanceFt], -0.958, 1e-9);
}

// The clutch dropped in first gear with the engine at idle: the engine cannot pull the
// car from rest at idle and stalls; with the clutch out it keeps running.
TEST(StripClutch, AManualStallsWhenTheClutchIsDroppedAtIdle) {
  vuveru::DrivetrainSpec spec = manualSpec();
  Loaded l(scriptWith(&spec), "stall");
  Car& c = l.car;
  ASSERT_NE(c.h, 0u) << c.error;
  Module& m = c.m;
  ASSERT_EQ(m.pz_dt_gearbox_type(c.h), 0);
  m.pz_set_clutch(c.h, 0);
  m.pz_dt_set_brake(c.h, 0);
  ASSERT_TRUE(c.start());
  m.pz_dt_request_gear(c.h, 0);
  c.run(1.0);
  // Clutch in, in gear: the engine idles on and the car stays.
  EXPECT_GT(c.rpm(), 400);
  EXPECT_LT(c.dt()[R::kSpeedMph], 0.3);
  EXPECT_EQ(c.dt()[R::kGear], 0);
  m.pz_set_clutch(c.h, 1);
  c.run(2.0);
  EXPECT_LT(c.rpm(), 50);
  EXPECT_LT(c.dt()[R::kSpeedMph], 3);
  EXPECT_NEAR(c.dt()[R::kClutchPedal], 1, 1e-9);
}

// Ignition off: no spark, so full throttle in gear does nothing.
TEST(StripEngine, AStoppedEngineDoesNotDrive) {
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  Loaded l(scriptWith(&spec), "stopped");
  Car& c = l.car;
  ASSERT_NE(c.h, 0u) << c.error;
  Module& m = c.m;
  m.pz_dt_set_brake(c.h, 0);
  m.pz_dt_request_gear(c.h, 0);
  m.pz_set_ignition(c.h, 0);
  m.pz_set_throttle(c.h, 1);
  c.run(2.0);
  EXPECT_LT(c.rpm(), 1);
  EXPECT_LT(c.dt()[R::kSpeedMph], 0.1);
  EXPECT_LT(c.dt()[R::kDistanceFt], -0.9);
}

// A blown engine cranks but does not run, so the car stays.
TEST(StripEngine, ABlownEngineDoesNotDrive) {
  ASSERT_NE(library().pz_ext_add_damage, nullptr) << "the library lacks engine damage";
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  Loaded l(scriptWith(&spec), "blown");
  Car& c = l.car;
  ASSERT_NE(c.h, 0u) << c.error;
  Module& m = c.m;
  m.pz_ext_add_damage(c.h, 1.5);
  m.pz_dt_set_brake(c.h, 0);
  m.pz_dt_request_gear(c.h, 0);
  m.pz_set_ignition(c.h, 1);
  m.pz_set_throttle(c.h, 1);
  m.pz_set_starter(c.h, 1);
  c.run(2.0);
  m.pz_set_starter(c.h, 0);
  c.run(1.0);
  EXPECT_LT(c.rpm(), 300);
  EXPECT_LT(c.dt()[R::kSpeedMph], 1);
}

// The two-step's cut is a spark cut in the engine: on the transbrake at full throttle the
// engine would flash the converter past its stall speed; with the limiter it stays at it.
TEST(StripEngine, TheTwoStepHoldsTheRevsOnTheTransbrake) {
  vuveru::DrivetrainSpec spec = vuveru::DefaultDrivetrain();
  double heldRpm[2] = {};
  bool cutSeen[2] = {};
  for (int limited = 0; limited < 2; ++limited) {
    Loaded l(scriptWith(&spec), "twostep");
    Car& c = l.car;
    ASSERT_NE(c.h, 0u) << c.error;
    Module& m = c.m;
    ASSERT_TRUE(c.start());
    m.pz_dt_request_gear(c.h, 0);
    m.pz_dt_set_brake(c.h, 1);
    m.pz_dt_set_transbrake(c.h, 1);
    m.pz_dt_set_launch_rpm(c.h, limited ? 2200 : 0);
    c.run(0.5);
    m.pz_set_throttle(c.h, 1);
    c.run(1.0);
    double sum = 0;
    int n = 0;
    c.run(1.0, [&] {
      sum += c.rpm();
      ++n;
      cutSeen[limited] = cutSeen[limited] || c.dt()[R::kIgnitionCut] != 0;
    });
    heldRpm[limited] = sum / n;
    EXPECT_LT(c.dt()[R::kSpeedMph], 0.5);
    EXPECT_NE(c.dt()[R::kTransbrake], 0);
  }
  std::printf("on the transbrake: %.0f rpm free, %.0f rpm on a 2,200 rpm two-step\n", heldRpm[0], heldRpm[1]);
  EXPECT_FALSE(cutSeen[0]);
  EXPECT_TRUE(cutSeen[1]);
  EXPECT_GT(heldRpm[0], 2600);
  EXPECT_NEAR(heldRpm[1], 2200, 250);
}

}  // namespace
}  // namespace pistara::strip
