// The dyno against the recording stand-in library, whose readings the tests write: the automatic
// pull's states and limits, a measurement by hand and by the pull, the sheets kept, the peaks.
#include <gtest/gtest.h>

#include <regex>

#include "app/files.h"
#include "ecu/tune.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkD = 0x44;
constexpr int rpmSlot = 0, torqueSlot = 3, throttleSlot = 5, dynoSlot = 14;
constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";

// 600 N m at 3000 RPM, falling 0.1 N m an RPM either side: 443 lb-ft at 3000, and power peaks at
// 4500 RPM with 450 N m, 284 hp.
double torqueNm(double rpm) { return 600 - 0.1 * std::fabs(rpm - 3000); }
const std::string expected =
    "Dyno results: peak power 284 horsepower at 4500 RPM. Peak torque 443 pound feet at 3000 RPM. The converter and "
    "clutch are now sized to this torque. Control S keeps it.";

struct Dyno : ::testing::Test {
  Game g;
  vuveru::CarSpec car = vuveru::CarModelByName(carName)->NewCar();
  // The stand-in reports dyno mode as the game last set it, as the library does.
  bool follows = true;

  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    car.Drivetrain->Values["drivetrain/launch_rpm"] = 3500;
    g.loadCar(car);
    g.stripStandIn(3);
    g.fake->engine[rpmSlot] = 800;
  }
  template <class F>
  auto with(F f) {
    std::lock_guard l(g.a->mu);
    return f(*g.a);
  }
  int64_t state() {
    return with([](app::App& a) { return a.dy.autoPull; });
  }
  double throttle() {
    return with([](app::App& a) { return a.tk.sentThrottle; });
  }
  // Ticks, keeping the dyno and launch limiter commands that reached the stand-in.
  std::vector<std::string> dynoSent, launchSent;
  void tick(int n = 1) {
    for (int i = 0; i < n; i++) {
      g.mark();
      g.ticks(1);
      for (const auto& c : g.calls())
        if (c.rfind("pz_set_dyno ", 0) == 0) {
          dynoSent.push_back(c);
          if (follows) g.fake->engine[dynoSlot] = c[12] == '1';
        } else if (c.rfind("pz_dt_set_launch_rpm ", 0) == 0) {
          launchSent.push_back(c);
        }
    }
  }
  void reading(double rpm, double throttle = 1) {
    g.fake->engine[rpmSlot] = rpm;
    g.fake->engine[torqueSlot] = torqueNm(rpm);
    g.fake->engine[throttleSlot] = throttle;
  }
  // Full throttle from 1000 to 6000 RPM, 100 RPM every tenth of a second, then held at the top.
  void sweep(double holdSeconds) {
    for (double rpm = 1000; rpm <= 6000; rpm += 100) {
      reading(rpm);
      tick(6);
    }
    tick(int(holdSeconds * 60));
  }
  // A measurement the test switches on and off in the stand-in's readings.
  void measure(const std::vector<double>& rpms) {
    g.fake->engine[dynoSlot] = 1;
    for (double rpm : rpms) {
      reading(rpm);
      tick();
    }
    g.fake->engine[dynoSlot] = 0;
    tick(2);
  }
  std::string resultsFile() {
    EXPECT_TRUE(app::waitForSaves(2s));
    std::ifstream in(g.dataDir() / "logs" / "dyno results.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  int said(const std::string& line) {
    auto all = g.console();
    return int(std::count(all.begin(), all.end(), line));
  }
};

}  // namespace

TEST_F(Dyno, AnAutomaticPullWaitsPullsAndLetsGoOnTheGamesClock) {
  g.tap(vkD, true);
  EXPECT_EQ(state(), app::pullWaiting);
  EXPECT_EQ(g.console().back().rfind(std::string("Dyno pull for ") + carName + ". The engine warms up", 0), 0u);
  // While it waits the player's gas works the engine.
  with([](app::App& a) { a.gas = 0.3; });
  tick(180);
  EXPECT_EQ(state(), app::pullWaiting) << "exactly 3 s is not yet more than 3 s";
  EXPECT_NEAR(throttle(), 0.3, 1e-9);
  EXPECT_TRUE(dynoSent.empty());
  tick();
  EXPECT_EQ(state(), app::pullPulling);
  EXPECT_TRUE(with([](app::App& a) { return a.dyno; }));
  tick();
  EXPECT_EQ(dynoSent, std::vector<std::string>{"pz_set_dyno 1 0 0"});

  // From here the pedal does not count.
  with([](app::App& a) { a.gas = 0; });
  sweep(0);
  EXPECT_EQ(state(), app::pullPulling);
  EXPECT_DOUBLE_EQ(throttle(), 1);
  // 6474 is the last rise of more than 40; the pull ends 2.5 s after it.
  reading(6474);
  tick();
  reading(6500);
  tick(151);
  EXPECT_EQ(state(), app::pullPulling) << "2.5 s after the rise is not yet more than 2.5 s";
  tick();
  EXPECT_EQ(state(), app::pullFinished);
  EXPECT_EQ(said("The engine stopped climbing at 6450 RPM, so the pull ended there."), 1);
  tick();
  EXPECT_EQ(dynoSent.back(), "pz_set_dyno 0 0 0");
  tick(2);
  EXPECT_EQ(state(), app::pullIdle);
  EXPECT_EQ(said(expected), 1);
  tick(20);
  EXPECT_LT(throttle(), 1e-9) << "the throttle is given back";

  std::string file = resultsFile();
  EXPECT_TRUE(std::regex_match(file, std::regex(R"([A-Z][a-z]{2} \d{1,2}, \d{4} \d{1,2}:\d{2} [AP]M, )" +
                                                std::string(carName) + R"(: Dyno results: [^\r\n]+\r\n)")))
      << file;
  EXPECT_NE(file.find(expected), std::string::npos);
  with([](app::App& a) {
    ASSERT_EQ(a.dy.sheets.size(), 1u);
    EXPECT_EQ(a.dy.sheets[0].car, carName);
    EXPECT_EQ(a.dy.sheets[0].curve.size(), 52u) << "every 100 RPM from 1000 to 6000, and the top";
    EXPECT_EQ(a.spec->Drivetrain->MeasuredTorque, 443);
    EXPECT_TRUE(a.dtChanged);
  });
}

// The same readings make the same result, the same line and a sheet whichever way the dyno ran.
TEST_F(Dyno, ByHandTheDynoMeasuresAsThePullDoes) {
  for (bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic pull" : "dyno key");
    size_t before = with([](app::App& a) { return a.dy.sheets.size(); });
    if (automatic) {
      g.tap(vkD, true);
      tick(182);
      ASSERT_EQ(state(), app::pullPulling);
      sweep(2.6);
    } else {
      g.tap(vkD);
      EXPECT_EQ(g.console().back(), "Dyno on. The engine is loaded like a car in gear.");
      tick(2);
      sweep(2.6);
      g.tap(vkD);
    }
    tick(4);
    EXPECT_EQ(state(), app::pullIdle);
    with([&](app::App& a) {
      EXPECT_FALSE(a.dyno);
      ASSERT_EQ(a.dy.sheets.size(), before + 1);
      EXPECT_EQ(a.dy.sheets.back().words() + " The converter and clutch are now sized to this torque. Control S keeps it.",
                expected);
    });
    g.fake->engine[throttleSlot] = 0;
  }
  EXPECT_EQ(said(expected), 2);
  std::string file = resultsFile();
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
}

// A pull whose dyno never comes on, or is switched off again before it showed, ends and gives
// the throttle back rather than holding it open for ever.
TEST_F(Dyno, APullWithoutTheDynoEndsAndGivesTheThrottleBack) {
  for (bool keyPressed : {false, true}) {
    SCOPED_TRACE(keyPressed ? "D pressed as the pull began" : "the library never reports dyno mode");
    follows = keyPressed;
    g.tap(vkD, true);
    tick(181);
    ASSERT_EQ(state(), app::pullPulling);
    if (keyPressed) g.tap(vkD);
    tick(60);
    EXPECT_EQ(state(), app::pullPulling);
    EXPECT_DOUBLE_EQ(throttle(), 1);
    tick(3 * 60);
    EXPECT_EQ(state(), app::pullIdle);
    EXPECT_EQ(said("The dyno did not come on, so the pull was stopped."), keyPressed ? 2 : 1);
    EXPECT_EQ(dynoSent.back(), "pz_set_dyno 0 0 0");
    tick(60);
    EXPECT_LT(throttle(), 1e-9);
    with([](app::App& a) {
      EXPECT_FALSE(a.dyno);
      EXPECT_TRUE(a.dy.sheets.empty());
    });
    dynoSent.clear();
  }
}

// An engine that never stops climbing is let go after a minute, and its pull is read as any other.
TEST_F(Dyno, APullStillClimbingAfterAMinuteEndsThere) {
  g.tap(vkD, true);
  tick(181);
  ASSERT_EQ(state(), app::pullPulling);
  double rpm = 1000;
  for (int i = 0; i < 61 * 60 && state() == app::pullPulling; i++) {
    if (i % 60 == 0) reading(rpm += 50);
    tick();
  }
  EXPECT_EQ(state(), app::pullFinished);
  EXPECT_EQ(said("The engine was still climbing at 4000 RPM after 60 seconds, so the pull ended there."), 1);
  tick(3);
  EXPECT_EQ(state(), app::pullIdle);
  EXPECT_EQ(said(expected), 0) << "a shorter curve";
  EXPECT_EQ(g.console().back().rfind("Dyno results: peak power ", 0), 0u) << g.console().back();
  with([](app::App& a) { EXPECT_EQ(a.dy.sheets.size(), 1u); });
}

TEST_F(Dyno, ACarLoadEndsAnAutomaticPull) {
  for (bool pulling : {false, true}) {
    SCOPED_TRACE(pulling ? "pulling" : "waiting");
    g.tap(vkD, true);
    tick(pulling ? 190 : 60);
    ASSERT_EQ(state(), pulling ? app::pullPulling : app::pullWaiting);
    if (pulling) reading(3000);
    tick(30);
    // A new instance starts off the dyno.
    g.loadCar(car);
    g.fake->engine[dynoSlot] = 0;
    EXPECT_EQ(state(), app::pullIdle);
    tick(5 * 60);
    EXPECT_EQ(state(), app::pullIdle);
    EXPECT_LT(throttle(), 1e-9);
    with([](app::App& a) {
      EXPECT_FALSE(a.dyno);
      EXPECT_TRUE(a.dy.sheets.empty()) << "a measurement cut by a load has no result";
    });
    EXPECT_FALSE(fs::exists(g.dataDir() / "logs" / "dyno results.txt"));
  }
}

// The engine never runs: the pull waits 15 s for it, then goes without a word.
TEST_F(Dyno, APullOfABlownEngineSaysOnlyWhyItWontStart) {
  with([](app::App& a) { a.blown[a.spec->Name] = true; });
  const size_t from = g.spoken().size(), printed = g.console().size();
  g.tap(vkD, true);
  EXPECT_EQ(state(), app::pullIdle);
  tick(16 * 60);
  EXPECT_EQ(state(), app::pullIdle);
  // The voice takes its lines on its own thread: wait for this one, then read all it got.
  EXPECT_TRUE(g.saidContaining("This engine is blown", 5s));
  const auto said = g.spoken();
  EXPECT_EQ(std::vector<std::string>(said.begin() + int64_t(from), said.end()),
            std::vector<std::string>{"This engine is blown and won't turn over. Shift K rebuilds it."});
  EXPECT_TRUE(g.consoleSince(printed).empty());
  EXPECT_TRUE(dynoSent.empty());
}

// Ten sheets of all cars together, the newest last; fewer than four bins is spoken and written but
// kept as no sheet.
TEST_F(Dyno, TheSheetListKeepsTheTenNewest) {
  measure({2000, 2100, 2200, 2300});
  vuveru::CarSpec other = car.Clone();
  other.Name = "Second car";
  g.loadCar(other);
  for (int i = 0; i < 10; i++) measure({2000, 2100, 2200, 2300 + 100.0 * i});
  measure({2000, 2100, 2200});
  with([](app::App& a) {
    ASSERT_EQ(a.dy.sheets.size(), 10u);
    for (const auto& s : a.dy.sheets) EXPECT_EQ(s.car, "Second car") << "the first car's only sheet went first";
    EXPECT_EQ(a.dy.sheets.back().curve.rbegin()->first, 3200) << "newest last";
  });
  std::string file = resultsFile();
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 12) << "every measurement is written, sheet or not";
}

// On the stand's dyno the launch limiter is off; off the dyno the car's launch RPM comes back, or
// the two-step a running tune last sent.
TEST_F(Dyno, TheLaunchLimiterIsOffWhileTheDynoRuns) {
  struct Case {
    const char* name;
    double tuneTwoStep;
    std::string back;
  };
  for (const auto& c : {Case{"the car's launch RPM", 0, "pz_dt_set_launch_rpm 3500"},
                        Case{"a running tune's two-step", 4200, "pz_dt_set_launch_rpm 4200"}}) {
    SCOPED_TRACE(c.name);
    if (c.tuneTwoStep > 0)
      with([&](app::App& a) {
        a.useTune(std::make_shared<ecu::Tune>(ecu::Default(750, 6500, 3, false, false, 0)));
        a.ecu.sent.twoStep = c.tuneTwoStep;
      });
    launchSent.clear();
    tick(5);
    EXPECT_TRUE(launchSent.empty()) << "off the dyno nothing is sent";
    g.tap(vkD);
    tick(60);
    EXPECT_EQ(launchSent, std::vector<std::string>{"pz_dt_set_launch_rpm 0"}) << "once";
    g.tap(vkD);
    tick(60);
    EXPECT_EQ(launchSent, (std::vector<std::string>{"pz_dt_set_launch_rpm 0", c.back}));
  }
}

// What one tick adds to the peaks, and how they are spoken.
TEST(DynoPeaks, GatesBinsAndWords) {
  struct sample {
    double rpm, throttle, torqueLbFt, boostPsi;
  };
  struct Case {
    const char* name;
    std::vector<sample> ticks;
    std::vector<int64_t> bins;
    std::string words;
  };
  const double nm = 1 / 0.7376;
  const std::vector<Case> cases = {
      {"below the gates nothing counts, not even boost", {{999, 1, 500, 20}, {3000, 0.79, 500, 20}}, {}, ""},
      {"1,000 RPM counts, in the 1000 bin",
       {{1000, 0.8, 200, 0}},
       {1000},
       "Dyno results: peak power 38 horsepower at 1000 RPM. Peak torque 200 pound feet at 1000 RPM."},
      {"1,049 falls in the 1000 bin, 1,050 in the 1100 bin", {{1049, 1, 300, 0}, {1050, 1, 300, 0}}, {1000, 1100},
       "Dyno results: peak power 60 horsepower at 1050 RPM. Peak torque 300 pound feet at 1050 RPM."},
      {"ties keep the first RPM; 6,474 is spoken as 6450, 6,475 as 6500",
       {{6474, 1, 400, 0}, {6475, 1, 400, 0}, {6475, 1, 399.9, 0}, {6474, 1, 400, 0}},
       {6500},
       "Dyno results: peak power 493 horsepower at 6500 RPM. Peak torque 400 pound feet at 6450 RPM."},
      {"0.6 horsepower is silent", {{1000, 1, 3.15, 0}}, {1000}, ""},
      {"0.9 psi has no boost sentence",
       {{5000, 1, 500, 0.9}},
       {5000},
       "Dyno results: peak power 476 horsepower at 5000 RPM. Peak torque 500 pound feet at 5000 RPM."},
      {"1.5 psi says 2",
       {{5000, 1, 500, 1.5}},
       {5000},
       "Dyno results: peak power 476 horsepower at 5000 RPM. Peak torque 500 pound feet at 5000 RPM. Peak boost 2 psi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::dynoPeaks p;
    for (const auto& s : c.ticks) {
      pista::Readings r;
      r.RPM = s.rpm;
      r.Throttle = s.throttle;
      r.DynoTorqueNm = s.torqueLbFt * nm;
      pista::ExtReadings x;
      x.BoostPsi = s.boostPsi;
      p.add(r, x);
    }
    std::vector<int64_t> bins;
    for (const auto& [bin, lbft] : p.curve) bins.push_back(bin);
    EXPECT_EQ(bins, c.bins);
    EXPECT_EQ(p.words(), c.words);
    if (c.bins.empty()) { EXPECT_EQ(p.boost, 0); }
  }
}
