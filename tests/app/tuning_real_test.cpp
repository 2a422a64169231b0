// The engine computer with the game's own simulation library: what a tune's timing, fuel, boost
// by gear and launch RPM do to the engine, measured as the player would hear and read it.
#include <gtest/gtest.h>

#include "ecu/tune_file.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkG = 0x47, vkSpace = 32, vkX = 0x58;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

struct RealTuning : RealGame {
  // These are measurements of the engine; the stand-in library's tests take the same paths
  // through the checkers.
  RealTuning() : RealGame("measured in the release build") {}

  void begin() {
    ASSERT_NO_FATAL_FAILURE(startGame());
    std::lock_guard l(g->a->mu);
    g->a->inMenu = false;
    g->a->strip.burnout = false;  // tuning's share of a pass, from the line
  }
  void load(const vuveru::CarSpec& car) { g->loadCar(car); }
  template <class F>
  void with(F f) {
    std::lock_guard l(g->a->mu);
    f(*g->a);
  }
  // On the strip with the engine started.
  void toStrip() {
    g->tap(vkG);
    ASSERT_TRUE(g->a->drv.on);
    g->ticks(4 * 60);
    ASSERT_TRUE(g->a->running) << "the engine did not start";
  }
  // A tune for the running car whose tables hold one value everywhere.
  std::shared_ptr<ecu::Tune> flat(double timingDeg, double fuelPct) {
    std::shared_ptr<ecu::Tune> t;
    with([&](app::App& a) {
      app::ecuFigures f = a.ecuCar();
      t = std::make_shared<ecu::Tune>(ecu::Default(f.idleRPM, f.redlineRPM, f.gears, f.turbo, f.blower, f.boostPsi));
    });
    for (auto& row : t->Timing.V) std::fill(row.begin(), row.end(), timingDeg);
    for (auto& row : t->Fuel.V) std::fill(row.begin(), row.end(), fuelPct);
    return t;
  }
  // The engine running, held on the dyno at full throttle.
  void onDyno(double rpm) {
    with([&](app::App& a) {
      a.start();
      a.doCmd([rpm](pista::Sim& s) { s.SetDyno(true, true, rpm); });
    });
    g->ticks(3 * 60);
    with([](app::App& a) { a.gas = 1; });
    g->ticks(2 * 60);
  }
  struct held {
    double torqueNm = 0, airFuel = 0;
  };
  // Averages over a second, after the tune has had a second to take.
  held measure(std::shared_ptr<ecu::Tune> t) {
    with([&](app::App& a) { a.useTune(t); });
    g->ticks(60);
    held h;
    double air = 0, fuel = 0;
    for (int i = 0; i < 60; i++) {
      g->ticks(1);
      with([&](app::App& a) {
        h.torqueNm += a.last.DynoTorqueNm / 60;
        air += a.lastExt.AirFlowKgs;
        fuel += a.lastExt.FuelGps / 1000;
      });
    }
    h.airFuel = fuel > 0 ? air / fuel : 0;
    return h;
  }
};

}  // namespace

TEST_F(RealTuning, TimingAndFuelMoveTheEngineAtFullThrottle) {
  begin();
  if (IsSkipped()) return;
  load(vuveru::CarModelByName(catalogCar)->NewCar());
  // The player has pulled 10 degrees on the stand; a tune adding 5 gives half of it back.
  with([](app::App& a) {
    a.timing = -10;
    a.doCmd([](pista::Sim& s) { s.SetTimingOffset(-10); });
  });
  onDyno(4000);
  held retarded = measure(nullptr);
  held added = measure(flat(5, 0));
  double offset = 0;
  with([&](app::App& a) { offset = a.lastExt.TimingOffset; });
  EXPECT_DOUBLE_EQ(offset, -5) << "the car's offset and the tune's add up";
  EXPECT_GT(added.torqueNm, retarded.torqueNm * 1.02) << "5 degrees back toward best torque";

  held base = measure(flat(0, 0));
  held rich = measure(flat(0, 10));
  held lean = measure(flat(0, -10));
  ASSERT_GT(base.airFuel, 0);
  EXPECT_NEAR(rich.airFuel / base.airFuel, 1 / 1.1, 0.01) << "10 % more fuel for the same air";
  EXPECT_NEAR(lean.airFuel / base.airFuel, 1 / 0.9, 0.01);
  std::printf("torque: 10 degrees pulled %.0f Nm, 5 pulled %.0f Nm; air/fuel %.2f, rich %.2f, lean %.2f\n",
              retarded.torqueNm, added.torqueNm, base.airFuel, rich.airFuel, lean.airFuel);
}

TEST_F(RealTuning, BoostByGearSetsEachGearsBoost) {
  begin();
  if (IsSkipped()) return;
  vuveru::CarSpec car = vuveru::CarModelByName(catalogCar)->NewCar();
  car.Induction = "turbo";
  load(car);
  ASSERT_TRUE(g->a->features & 2) << "the turbo kit is on";
  toStrip();
  auto t = flat(0, 0);
  ASSERT_GE(t->BoostByGear.size(), 2u);
  t->BoostByGear[0] = 5;
  t->BoostByGear[1] = 12;
  with([&](app::App& a) { a.useTune(t); });
  // Full throttle through both gears; the boost is read once it has settled in each.
  std::map<int, std::vector<double>> boost;
  g->key(vkSpace);
  for (int i = 0; i < 7 * 60; i++) {
    g->ticks(1);
    with([&](app::App& a) {
      if (a.last.RPM > 4500 || a.lastDT.Gear > 0) boost[a.lastDT.Gear].push_back(a.lastExt.BoostPsi);
    });
  }
  g->key(vkSpace, false);
  for (auto [gear, want] : {std::pair{0, 5.0}, std::pair{1, 12.0}}) {
    auto& b = boost[gear];
    ASSERT_GT(b.size(), 60u) << "too little time in gear " << gear + 1;
    double mean = 0;
    for (size_t i = b.size() - 30; i < b.size(); i++) mean += b[i] / 30;
    EXPECT_NEAR(mean, want, 1.5) << "gear " << gear + 1;
    std::printf("gear %d: target %.0f psi, boost %.1f psi\n", gear + 1, want, mean);
  }
}

TEST_F(RealTuning, ALaunchRPMHoldsTheEngineAtTheLine) {
  begin();
  if (IsSkipped()) return;
  load(vuveru::CarModelByName(catalogCar)->NewCar());
  toStrip();
  // Held on the transbrake at full throttle: the revs rise to the converter's stall unless the
  // two-step holds them.
  auto hold = [&](double twoStep) {
    auto t = flat(0, 0);
    t->TwoStepRPM = twoStep;
    with([&](app::App& a) { a.useTune(t); });
    g->key(vkX);
    g->key(vkSpace);
    double lo = 1e9, hi = 0, mph = 0;
    for (int i = 0; i < 150; i++) {
      g->ticks(1);
      if (i >= 90) with([&](app::App& a) {
          lo = std::min(lo, a.last.RPM);
          hi = std::max(hi, a.last.RPM);
          mph = std::max(mph, a.lastDT.SpeedMph);
        });
    }
    g->key(vkSpace, false);
    g->ticks(90);
    g->key(vkX, false);
    g->ticks(30);
    EXPECT_LT(mph, 0.5) << "the car stays on the line";
    std::printf("two-step %.0f: %.0f to %.0f RPM\n", twoStep, lo, hi);
    return std::pair{lo, hi};
  };
  auto [stallLo, stallHi] = hold(0);
  for (double rpm : {2500.0, 3200.0}) {
    auto [lo, hi] = hold(rpm);
    EXPECT_LT(hi, rpm + 50) << rpm;
    EXPECT_GT(lo, rpm - 300) << rpm;
  }
  EXPECT_GT(stallLo, 4000) << "without a two-step the engine runs up to the stall";
}
