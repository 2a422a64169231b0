// The car's tank, coolant and oil on the stand and the strip, against the recording stand-in
// library: what reaches the simulator, what is said, and when it is said again.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "game_fixture.h"
#include "tracks/tracks.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkEnter = 13, vkBackspace = 8, vkW = 0x57;
constexpr const char* raceCar = "1996 Kestrel Prairie 454 Race Cam";
// Matched as part of a console line, so a change of wording in the game must be made here too.
// With a stale text, the checks that expect zero matches would still pass.
constexpr const char* outOfFuel = "Out of fuel! The engine is starving. Shift W refuels with the engine off.";
constexpr const char* pickup =
    "The fuel is so low the pickup sucked air on the launch. Carry more fuel: Fuel at the start, in the editor.";
constexpr const char* flipped =
    "The car stood up and went over backwards! The run is over. A wheelie bar, less anti-squat, stiffer front "
    "shocks or a softer launch keep the front down. Backspace puts the car back on the line.";

// Raw reading slots of the stand-in.
constexpr int engRPM = 0, engThrottle = 5, engLitres = 6, engCylinders = 9;
constexpr int extSupply = 29, extFuelUsed = 30, extFuelMJ = 31;
constexpr int dtAccel = 2, dtFlipped = 52;

struct Chassis : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(3);
    // The strip is the default here. The stand test sets this back to 0, which stops the mass
    // calls and drops the weight from the gauges.
    g.fake->dtPresent = 1;
  }
  // Fixed values keep the expected numbers computable by hand: 3400 pounds is the weight with a
  // full tank, half of it on the rear axle. The fill is a percentage of the tank, so 45 percent of
  // 16 gallons is 7.2.
  vuveru::CarSpec car(double tankGal = 16, double fillPct = 100) {
    vuveru::CarSpec c = vuveru::CarModelByName(raceCar)->NewCar();
    c.Drivetrain->Values["fuel/tank_size"] = tankGal;
    c.Drivetrain->Values["fuel/fill"] = fillPct;
    c.Drivetrain->Values["car/mass"] = 3400;
    c.Drivetrain->Values["car/rear_weight"] = 50;
    c.Drivetrain->Strings["oil/pump"] = "stock";
    c.Fuel = "";  // gasoline
    return c;
  }
  // Loaded, with the engine caught and running at the RPM, burning gasoline.
  void running(const vuveru::CarSpec& c, double rpm = 900) {
    g.loadCar(c);
    g.fake->engine[engRPM] = rpm;
    g.fake->engine[engLitres] = 7.4;
    g.fake->engine[engCylinders] = 8;
    g.fake->ext[extFuelMJ] = 43.4;
    // A supply of 1 means the fuel system keeps up; a lower value makes the gauges report a
    // percentage.
    g.fake->ext[extSupply] = 1;
    // Enter is a toggle, so pressing it while the engine runs would switch it off. Tests that call
    // this helper more than once depend on the check.
    if (!g.a->running) g.tap(vkEnter);
    g.ticks(20);
    ASSERT_TRUE(g.a->running);
  }
  // Lines said so far that hold the text; the console has them at once, in order.
  int said(const std::string& part) {
    int n = 0;
    for (const auto& l : g.console()) n += l.find(part) != std::string::npos;
    return n;
  }
  // Matches the start of the recorded line, since the arguments follow the name after a space.
  std::vector<std::string> callsNamed(const std::string& name) {
    std::vector<std::string> out;
    for (auto& c : g.calls())
      if (c.rfind(name, 0) == 0) out.push_back(c);
    return out;
  }
  // Ticks, keeping the calls of that name: the stand-in's call log holds only a few seconds.
  std::vector<std::string> ticksCollecting(int n, const std::string& name) {
    std::vector<std::string> out;
    // Runs in chunks of at most ten ticks with a mark before each, so no call is collected twice:
    // 60 ticks make six chunks, 4 ticks make one. The caller's own mark is replaced.
    for (int i = 0; i < n; i += 10) {
      g.mark();
      g.ticks(std::min(10, n - i));
      for (auto& c : callsNamed(name)) out.push_back(c);
    }
    return out;
  }
  // Returns a copy, so the expected values of a test stay fixed while the game goes on ticking.
  app::chassisState state() {
    std::lock_guard l(g.a->mu);
    return g.a->ch;
  }
  template <class F>
  void with(F f) {
    std::lock_guard l(g.a->mu);
    f(g.a->ch);
  }
  std::string gauges() {
    // The size is taken before the key press, so an older gauge line can't be mistaken for the
    // answer. With no new line the result is empty.
    size_t from = g.console().size();
    g.tap(vkW);
    auto lines = g.consoleSince(from);
    return lines.empty() ? "" : lines.back();
  }
};

TEST_F(Chassis, AnEmptyTankStarvesTheEngineFromTheFirstTickAndSaysSoOnceItRuns) {
  g.loadCar(car(16, 0));
  g.mark();
  g.ticks(2);
  // Sending 0 lifts the limit, so an empty tank has to send a tiny positive number instead.
  EXPECT_EQ(callsNamed("pz_ext_set_fuel_supply"), std::vector<std::string>{"pz_ext_set_fuel_supply 1e-07"});
  // Then the cold engine's lower tendency to knock.
  EXPECT_EQ(callsNamed("pz_ext_set_knock_factor"),
            (std::vector<std::string>{"pz_ext_set_knock_factor 1", "pz_ext_set_knock_factor 0.85"}));
  EXPECT_EQ(said(outOfFuel), 0) << "nothing is said while the engine is off";

  g.fake->engine[engRPM] = 900;
  g.tap(vkEnter);
  g.ticks(60);
  EXPECT_EQ(said(outOfFuel), 1);
  // Still counted from the mark before the first two ticks, so the start of the engine and the 60
  // ticks after it added no second call.
  EXPECT_EQ(callsNamed("pz_ext_set_fuel_supply").size(), 1u) << "an unchanged limit is not sent again";
}

TEST_F(Chassis, ThePickupSucksAirOnlyBelowEightPercentUnderHardAcceleration) {
  struct Case {
    double fillPct, accelG;
    bool starves;
  };
  // The size of the acceleration counts, not its sign. Eight percent itself is not below the
  // limit: in a 20 gallon tank 1.4 gallons starve at 1.2 g, while 1.6 gallons don't. The 0.9 g
  // case shows that low fuel alone isn't enough.
  const Case cases[] = {{7, 1.2, true}, {7, -1.2, true}, {7, 0.9, false}, {8, 1.2, false}, {50, 2.5, false}};
  for (const auto& c : cases) {
    int before = said(pickup);
    running(car(20, c.fillPct));
    // Marked after loading and starting, so the list compared below holds just the cut and its
    // release.
    g.mark();
    g.fake->dt[dtAccel] = c.accelG;
    g.ticks(30);
    g.fake->dt[dtAccel] = 0;
    g.ticks(2);
    auto sent = callsNamed("pz_ext_set_fuel_supply");
    std::string what = std::to_string(c.fillPct) + "% at " + std::to_string(c.accelG) + " g";
    EXPECT_EQ(said(pickup) - before, c.starves ? 1 : 0) << what;
    if (c.starves) {
      // Cut while it lasts, back to no limit after.
      EXPECT_EQ(sent, (std::vector<std::string>{"pz_ext_set_fuel_supply 1e-07", "pz_ext_set_fuel_supply 0"})) << what;
    } else {
      EXPECT_TRUE(sent.empty()) << what;
    }
  }
}

TEST_F(Chassis, TheFuelSystemsOwnLimitIsSentAsTheSimulatorsFuel) {
  vuveru::CarSpec c = car();
  c.Drivetrain->Values["fuel/pump_flow"] = 600;
  c.Drivetrain->Values["fuel/injector_size"] = 60;
  g.loadCar(c);
  // The engine is never started here, so the cylinder count and fuel energy that running() would
  // set are given by hand before the first tick.
  g.fake->engine[engCylinders] = 8;
  g.fake->ext[extFuelMJ] = 43.4;
  g.mark();
  g.ticks(2);
  auto sent = callsNamed("pz_ext_set_fuel_supply");
  ASSERT_EQ(sent.size(), 1u);
  // 408 pounds an hour, divided by 2.20462 and 3600, is about 0.0514 kilograms a second.
  EXPECT_NEAR(std::stod(sent[0].substr(sent[0].find(' '))), 408 / 2.20462 / 3600, 1e-7);
}

TEST_F(Chassis, BurningFuelLightensTheCarAndTheMassReachesTheSimulator) {
  running(car(16, 100), 5000);
  // Ten gallons of gasoline, 28.4 kg, burned over a minute.
  const double kg = 10 * 3.78541 * 0.75;
  // The reading is a running total and the tank loses its increase, so the burn continues from the
  // present value. Each of the 3600 ticks adds about 0.0079 kg.
  double used = g.fake->ext[extFuelUsed];
  std::vector<std::string> sent;
  for (int i = 0; i < 3600; i++) {
    used += kg / 3600;
    g.fake->ext[extFuelUsed] = used;
    for (auto& c : ticksCollecting(1, "pz_dt_set_mass")) sent.push_back(c);
  }
  // Warm enough that the gauges don't add "still warming up", yet below the first heat warning. 90
  // degrees Celsius is read out as 194.
  with([](app::chassisState& s) { s.cool.TempC = 90; });
  auto st = state();
  EXPECT_NEAR(st.fuel.Gal, 6, 0.01);
  ASSERT_GE(sent.size(), 10u) << "the mass follows the fuel in small steps";
  std::istringstream last(sent.back().substr(sent.back().find(' ')));
  double lastKg = 0, rear = 0;
  last >> lastKg >> rear;
  // The burned fuel weighs about 62.6 pounds, which leaves 3337.4 pounds, or about 1513.8 kg.
  EXPECT_NEAR(lastKg, (3400 - 10 * 3.78541 * 0.75 * 2.20462) / 2.20462, 0.5);
  // The share starts at 0.5 with a full tank. Fuel carried behind the axle loads the rear by more
  // than its own weight, so burning it moves the balance forward.
  EXPECT_LT(rear, 0.5) << "the race car's tank sits behind the rear axle";
  EXPECT_EQ(gauges(), fmt::format("Water {} degrees. Oil pressure {} psi. Fuel 6 of 16 gallons. The car weighs {} pounds.",
                                  std::lround(32 + 9 * st.cool.TempC / 5), std::lround(st.oil.Psi),
                                  std::lround(3400 - 10 * 3.78541 * 0.75 * 2.20462)));

  // A reading that runs backwards (a new instance) burns nothing.
  g.fake->ext[extFuelUsed] = 0;
  g.ticks(5);
  // Subtracting the negative difference would put fuel back into the tank.
  EXPECT_NEAR(state().fuel.Gal, 6, 0.01);
}

TEST_F(Chassis, OnTheStandNoMassIsSentAndTheGaugesLeaveOutTheWeight) {
  g.fake->dtPresent = 0;
  running(car(16, 50));
  g.mark();
  g.ticks(30);
  EXPECT_TRUE(callsNamed("pz_dt_set_mass").empty());
  std::string words = gauges();
  EXPECT_EQ(words.find("weighs"), std::string::npos) << words;
  EXPECT_NE(words.find(". Fuel 8 of 16 gallons."), std::string::npos) << words;
}

TEST_F(Chassis, EachHeatWarningComesOncePerRiseAndAgainOnlyAfterACoolDown) {
  struct Case {
    int stage;
    double hotC, wobbleC, coolC;
    const char* words;
  };
  // The three temperatures of a row lie above the warning, between re-arm and warning, and below
  // re-arm. For stage 1, 104.5 degrees warns, 101 keeps it said and 99 re-arms it. The words carry
  // rounded Fahrenheit: 104.5 gives 220.1, so 220, and 116.5 gives 241.7, so 242.
  const Case cases[] = {
      {1, 104.5, 101, 99, "Water temperature 220 degrees: the engine is getting hot."},
      {2, 116.5, 113, 111, "Overheating! Water 242 degrees. A hot engine knocks sooner. Shut it off and cool it down: Shift W."},
      {3, 124.5, 121, 119, "The engine is boiling over at 256 degrees and it's being damaged. Shut it off now."},
  };
  running(car());
  for (const auto& c : cases) {
    // The stage below has been said already.
    with([&](app::chassisState& s) {
      // Starting one stage lower makes this tick a rise of exactly one stage.
      s.heatSaid = c.stage - 1;
      s.cool.TempC = c.hotC;
    });
    g.ticks(1);
    EXPECT_EQ(said(c.words), 1) << c.stage;
    EXPECT_EQ(state().heatSaid, c.stage);
    // A wobble above the re-arm temperature keeps it said.
    with([&](app::chassisState& s) { s.cool.TempC = c.wobbleC; });
    g.ticks(1);
    with([&](app::chassisState& s) { s.cool.TempC = c.hotC; });
    g.ticks(1);
    EXPECT_EQ(said(c.words), 1) << c.stage;
    // A real cool-down re-arms it.
    with([&](app::chassisState& s) { s.cool.TempC = c.coolC; });
    g.ticks(1);
    with([&](app::chassisState& s) { s.cool.TempC = c.hotC; });
    g.ticks(1);
    EXPECT_EQ(said(c.words), 2) << c.stage;
  }
}

TEST_F(Chassis, TheHeatWarningNeedsARunningEngine) {
  g.loadCar(car());
  // Hot enough for the first warning if the engine ran. The stage has to stay at 0, so the warning
  // isn't used up while nobody hears it.
  with([](app::chassisState& s) { s.cool.TempC = 110; });
  g.ticks(2);
  EXPECT_EQ(said("the engine is getting hot"), 0);
  EXPECT_EQ(state().heatSaid, 0);
}

TEST_F(Chassis, TheOilWarningNeedsFourTenthsOfASecondWithoutABreak) {
  const std::string warning =
      "Oil pressure low! 60 psi at 10000 RPM; the engine needs about 70. The bearings are being damaged. A "
      "high-pressure oil pump or a dry sump, in the upgrade shop, fixes that.";
  running(car());
  // A stock pump tops out at 60 psi; 10,000 RPM needs 70.
  g.fake->engine[engRPM] = 10000;
  // At 60 ticks a second, 0.4 seconds are 24 ticks. Each stretch of 22 falls short, but together
  // they would pass it, so silence after the second proves that the one tick at 3000 RPM cleared
  // the count. Four more ticks bring the second stretch to 26.
  g.ticks(22);
  g.fake->engine[engRPM] = 3000;
  g.ticks(1);
  g.fake->engine[engRPM] = 10000;
  g.ticks(22);
  EXPECT_EQ(said("Oil pressure low!"), 0) << "a break restarts the count";
  // Collected from the ticks in which the warning is due, so the first portions of damage aren't
  // lost to a later mark.
  auto damage = ticksCollecting(4, "pz_ext_add_damage");
  EXPECT_EQ(said(warning), 1);
  for (auto& d : ticksCollecting(60, "pz_ext_add_damage")) damage.push_back(d);
  EXPECT_EQ(said("Oil pressure low!"), 1);
  EXPECT_NE(gauges().find(". Oil pressure 60 psi, too low for this RPM."), std::string::npos);
  // The bearings' damage reaches the simulator in portions.
  ASSERT_FALSE(damage.empty());
  // Tiny amounts are held back until they add up, so no single call may be as small as 0.002.
  for (auto& d : damage) EXPECT_GT(std::stod(d.substr(d.find(' '))), 0.002) << d;
}

TEST_F(Chassis, GaugesWithTheEngineOffAndAStrugglingFuelSystem) {
  g.loadCar(car(16, 45));
  g.ticks(2);
  auto st = state();
  // Weight() gives kilograms first, hence the factor for pounds. A fraction of a gallon shows one
  // decimal, where 8 gallons show none.
  EXPECT_EQ(gauges(), fmt::format("Water {} degrees. No oil pressure, the engine is off. Fuel 7.2 of 16 gallons. The "
                                  "car weighs {} pounds.",
                                  std::lround(32 + 9 * st.cool.TempC / 5),
                                  std::lround(st.fuel.Weight(st.fullLb, st.fullRear).first * 2.20462)));
  running(car(16, 45), 3000);
  // The percentage is cut, not rounded: 0.966 reads as 96, where rounding would give 97.
  g.fake->ext[extSupply] = 0.966;
  g.ticks(1);
  EXPECT_NE(gauges().find(". The fuel system is only keeping up with 96 percent."), std::string::npos);
  with([](app::chassisState& s) { s.cool.TempC = 20; });
  EXPECT_EQ(gauges().rfind("Water 68 degrees, still warming up. Oil pressure", 0), 0u);
}

TEST_F(Chassis, TheCrewRefusesARunningCarAndOtherwiseRefuelsAndCools) {
  running(car(16, 50));
  with([](app::chassisState& s) {
    // Every value the crew would change is moved away from its serviced state, so both the refusal
    // and the later service can be seen.
    s.fuel.Gal = 2;
    s.cool.TempC = 110;
    s.heatSaid = 1;
    s.emptySaid = true;
  });
  size_t from = g.console().size();
  g.tap(vkW, true, true);
  EXPECT_EQ(g.consoleSince(from), std::vector<std::string>{
                                      "Turn the engine off first: the crew can't work on a running car."});
  EXPECT_EQ(state().fuel.Gal, 2);
  EXPECT_EQ(state().cool.TempC, 110);

  g.tap(vkEnter);  // off
  // The engine must be seen at rest before the crew will work, so its speed reading is set to 0
  // and two ticks pass.
  g.fake->engine[engRPM] = 0;
  g.ticks(2);
  ASSERT_FALSE(g.a->running);
  double ambient = state().ambientC;
  from = g.console().size();
  g.tap(vkW, true, true);
  auto st = state();
  // The crew restores the fill the car was set up with, half of 16 gallons, rather than a full
  // tank.
  EXPECT_EQ(st.fuel.Gal, 8);
  EXPECT_EQ(st.cool.TempC, ambient + 15);
  EXPECT_EQ(st.oil.TempC, ambient + 15);
  EXPECT_EQ(st.heatSaid, 0);
  EXPECT_FALSE(st.emptySaid);
  EXPECT_EQ(g.a->cr.lastGal, 8);
  EXPECT_EQ(g.consoleSince(from),
            std::vector<std::string>{fmt::format("Between rounds: refueled to 8 gallons, and the engine cooled to {} degrees.",
                                                 std::lround(32 + 9 * (ambient + 15) / 5))});

  // A coolant already below ambient plus 15 keeps its temperature.
  with([&](app::chassisState& s) { s.cool.TempC = ambient + 3; });
  g.tap(vkW, true, true);
  EXPECT_EQ(state().cool.TempC, ambient + 3);
}

TEST_F(Chassis, TheFlipEndsTheRunOnceUntilTheCarIsBackOnTheLine) {
  running(car());
  g.tap(0x47);  // G: to the strip
  g.ticks(20);
  ASSERT_TRUE(g.a->drv.on);
  g.mark();
  // The reading stays at 1 through the following ticks, so hearing the message once shows that the
  // game remembers having said it.
  g.fake->dt[dtFlipped] = 1;
  g.ticks(2);
  EXPECT_FALSE(g.a->running);
  EXPECT_EQ(g.a->gas, 0);
  auto c = g.calls();
  for (const char* want : {"pz_set_ignition 0", "pz_set_starter 0", "pz_ext_set_nitrous 0"})
    EXPECT_NE(std::find(c.begin(), c.end(), want), c.end()) << want << " in " << ::testing::PrintToString(c);
  EXPECT_EQ(said(flipped), 1);
  g.ticks(30);
  EXPECT_EQ(said(flipped), 1);
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "car went over backwards"), ev.end());

  g.tap(vkBackspace);
  g.ticks(2);
  EXPECT_EQ(said(flipped), 2) << "back on the line, still upside down in the stand-in: said again";
}

TEST_F(Chassis, ARealVenueGivesItsAirTemperatureAndTheTestTrackKeepsTheCars) {
  ASSERT_FALSE(tracks::List().empty());
  const tracks::Track& venue = tracks::List().front();
  vuveru::CarSpec c = car();
  c.Drivetrain->Values["drivetrain/ambient_temperature"] = 5;
  for (const std::string& name : {std::string(""), venue.Name}) {
    {
      std::lock_guard l(g.a->mu);
      // Set before the car is loaded, because loading picks the air temperature. An empty name is
      // the test track, which leaves the car's own 5 degrees in force.
      g.a->strip.venue = name;
    }
    g.loadCar(c);
    double want = name.empty() ? 5 : (venue.TempF - 32) / 1.8;
    EXPECT_NEAR(state().ambientC, want, 1e-9) << name;
    EXPECT_NEAR(state().cool.TempC, want, 1e-9) << name;
    EXPECT_NEAR(state().oil.TempC, want, 1e-9) << name;
  }
}

TEST_F(Chassis, ANewVenuesAirCoolsOrWarmsOnlyAStoppedEngine) {
  g.loadCar(car());
  with([](app::chassisState& s) { s.cool.TempC = s.oil.TempC = 90; });
  {
    std::lock_guard l(g.a->mu);
    // Called with the lock held. A stopped engine takes on the new air temperature at once.
    g.a->chassisAir(35);
  }
  auto st = state();
  EXPECT_EQ(st.ambientC, 35);
  EXPECT_EQ(st.cool.TempC, 35);
  EXPECT_EQ(st.oil.TempC, 35);

  running(car());
  with([](app::chassisState& s) { s.cool.TempC = s.oil.TempC = 90; });
  {
    std::lock_guard l(g.a->mu);
    g.a->chassisAir(10);
  }
  st = state();
  // The air changes for a running engine too; its coolant and oil keep their own heat.
  EXPECT_EQ(st.ambientC, 10);
  EXPECT_EQ(st.cool.TempC, 90);
  EXPECT_EQ(st.oil.TempC, 90);
}

TEST(OneDecimal, TrailingZeroDropped) {
  struct Case {
    double x;
    const char* want;
  };
  // Rounding comes before the zero is dropped: 15.96 becomes 16.0 and then 16. A value that rounds
  // to zero must also lose its sign, so -0.04 gives 0 and not -0.
  for (Case c : {Case{12, "12"}, Case{7.46, "7.5"}, Case{0, "0"}, Case{0.04, "0"}, Case{15.96, "16"},
                 Case{-1.5, "-1.5"}, Case{-0.04, "0"}})
    EXPECT_EQ(app::oneDec(c.x), c.want) << c.x;
}

}  // namespace
