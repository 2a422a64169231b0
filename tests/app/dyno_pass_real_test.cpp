// A pass straight after a dyno pull, with the game's own simulation library: the race-cam 454
// goes from the pull's top revs to the start line and must stage and launch as it does with no
// pull before it; and the idle the stand learns is the engine's, not the pull's wind-down.
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkG = 0x47, vkX = 0x58;
constexpr double stagedFt = -0.958;

struct Line {
  double feetAtLaunch = 0;
  double t60 = 0;
};

struct RealDynoPass : RealGame {
  RealDynoPass() : RealGame("passes of the real engine, made in the release build") {}

  // With sound, so the tree's green is heard and written to a WAV file of its own.
  // Passes from the line, with the burnout guide off, unless the new player's defaults are asked for.
  void begin(const std::string& wav, bool defaults = false) {
    ASSERT_NO_FATAL_FAILURE(startGame(wav, [](Game& x) { x.seed = 7; }));
    ASSERT_TRUE(pista::HasDrivetrainAPI());
    if (!defaults) g->noBurnout();
    g->loadCar(vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar());
    g->with([](app::App& a) { a.inMenu = false; });
  }
  double rpm() {
    return g->with([](app::App& a) { return a.last.RPM; });
  }
  double feet() {
    return g->with([](app::App& a) { return a.lastDT.DistanceFt; });
  }
  // G to the strip, four seconds on the line, then the transbrake and full gas to the finish.
  Line pass() {
    Line p;
    g->tap(vkG);
    g->ticks(4 * 60);
    p.feetAtLaunch = feet();
    EXPECT_TRUE(g->transbrakePass());
    p.t60 = g->with([](app::App& a) { return a.lastDT.T60; });
    return p;
  }
};

}  // namespace

// From the pull the engine comes to the line at near 6,000 RPM; in first at once its converter
// pushed the car 0.8 ft through the brakes, deep into the beams, and the short rollout made the
// 60 ft 1.72 s against 1.61.
TEST_F(RealDynoPass, TheFirstPassAfterAPullStagesAndRunsAsOneWithout) {
  begin("dyno pass without a pull");
  if (IsSkipped()) return;
  const Line fresh = pass();

  begin("dyno pass after a pull");
  g->dynoPull();
  ASSERT_GT(rpm(), 5000);
  const Line afterPull = pass();
  std::printf("no pull: on the line %.3f ft, 60 ft %.3f; after a pull: %.3f ft, %.3f\n", fresh.feetAtLaunch, fresh.t60,
              afterPull.feetAtLaunch, afterPull.t60);
  EXPECT_NEAR(fresh.feetAtLaunch, stagedFt, 0.01);
  EXPECT_NEAR(afterPull.feetAtLaunch, stagedFt, 0.01) << "staged where the car was put, not rolled deep";
  // A few degrees more of coolant and oil are all the pull leaves.
  EXPECT_NEAR(afterPull.t60, fresh.t60, 0.01);

  // A player who holds the transbrake at once gets first at once, held on the beams.
  begin("dyno pull then the transbrake");
  g->dynoPull();
  g->tap(vkG);
  g->key(vkX);
  g->ticks(3);
  g->with([](app::App& a) {
    EXPECT_GT(a.last.RPM, 3000);
    EXPECT_EQ(a.lastDT.Gear, 0);
    EXPECT_TRUE(a.lastDT.Transbrake);
  });
  g->ticks(60);
  EXPECT_NEAR(feet(), stagedFt, 0.01);
  g->key(vkX, false);
}

// A new player's strip visit begins with the burnout guide, in the staging lane: the pull's revs
// must not push the car toward the water box there either.
TEST_F(RealDynoPass, WithTheBurnoutGuideTheCarWaitsInTheLaneForTheRevsToFall) {
  begin("dyno pull then the burnout guide", true);
  if (IsSkipped()) return;
  g->dynoPull();
  g->tap(vkG);
  g->ticks(2);
  const double placed = feet();
  ASSERT_LT(placed, -50) << "behind the water box";
  g->ticks(3 * 60);
  g->with([&](app::App& a) {
    EXPECT_NEAR(a.lastDT.DistanceFt, placed, 0.01);
    EXPECT_EQ(a.lastDT.Gear, 0) << "first is in once the revs are down";
    EXPECT_LT(a.last.RPM, 1000);
  });
}

// The stand learns the idle from a running engine with the gas shut; the pull lets go at its top
// revs, and learning through the wind-down made a 750 RPM idle 2,683 a second later.
TEST_F(RealDynoPass, ThePullsWindDownIsNotLearnedAsTheIdle) {
  begin("dyno pull wind-down");
  if (IsSkipped()) return;
  g->ticks(6 * 60);
  g->dynoPull();
  double most = 0;
  for (int i = 0; i < 8 * 60; i++) {
    g->ticks(1);
    most = std::max(most, g->with([](app::App& a) { return a.idleRPM; }));
  }
  const double learned = g->with([](app::App& a) { return a.idleRPM; });
  std::printf("learned idle: at most %.0f, at the end %.0f at %.0f RPM\n", most, learned, rpm());
  EXPECT_LT(most, 850);
  EXPECT_NEAR(learned, 750, 50) << "the race-cam 454 idles at 750";
}
