// The other lane with the game's own simulation library in both lanes: a clean pass becomes the
// ghost, and the next pass races it in a second instance held on its dyno at the recorded speed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/files.h"
#include "app/lane.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkBackspace = 8, vkSpace = 32, vkG = 0x47, vkX = 0x58;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";
constexpr double tick = 1.0 / 60;

}  // namespace

TEST(LaneReal, ACleanPassBecomesTheGhostThatRacesAtItsRecordedMoments) {
  Game g("real", "lane ghost race");
  ASSERT_EQ(g.start(), std::nullopt);
  ASSERT_TRUE(pista::HasDrivetrainAPI());
  app::App& a = *g.a;
  {
    std::lock_guard l(a.mu);
    a.inMenu = false;
    a.strip.burnout = false;  // the other lane's share of a pass, from the line
    a.strip.track = 2;  // the eighth mile keeps it short
    a.strip.other = 2;
  }
  g.loadCar(vuveru::CarModelByName(catalogCar)->NewCar());
  g.tap(vkG);
  ASSERT_TRUE(a.drv.on);
  g.ticks(4 * 60);
  ASSERT_TRUE(a.running);
  ASSERT_NE(a.opp, nullptr);
  EXPECT_EQ(a.opp->kind, 0) << "no ghost yet";

  // 1. A clean pass: the transbrake holds it while the tree comes down, then it goes.
  ASSERT_TRUE(g.transbrakePass());
  ASSERT_FALSE(a.tree.red);
  EXPECT_TRUE(g.saidContaining("A new best for this car: it is your ghost from the next run."));
  ASSERT_TRUE(app::waitForSaves(2s));
  const fs::path path = a.ghostPath(catalogCar, 660);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const std::string head =
      "# Vantory ghost: the best clean pass for this car at this length.\r\ncar=" + std::string(catalogCar) + "\r\nfeet=660\r\nrt=";
  EXPECT_EQ(text.substr(0, head.size()), head);
  auto ghost = app::loadGhost(path);
  ASSERT_TRUE(ghost) << ghost.error();
  // One row per recorded tick; the finishing tick's own row is recorded just after the save.
  EXPECT_EQ(ghost->rows.size() + 1, a.race.rec.size());
  EXPECT_NEAR(ghost->et, a.lastDT.T660, 5e-5);
  EXPECT_NEAR(ghost->rtn, a.race.myStart - a.race.myGreen, 5e-5);
  EXPECT_NEAR(ghost->rows.back().ft, 660, 20) << "recorded to the line";
  g.ticks(4 * 60);  // it slows on its own, off the gas

  // 2. The next run races it in a second instance of the library.
  g.tap(vkBackspace);
  auto o = a.opp;
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->kind, 2);
  ASSERT_TRUE(waitFor([&] { return o->ready.load() || o->ended.load(); }));
  ASSERT_TRUE(o->ready.load()) << o->failed;
  EXPECT_EQ(a.oppAudio.load(), o);
  g.ticks(3 * 60);
  EXPECT_TRUE(o->ai.running) << "the ghost's engine started";

  g.key(vkX);
  g.key(vkSpace);
  double launchedAt = 0, finishedAt = 0;
  double heldWorst = 0;
  for (int i = 0; i < 20 * 60 && finishedAt == 0; i++) {
    g.ticks(1);
    const double now = g.clock->wallSeconds();
    auto [ln, rc] = o->snapshot();
    if (ln.launched && launchedAt == 0) launchedAt = now;
    if (ln.finished && finishedAt == 0) finishedAt = now;
    // The lane's engine is held at the recorded RPM: its thread waits between the hand-moved steps.
    if (rc.greenAt > 0 && now - rc.greenAt > ghost->rtn + 0.5 && ln.speed > 0) {
      const double want = ghost->at(now - rc.greenAt).rpm;
      const double got = o->sim->Read().RPM;
      heldWorst = std::max(heldWorst, std::fabs(got - want) / want);
    }
  }
  auto [ln, rc] = o->snapshot();
  ASSERT_GT(rc.greenAt, 0) << "the tree gave the ghost its green";
  ASSERT_TRUE(ln.launched);
  ASSERT_TRUE(ln.finished);
  EXPECT_NEAR(ln.startAt, rc.greenAt + ghost->rtn, 1e-6);
  EXPECT_EQ(ln.rtn, ghost->rtn);
  EXPECT_NEAR(ln.finishAt, rc.greenAt + ghost->rtn + ghost->et, 1e-6);
  EXPECT_EQ(ln.et, ghost->et);
  EXPECT_EQ(ln.mph, ghost->mph);
  // Seen on the first step at or after each moment.
  EXPECT_GE(launchedAt, ln.startAt - 1e-6);
  EXPECT_LT(launchedAt, ln.startAt + tick + 1e-6);
  EXPECT_GE(finishedAt, ln.finishAt - 1e-6);
  EXPECT_LT(finishedAt, ln.finishAt + tick + 1e-6);
  EXPECT_LT(heldWorst, 0.08) << "the dyno holds the recorded engine speed";
  EXPECT_LT(a.lastDT.SpeedMph, 0.5) << "the player stayed on the transbrake";
  g.key(vkSpace, false);
  g.key(vkX, false);

  g.tap(vkG);
  ASSERT_TRUE(waitFor([&] { return o->ended.load(); }));
  EXPECT_EQ(o->cur.load(), nullptr);
}
