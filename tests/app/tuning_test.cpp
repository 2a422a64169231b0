// The engine computer on the car against the recording stand-in library: which tune runs after a
// car load, and what each tick sends to the simulator through the command queue.
#include <gtest/gtest.h>

#include <sstream>

#include "ecu/tune_file.h"
#include "game_fixture.h"
#include "parts/induction.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkG = 0x47;
constexpr int blower = 1, turbo = 2;

std::string sent(const std::string& name, double v) {
  std::ostringstream os;
  os << name << ' ' << v;
  return os.str();
}
std::string timingSent(double deg) { return sent("pz_ext_set_timing_offset", deg); }
std::string fuelSent(double factor) { return sent("pz_ext_set_fuel_enrichment", factor); }
std::string boostSent(double psi) { return sent("pz_ext_set_boost_target", psi * pista::psiToKPa); }
std::string launchSent(double rpm) { return sent("pz_dt_set_launch_rpm", rpm); }

struct Tuning : ::testing::Test {
  Game g;
  vuveru::CarSpec car = vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar();

  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(2);
    g.noBurnout();  // tuning's share of a pass, from the line
    car.Drivetrain->Values["drivetrain/launch_rpm"] = 3500;
  }
  fs::path tunes() { return g.dataDir() / "tunes"; }
  // A saved tune, marked active for the car.
  void activeTune(const ecu::Tune& t) {
    ASSERT_TRUE(ecu::Save(tunes(), car.Name, t));
    ASSERT_TRUE(ecu::SetActive(tunes(), car.Name, t.Name));
  }
  void load(int features) {
    g.fake->features = features;
    g.loadCar(car);
  }
  // What reached the simulator of the engine computer's four controls since the mark.
  std::vector<std::string> sends() {
    std::vector<std::string> out;
    for (const auto& c : g.calls())
      for (const char* name : {"pz_ext_set_timing_offset", "pz_ext_set_fuel_enrichment", "pz_ext_set_boost_target",
                               "pz_dt_set_launch_rpm"})
        if (c.rfind(std::string(name) + " ", 0) == 0) out.push_back(c);
    return out;
  }
  template <class F>
  void with(F f) {
    std::lock_guard l(g.a->mu);
    f(*g.a);
  }
  // Two ticks after the change: the commands the first queued have run in the second, and
  // anything a steady tick sent would show in the next step.
  std::vector<std::string> step(std::function<void()> change = {}) {
    g.mark();
    if (change) with([&](app::App&) { change(); });
    g.ticks(2);
    return sends();
  }
  ecu::Tune tune(const std::string& name) {
    ecu::Tune t = ecu::Default(750, 6500, 2, true, false, 15);
    t.Name = name;
    return t;
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(Tuning, ACarWithoutATuneSendsNothing) {
  load(turbo);
  EXPECT_EQ(step(), V{});
  g.tap(vkG);
  ASSERT_TRUE(g.a->drv.on);
  g.mark();
  g.ticks(30);
  EXPECT_EQ(sends(), V{});
  EXPECT_EQ(g.a->ecuScale, 1);
  EXPECT_EQ(g.a->ecu.out, ecu::Outputs{});
}

TEST_F(Tuning, AScriptedRunSendsOnlyWhatChangedAndRestoresOnce) {
  ecu::Tune t = tune("Street");
  t.BoostByGear = {14, 0};
  t.Timing.V.assign(t.Timing.Load.size(), std::vector<double>(t.Timing.RPM.size(), 2));
  activeTune(t);
  load(turbo);
  ASSERT_TRUE(g.a->ecu.tune);
  EXPECT_EQ(*g.a->ecu.tune, t);
  auto& a = *g.a;

  // Neutral on the stand: no boost target, and the car's spring is not known, so none is sent;
  // the launch RPM waits for the strip.
  EXPECT_EQ(step(), (V{timingSent(2), fuelSent(1)}));
  EXPECT_EQ(step(), V{}) << "steady: nothing";
  EXPECT_EQ(step([&] { g.fake->dt[dtGear] = 0; }), V{boostSent(14)});
  EXPECT_EQ(step([&] { g.fake->ext[0] = 90; }), V{}) << "the boost reading alone changes nothing here";
  // The car's own timing creeping by 0.04 degrees goes out once it is more than 0.05 off.
  EXPECT_EQ(step([&] { a.timing = 0.04; }), V{});
  EXPECT_EQ(step([&] { a.timing = 0.08; }), V{timingSent(2.08)});
  EXPECT_EQ(step([&] { a.timing = 0.12; }), V{});
  EXPECT_EQ(step([&] { a.timing = 0.16; }), V{timingSent(2.16)});
  EXPECT_EQ(step([&] { a.enrich = 1.0015; }), V{});
  EXPECT_EQ(step([&] { a.enrich = 1.003; }), V{fuelSent(1.003)});
  EXPECT_EQ(step([&] { a.boost = 9; g.fake->dt[dtGear] = 1; }), V{boostSent(9)}) << "second has no target";
  EXPECT_EQ(step([&] { a.boost = 0; }), V{boostSent(0)}) << "back to the car's own wastegate";

  // Dropped: the car's own values go back in one command, once.
  EXPECT_EQ(step([&] { a.useTune(nullptr); }), (V{timingSent(0.16), fuelSent(1.003), launchSent(3500)}));
  EXPECT_EQ(step(), V{});
  EXPECT_EQ(a.ecuScale, 1);

  // A new tune sends everything again.
  EXPECT_EQ(step([&] { a.useTune(std::make_shared<ecu::Tune>(t)); }), (V{timingSent(2.16), fuelSent(1.003)}));
}

TEST_F(Tuning, ADroppedBoostTargetIsTakenBack) {
  ecu::Tune t = tune("Boost");
  t.BoostByGear = {20, 20};
  activeTune(t);
  load(turbo);
  g.fake->dt[dtGear] = 0;
  EXPECT_EQ(step(), (V{timingSent(0), fuelSent(1), boostSent(20)}));
  EXPECT_EQ(step([&] { g.a->useTune(nullptr); }), (V{timingSent(0), fuelSent(1), boostSent(0), launchSent(3500)}));
}

TEST_F(Tuning, ABlowerCarNeverGetsABoostTarget) {
  ecu::Tune t = tune("Blown");
  t.BoostByGear = {14, 14};
  t.LaunchBoost = 8;
  activeTune(t);
  load(blower);
  g.fake->dt[dtGear] = 0;
  EXPECT_EQ(step(), (V{timingSent(0), fuelSent(1)}));
  g.tap(vkG);
  ASSERT_TRUE(g.a->drv.on);
  g.mark();
  g.ticks(30);
  for (const auto& s : sends()) EXPECT_EQ(s.find("boost"), std::string::npos) << s;
  EXPECT_EQ(step([&] { g.a->useTune(nullptr); }), (V{timingSent(0), fuelSent(1), launchSent(3500)}));
}

TEST_F(Tuning, TheLaunchRPMGoesOutOnlyAtTheStrip) {
  struct Case {
    double twoStep, want;
  } cases[] = {{0, 3500}, {4800, 4800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.twoStep);
    ecu::Tune t = tune("Launch");
    t.TwoStepRPM = c.twoStep;
    activeTune(t);
    load(turbo);
    g.ticks(10);
    g.mark();
    g.tap(vkG);
    ASSERT_TRUE(g.a->drv.on);
    g.ticks(3);
    EXPECT_EQ(sends(), V{launchSent(c.want)});
    g.tap(vkG);
    ASSERT_FALSE(g.a->drv.on);
  }
}

TEST_F(Tuning, TractionControlCutsTheThrottleOnceTheRunHasStarted) {
  ecu::Tune t = tune("Grip");
  t.TCOn = true;
  activeTune(t);
  load(turbo);
  g.tap(vkG);
  ASSERT_TRUE(g.a->drv.on);
  g.fake->engine[0] = 900;
  g.ticks(20);
  with([](app::App& a) { a.gas = 1; });
  g.fake->dt[dtGear] = 0;
  g.fake->dt[dtSpeed] = 10;
  g.fake->dt[dtWheelMph] = 14;  // 40 % slip: 10 degrees asked and the cut
  g.ticks(3);
  EXPECT_EQ(g.a->ecuScale, 1) << "before the run starts traction control waits";
  g.fake->dt[dtRunTimer] = 1;
  g.fake->dt[dtSinceLaunch] = 0.5;
  g.fake->dt[dtDistance] = 5;
  g.ticks(30);
  ASSERT_TRUE(g.a->drv.started);
  EXPECT_DOUBLE_EQ(g.a->ecuScale, 0.7);
  EXPECT_NEAR(g.a->ecu.out.TCPull, 10, 0.01);
  EXPECT_NEAR(g.a->ecu.out.TimingDeg, -10, 0.01);
  g.mark();
  g.ticks(1);
  double throttle = -1;
  for (const auto& c : g.calls(true))
    if (c.rfind("pz_set_throttle ", 0) == 0) throttle = std::stod(c.substr(16));
  EXPECT_NEAR(throttle, 0.7, 1e-9) << "the cut reaches the engine";
}

TEST_F(Tuning, TheActiveTuneIsFoundByItsNameAndSavesGoOutInOrder) {
  ecu::Tune other = tune("Other");
  other.LaunchTiming = 3;
  ASSERT_TRUE(ecu::Save(tunes(), car.Name, other));
  ecu::Tune street = tune("Street");
  street.LaunchTiming = 1;
  activeTune(street);
  // A damaged copy of a tune under the active name is passed over.
  writeFile(ecu::Dir(tunes(), car.Name) / "broken.json", R"({"name": "Street", "timing": {"rpm": [1], "values": [[1]]}})");
  load(turbo);
  ASSERT_TRUE(g.a->ecu.tune);
  EXPECT_EQ(g.a->ecu.tune->LaunchTiming, 1);

  // Held keys: many saves in a row leave the last copy and its name.
  for (int i = 1; i <= 20; i++) {
    with([&](app::App& a) {
      a.ecu.tune->LaunchTiming = i;
      if (i == 20) a.ecu.tune->Name = "Strip";
      a.saveTune();
    });
  }
  ASSERT_TRUE(g.a->ecu.writer.flush(5s));
  EXPECT_EQ(ecu::Active(tunes(), car.Name), "Strip");
  load(turbo);
  ASSERT_TRUE(g.a->ecu.tune);
  EXPECT_EQ(g.a->ecu.tune->Name, "Strip");
  EXPECT_EQ(g.a->ecu.tune->LaunchTiming, 20);

  // An active name no file holds leaves the car without a tune, and nothing is sent.
  ASSERT_TRUE(ecu::SetActive(tunes(), car.Name, "Gone"));
  load(turbo);
  EXPECT_FALSE(g.a->ecu.tune);
  EXPECT_EQ(g.a->ecu.computer.tune, nullptr);
  EXPECT_EQ(step(), V{});
}

TEST_F(Tuning, TheCarsFiguresForANewTune) {
  load(turbo);
  with([](app::App& a) {
    a.last.Redline = 1500;
    a.lastExt.BoostPsi = 21;
    app::ecuFigures f = a.ecuCar();
    EXPECT_EQ(f.redlineRPM, 7000) << "a redline under 2000 is not believed";
    EXPECT_EQ(f.idleRPM, a.idleRPM);
    EXPECT_EQ(f.gears, int64_t(a.spec->Drivetrain->Ratios().size()));
    EXPECT_TRUE(f.turbo);
    EXPECT_FALSE(f.blower);
    EXPECT_EQ(f.boostPsi, 21) << "no spring found: the boost reading, at least 15";
    a.lastExt.BoostPsi = 3;
    EXPECT_EQ(a.ecuCar().boostPsi, 15);
  });
}

TEST_F(Tuning, ATurboCarGetsItsWastegateSpringAsItsTarget) {
  // An engine whose own script has the turbo, beside the test engine.
  fs::path engines = g.prog / "engines" / "orvel";
  auto text = parts::ApplyInduction(readFile(engines / "454_race_cam.mr"), "turbo", {.Boost = 12});
  ASSERT_TRUE(text) << text.error().msg;
  writeFile(engines / "454_turbo.mr", *text);
  ASSERT_EQ(car.Engine.rfind("orvel:", 0), 0u) << car.Engine;
  car.Engine = "orvel:454_turbo.mr";
  activeTune(tune("Spring"));
  load(turbo);
  double spring = 0;
  with([&](app::App& a) { spring = a.carBoost(); });
  EXPECT_EQ(spring, 12) << "the editor finds the turbo's spring";
  EXPECT_EQ(step(), (V{timingSent(0), fuelSent(1), boostSent(spring)}));
}
