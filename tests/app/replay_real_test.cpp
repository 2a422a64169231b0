// A race replay with the game's own simulation library: a race against a computer racer is saved
// at the next start line, and played back from the Race replays menu with both cars in instances
// of their own, the player's car off the strip and silent.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "app/files.h"
#include "app/lane.h"
#include "app/replay.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkBackspace = 8, vkG = 0x47;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

}  // namespace

TEST(ReplayReal, ARaceIsSavedAndPlayedBackWithBothCars) {
  RELEASE_ONLY("two real lanes and a race: the release build's; the stand-in tests run the threads");
  Game g("real", "replay race");
  g.seed = 101;
  const fs::path from = fs::path(VANTORY_FIXTURES) / ".." / ".." / ".." / "engines" / "builtin" / "0-drag";
  fs::create_directories(g.prog / "engines" / "builtin" / "0-drag");
  fs::copy_file(from / "starfire350.mr", g.prog / "engines" / "builtin" / "0-drag" / "starfire350.mr");
  ASSERT_EQ(g.start(), std::nullopt);
  ASSERT_TRUE(pista::HasDrivetrainAPI());
  app::App& a = *g.a;
  {
    std::lock_guard l(a.mu);
    a.inMenu = false;
    a.strip.burnout = false;  // the race from the line
    a.strip.track = 2;
    a.strip.other = 1;
    a.strip.racer = 0;
  }
  g.loadCar(vuveru::CarModelByName(catalogCar)->NewCar());
  g.tap(vkG);
  ASSERT_TRUE(a.drv.on);
  auto o = a.opp;
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(waitFor([&] { return o->ready.load() || o->ended.load(); }));
  ASSERT_TRUE(o->ready.load()) << o->failed;
  g.ticks(3 * 60);

  // 1. The race, then back to the line.
  ASSERT_TRUE(g.transbrakePass());
  // Rows are recorded on past the finish line: a second of them keeps the playback short.
  g.ticks(60);
  ASSERT_TRUE(a.race.decided);
  const app::raceState pass = [&] {
    std::lock_guard l(a.mu);
    app::raceState copy;
    copy.myGreen = a.race.myGreen;
    copy.myStart = a.race.myStart;
    copy.myET = a.race.myET;
    copy.rec = a.race.rec;
    copy.slipText = a.race.slipText;
    copy.resultText = a.race.resultText;
    copy.result = a.race.result;
    return copy;
  }();
  const auto [ln, rc] = o->snapshot();
  g.tap(vkBackspace);
  ASSERT_TRUE(app::waitForSaves(2s));
  const auto found = app::listReplays(g.dataDir() / "races");
  ASSERT_EQ(found.size(), 1u);
  auto f = app::loadReplay(found[0]);
  ASSERT_TRUE(f) << f.error();
  const std::string lead = pass.result.Winner == 0 ? "Win against Rava Vovizud, " : "Loss to Rava Vovizud, ";
  EXPECT_TRUE(f->title.starts_with(lead + catalogCar + ", " + app::fmt3(pass.myET) + ", eighth mile, ")) << f->title;
  EXPECT_EQ(f->my.size(), pass.rec.size());
  EXPECT_NEAR(f->et, pass.myET, 5e-5);
  EXPECT_NEAR(f->rtn, pass.myStart - pass.myGreen, 5e-5);
  EXPECT_EQ(f->slip, pass.slipText);
  EXPECT_EQ(f->result, pass.resultText);
  EXPECT_EQ(f->oppKind, 1);
  EXPECT_EQ(f->oppName, "Rava Vovizud");
  EXPECT_NEAR(f->oppOffset, rc.greenAt - pass.myGreen, 5e-5);
  EXPECT_NEAR(f->oppRtn, ln.rtn, 5e-5);
  ASSERT_NE(f->oppSpec, nullptr);
  EXPECT_EQ(f->oppSpec->Engine, o->spec->Engine);
  ASSERT_NE(f->mySpec, nullptr);
  EXPECT_EQ(f->mySpec->Name, catalogCar);

  // 2. Played from the menu: both cars in instances of their own, the player's not stepped.
  std::shared_ptr<app::replay> r;
  {
    std::lock_guard l(a.mu);
    auto m = a.replayMenu();
    ASSERT_EQ(m.Items.size(), 1u);
    EXPECT_EQ(m.Items[0].Label, f->title);
    m.Items[0].Do();
    r = a.replay;
  }
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(a.drv.on) << "the player's car left the strip";
  ASSERT_NE(r->lanes[1], nullptr) << "the racer ran, so it is played";
  for (const auto& lane : r->lanes) {
    ASSERT_TRUE(waitFor([&] { return lane->ready.load() || lane->ended.load(); }));
    ASSERT_TRUE(lane->ready.load()) << lane->failed;
    EXPECT_NE(lane->sim.get(), a.sim);
  }
  EXPECT_NE(r->lanes[0]->sim, r->lanes[1]->sim);
  double heldWorst = 0;
  double playerLow = 1e9, playerHigh = -1;
  for (int i = 0; i < 30 * 60 && a.replay; i++) {
    g.ticks(1);
    playerLow = std::min(playerLow, a.last.RPM);
    playerHigh = std::max(playerHigh, a.last.RPM);
    const double t = g.clock->wallSeconds() - r->greenAt;
    // Once the launch is well under way, the replayed car's engine follows its recorded speed.
    if (r->greenAt > 0 && t > f->rtn + 0.5 && t < f->rtn + f->et) {
      const double want = r->lanes[0]->ghost.at(t).rpm;
      const double got = r->lanes[0]->sim->Read().RPM;
      heldWorst = std::max(heldWorst, std::fabs(got - want) / want);
    }
  }
  EXPECT_EQ(a.replay, nullptr);
  EXPECT_TRUE(g.saidContaining("End of the replay."));
  EXPECT_TRUE(g.saidContaining(f->slip));
  EXPECT_LT(heldWorst, 0.08) << "the dyno holds the recorded engine speed";
  EXPECT_EQ(playerLow, playerHigh) << "the player's instance stood still";
  for (const auto& lane : r->lanes) {
    ASSERT_TRUE(waitFor([&] { return lane->ended.load(); }));
    EXPECT_EQ(lane->cur.load(), nullptr);
  }
}
