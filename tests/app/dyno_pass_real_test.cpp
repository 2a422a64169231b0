// A pass straight after a dyno pull, with the game's own simulation library: the race-cam 454
// goes from the pull's top revs to the start line and must stage and launch as it does with no
// pull before it.
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkD = 0x44, vkG = 0x47, vkX = 0x58, vkSpace = 32;
constexpr double stagedFt = -0.958;

struct Line {
  double feetAtGreen = 0;
  double t60 = 0;
};

struct RealDynoPass : ::testing::Test {
  std::unique_ptr<Game> g;

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "passes of the real engine, made in the release build";
#endif
  }
  void begin() {
    g = std::make_unique<Game>("real");
    g->seed = 7;
    ASSERT_EQ(g->start(), std::nullopt);
    ASSERT_TRUE(pista::HasDrivetrainAPI());
    g->noBurnout();
    g->loadCar(vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar());
    std::lock_guard l(g->a->mu);
    g->a->inMenu = false;
  }
  template <class F>
  auto with(F f) {
    std::lock_guard l(g->a->mu);
    return f(*g->a);
  }
  // Shift D, until the pull has let go: the engine is still near its top revs.
  void pull() {
    g->tap(vkD, true);
    for (int i = 0; i < 60 * 60 && with([](app::App& a) { return a.dy.autoPull; }) != app::pullIdle; i++) g->ticks(1);
    ASSERT_EQ(with([](app::App& a) { return a.dy.sheets.size(); }), 1u);
    ASSERT_GT(with([](app::App& a) { return a.last.RPM; }), 5000);
  }
  // G to the strip, four seconds on the line, then the transbrake and full gas to the finish.
  Line pass() {
    Line p;
    g->tap(vkG);
    g->ticks(4 * 60);
    g->key(vkX);
    g->key(vkSpace);
    for (int i = 0; i < 5 * 60 && g->a->tree.greenHeard.load() == 0; i++) g->ticks(1);
    p.feetAtGreen = with([](app::App& a) { return a.lastDT.DistanceFt; });
    g->ticks(18);
    g->key(vkX, false);
    for (int i = 0; i < 30 * 60 && !g->a->drv.finished; i++) g->ticks(1);
    g->key(vkSpace, false);
    EXPECT_TRUE(g->a->drv.finished);
    p.t60 = with([](app::App& a) { return a.lastDT.T60; });
    return p;
  }
};

}  // namespace

// From the pull the engine comes to the line at near 6,000 RPM; in first at once its converter
// pushed the car 0.8 ft through the brakes, deep into the beams, and the short rollout made the
// 60 ft 1.72 s against 1.61.
TEST_F(RealDynoPass, TheFirstPassAfterAPullStagesAndRunsAsOneWithout) {
  begin();
  if (IsSkipped()) return;
  const Line fresh = pass();

  begin();
  pull();
  const Line afterPull = pass();
  std::printf("no pull: at the green %.3f ft, 60 ft %.3f; after a pull: %.3f ft, %.3f\n", fresh.feetAtGreen, fresh.t60,
              afterPull.feetAtGreen, afterPull.t60);
  EXPECT_NEAR(fresh.feetAtGreen, stagedFt, 0.01);
  EXPECT_NEAR(afterPull.feetAtGreen, stagedFt, 0.01) << "staged where the car was put, not rolled deep";
  // A few degrees more of coolant and oil are all the pull leaves.
  EXPECT_NEAR(afterPull.t60, fresh.t60, 0.01);

  // A player who holds the transbrake at once gets first at once, held on the beams.
  begin();
  pull();
  g->tap(vkG);
  g->key(vkX);
  g->ticks(3);
  with([](app::App& a) {
    EXPECT_EQ(a.lastDT.Gear, 0);
    EXPECT_TRUE(a.lastDT.Transbrake);
  });
  g->ticks(60);
  EXPECT_NEAR(with([](app::App& a) { return a.lastDT.DistanceFt; }), stagedFt, 0.01);
  g->key(vkX, false);
}

// The stand learns the idle from a running engine with the gas shut; the pull lets go at its top
// revs, and learning through the wind-down made a 750 RPM idle 2,235 a second later.
TEST_F(RealDynoPass, ThePullsWindDownIsNotLearnedAsTheIdle) {
  begin();
  if (IsSkipped()) return;
  g->ticks(6 * 60);
  pull();
  double most = 0;
  for (int i = 0; i < 8 * 60; i++) {
    g->ticks(1);
    most = std::max(most, with([](app::App& a) { return a.idleRPM; }));
  }
  const double learned = with([](app::App& a) { return a.idleRPM; });
  const double rpm = with([](app::App& a) { return a.last.RPM; });
  std::printf("learned idle: at most %.0f, at the end %.0f at %.0f RPM\n", most, learned, rpm);
  EXPECT_LT(most, 850);
  EXPECT_NEAR(learned, 750, 50) << "the race-cam 454 idles at 750";
}
