// Races against a computer racer with the game's own simulation library in both lanes: what the
// start line says, both greens, the spoken result, the record, and bracket time trials.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "app/lane.h"
#include "game_fixture.h"
#include "racing/record.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkBackspace = 8, vkSpace = 32, vkG = 0x47, vkX = 0x58;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

// A new player at the eighth mile against the stock 350 pickup, the slowest racer.
struct RaceGame : Game {
  // With sound: the tree's green counts from the moment its tone is mixed.
  RaceGame(uint64_t s, const std::string& wav) : Game("real", wav) { seed = s; }

  // Starts the game and goes to the strip with the racer loaded and running in the right lane;
  // `racingFile`: the racing record the player already has.
  void toStrip(int raceType, const std::string& racingFile = "") {
    if (!racingFile.empty()) {
      fs::create_directories(dataDir());
      std::ofstream(dataDir() / "racing.txt", std::ios::binary) << racingFile;
    }
    const fs::path from = fs::path(VANTORY_FIXTURES) / ".." / ".." / ".." / "engines" / "builtin" / "0-drag";
    fs::create_directories(prog / "engines" / "builtin" / "0-drag");
    fs::copy_file(from / "starfire350.mr", prog / "engines" / "builtin" / "0-drag" / "starfire350.mr");
    ASSERT_EQ(start(), std::nullopt);
    ASSERT_TRUE(pista::HasDrivetrainAPI());
    {
      std::lock_guard l(a->mu);
      a->inMenu = false;
      a->strip.burnout = false;  // the race's share of a pass, from the line
      a->strip.track = 2;
      a->strip.other = 1;
      a->strip.racer = 0;
      a->strip.raceType = raceType;
    }
    loadCar(vuveru::CarModelByName(catalogCar)->NewCar());
    tap(vkG);
    ASSERT_TRUE(a->drv.on);
    o = a->opp;
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->kind, 1);
    ASSERT_TRUE(waitFor([&] { return o->ready.load() || o->ended.load(); }));
    ASSERT_TRUE(o->ready.load()) << o->failed;
    ticks(3 * 60);
    ASSERT_TRUE(o->ai.running) << "the racer's engine started";
  }

  // Stages on the transbrake at full throttle and leaves `leaveAfter` seconds after the green
  // (never, below 0); runs until the player's finish or `most` seconds after the green.
  void pass(double leaveAfter, double most = 30) {
    key(vkX);
    key(vkSpace);
    for (int i = 0; i < 8 * 60 && a->tree.greenHeard.load() == 0; i++) ticks(1);
    {
      auto [ln, rc] = o->snapshot();
      ASSERT_NE(a->tree.greenHeard.load(), 0)
          << "the tree came down with the racer staged: armed " << rc.armed << " ready " << ln.ready << " running "
          << o->ai.running << " phase " << a->tree.phase << " staged " << a->lastDT.Staged << " mph "
          << a->lastDT.SpeedMph << " ft " << a->lastDT.DistanceFt << " opp mph " << ln.speed << " creep " << o->ai.creep
          << " readyFor " << o->ai.readyFor;
    }
    const double green = clock->wallSeconds();
    bool left = false;
    while (clock->wallSeconds() - green < most && !a->drv.finished) {
      if (!left && leaveAfter >= 0 && clock->wallSeconds() - green >= leaveAfter) {
        key(vkX, false);
        left = true;
      }
      ticks(1);
    }
    key(vkSpace, false);
    key(vkX, false);
  }
  // Runs on until both lanes are out (the player standing, the racer stopped) or `secs` pass.
  void settle(double secs) {
    for (int i = 0; i < int(secs * 60) && !(a->race.said && o->snapshot().first.done); i++) ticks(1);
  }

  std::shared_ptr<app::opponent> o;
};

// The sanitizer builds run one race through the same code; the rest are release-build races.
constexpr const char* releaseRace = "raced in the release build";

}  // namespace

TEST(RaceReal, PlayerFirstToTheLineWinsAndTheRecordShowsIt) {
  RaceGame g(101, "race player wins");
  g.toStrip(0);
  g.tap(vkBackspace);
  EXPECT_TRUE(g.saidContaining("Back on the start line. In the right lane: Rava Vovizud. Heads-up. "));

  g.pass(0.3);
  app::App& a = *g.a;
  ASSERT_TRUE(a.drv.finished);
  EXPECT_GT(a.race.myGreen, 0);
  EXPECT_GT(a.race.oppGreen, 0) << "both lanes got their green";
  auto [ln, rc] = g.o->snapshot();
  EXPECT_TRUE(ln.launched) << "the racer left on its green";
  EXPECT_GE(ln.rtn, 0);
  EXPECT_FALSE(ln.finished) << "the pickup is still on its way";
  EXPECT_TRUE(g.saidContaining("Win light! You won. Timeslip. "));
  EXPECT_TRUE(a.race.decided);
  EXPECT_EQ(a.race.result.Winner, 0);
  EXPECT_EQ(a.racing.wins, 1);
  EXPECT_EQ(a.racing.losses, 0);
  const auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "race decided: winner 0, first to the finish, margin 0.000"), ev.end());
  g.settle(25);
  EXPECT_EQ(g.countSaid("Win light!"), 1) << "a race is spoken once";
  ASSERT_TRUE(app::waitForSaves(2s));
  std::ifstream in(g.dataDir() / "racing.txt", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("wins=1\r\n"), std::string::npos) << ss.str();
}

TEST(RaceReal, ARacerWhoWinsIsNamedAtThePlayersFinish) {
  RELEASE_ONLY(releaseRace);
  RaceGame g(202, "race racer wins");
  g.toStrip(0);
  // Leaving late, but within three seconds, the player is still racing when the pickup finishes.
  g.pass(2.5, 40);
  app::App& a = *g.a;
  ASSERT_TRUE(a.drv.finished);
  auto [ln, rc] = g.o->snapshot();
  ASSERT_TRUE(ln.finished);
  EXPECT_EQ(a.race.result.Winner, 1);
  // Decided at its finish, before the player's: no margin to give.
  EXPECT_EQ(a.race.result.Margin, 0);
  const std::string want = "Rava Vovizud wins. Timeslip. ";
  EXPECT_TRUE(g.saidContaining(want)) << want << "\n" << [&] {
    std::string all;
    for (auto& t : g.spoken()) all += t + "\n";
    return all;
  }();
  EXPECT_EQ(a.racing.losses, 1);
  // Its clean time is kept for the next races at this length.
  EXPECT_NEAR(a.racing.oppET("Rava Vovizud", 660), ln.et, 5e-4);
  EXPECT_EQ(a.race.slip.rfind("Other lane, Rava Vovizud. Reaction time ", 0), 0u) << a.race.slip;
}

TEST(RaceReal, APlayerWhoNeverLeavesHearsTheResultAfterThreeSeconds) {
  RELEASE_ONLY(releaseRace);
  RaceGame g(303, "race player stays");
  g.toStrip(0);
  g.pass(-1, 20);
  app::App& a = *g.a;
  ASSERT_TRUE(a.race.said);
  EXPECT_GE(a.race.resultAt, a.race.myGreen + 3);
  EXPECT_EQ(a.race.result.Winner, 1);
  EXPECT_EQ(a.race.resultText, "Rava Vovizud wins.");
  EXPECT_TRUE(g.saidContaining("Rava Vovizud wins."));
}

TEST(RaceReal, BracketTimeTrialSetsTheDialInAndTheNextRaceRunsOnIt) {
  RELEASE_ONLY(releaseRace);
  RaceGame g(404, "race bracket");
  g.toStrip(1);
  g.tap(vkBackspace);
  EXPECT_TRUE(g.saidContaining(
      "In the right lane: Rava Vovizud. Bracket racing: this pass is a time trial, to set the dial-ins. "));
  app::App& a = *g.a;
  ASSERT_TRUE(a.race.timeTrial);

  // Leaving late lets the racer finish first, so its time is kept for its dial-in too.
  g.pass(12, 40);
  ASSERT_TRUE(a.drv.finished);
  ASSERT_FALSE(a.tree.red);
  g.settle(10);
  const double et = a.race.myET;
  ASSERT_GT(et, 0);
  const double dial = a.racing.dial(catalogCar, 660);
  EXPECT_EQ(dial, racing::TimeTrialDial(et));
  EXPECT_TRUE(g.saidContaining("Time trial done. Your dial-in is " + app::fmt2(dial) + ": Q, Dial-in, changes it. "));
  EXPECT_FALSE(a.race.decided) << "a time trial is not a race";
  EXPECT_EQ(a.racing.wins + a.racing.losses, 0);
  const double theirs = a.racing.oppET("Rava Vovizud", 660);
  ASSERT_GT(theirs, 0);

  g.tap(vkBackspace);
  ASSERT_FALSE(a.race.timeTrial);
  const double oppDial = racing::CeilHundredth(theirs + g.o->sk.dialPad);
  EXPECT_EQ(a.race.myDial, dial);
  EXPECT_EQ(a.race.oppDial, oppDial);
  EXPECT_TRUE(g.saidContaining(fmt::format("Bracket racing: you dial {}, they dial {}. They leave {} seconds before you. ",
                                           app::fmt2(dial), app::fmt2(oppDial), app::fmt2(oppDial - dial))));
  g.pass(0.3, 40);
  g.settle(20);
  ASSERT_TRUE(a.race.decided);
  EXPECT_NEAR(a.race.oppGreen - a.race.myGreen, dial - oppDial, 1e-6) << "the slower dial leaves first";
  EXPECT_TRUE(a.race.said);
  EXPECT_EQ(a.racing.wins + a.racing.losses, 1);
}

TEST(RaceReal, ARaceDecidedAtOnceWaitsThreeSecondsForAPlayerWhoStays) {
  RELEASE_ONLY(releaseRace);
  // A launch lag learned far too long makes the racer let go before its green: a red light.
  RaceGame g(505, "race other red");
  g.toStrip(0, "rollout|Rava Vovizud=0.55\r\n");
  g.pass(-1, 6);
  app::App& a = *g.a;
  auto [ln, rc] = g.o->snapshot();
  ASSERT_TRUE(ln.launched);
  ASSERT_LT(ln.rtn, 0);
  EXPECT_EQ(g.countSaid("Other lane red light."), 1);
  ASSERT_TRUE(a.race.said);
  EXPECT_EQ(a.race.resultText, "Win light! The other lane red-lit.");
  EXPECT_GE(a.race.resultAt, a.race.myGreen + 3);
  EXPECT_LT(a.race.resultAt, a.race.myGreen + 3 + 2.0 / 60);
  EXPECT_EQ(a.racing.wins, 1);
}
