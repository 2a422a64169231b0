// A computer racer in the other lane with the game's own library: the racer loads its own engine,
// starts it in neutral, stages when the player does, leaves after the green and finishes the
// eighth mile.
#include <gtest/gtest.h>

#include "app/lane.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkSpace = 32, vkG = 0x47, vkX = 0x58;

}  // namespace

TEST(LaneRacerReal, ARacerLoadsStagesLeavesOnTheGreenAndFinishes) {
  Game g("real", "lane computer racer");
  ASSERT_EQ(g.start(), std::nullopt);
  ASSERT_TRUE(pista::HasDrivetrainAPI());
  app::App& a = *g.a;
  {
    std::lock_guard l(a.mu);
    a.inMenu = false;
    a.strip.burnout = false;  // the other lane's share of a pass, from the line
    a.strip.track = 2;
    a.strip.other = 1;
    a.strip.racer = 2;  // a street big block
  }
  g.loadCar(vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar());
  fs::create_symlink(fs::path(VANTORY_BIN_DIR) / "engines" / "builtin", a.enginesDir / "builtin");
  g.tap(vkG);
  ASSERT_TRUE(a.drv.on);
  auto o = a.opp;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->key, "computer:Ray Dunbar");
  ASSERT_TRUE(waitFor([&] { return o->ready.load() || o->ended.load(); }));
  ASSERT_TRUE(o->ready.load()) << o->failed;
  EXPECT_EQ(o->ai.hz, app::laneHz(o->ai.baseHz));
  g.ticks(4 * 60);
  ASSERT_TRUE(a.running);
  EXPECT_TRUE(o->ai.running) << "the racer's engine started";
  EXPECT_FALSE(o->snapshot().first.launched) << "starting its engine did not take it out of the beams";

  // From the line, the racer stages once the player brings up the revs.
  g.key(vkX);
  g.key(vkSpace);
  for (int i = 0; i < 5 * 60 && !o->snapshot().first.ready && a.race.oppGreen == 0; i++) g.ticks(1);
  auto [waiting, staged] = o->snapshot();
  EXPECT_FALSE(waiting.launched) << "staging did not take it out of the beams";
  EXPECT_TRUE(waiting.ready) << "staged beside the player";
  for (int i = 0; i < 8 * 60 && a.race.oppGreen == 0; i++) g.ticks(1);
  ASSERT_GT(a.race.oppGreen, 0) << "the tree waited for the racer to stage, then came down";
  for (int i = 0; i < 25 * 60 && !o->snapshot().first.finished; i++) g.ticks(1);
  g.key(vkSpace, false);
  g.key(vkX, false);
  auto [ln, rc] = o->snapshot();
  ASSERT_TRUE(ln.launched);
  EXPECT_GT(ln.rtn, 0) << "left after its green";
  EXPECT_LT(ln.rtn, 0.6);
  ASSERT_TRUE(ln.finished) << "at " << ln.ft << " ft";
  EXPECT_GT(ln.et, 3);
  EXPECT_LT(ln.et, 12);
  EXPECT_NEAR(ln.finishAt, ln.startAt + ln.et, 1e-6);
  g.tap(vkG);
  ASSERT_TRUE(waitFor([&] { return o->ended.load(); }));
}
