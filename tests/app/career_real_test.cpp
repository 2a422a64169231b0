// A new player's first career night with the game's own simulation library: from an empty home
// through the menus to a bracket race, its time trial and its first round against the computer
// racer in the other lane, with the money and the career file after it.
#include <gtest/gtest.h>

#include "app/lane.h"
#include "career/prices.h"
#include "career_fixture.h"

namespace {

constexpr uint16_t vkEnter = 13, vkEscape = 27, vkDown = 40, vkBackspace = 8, vkSpace = 32, vkX = 0x58;

// Stages on the transbrake at full throttle, lets go at the green, and runs until the finish and
// the race is spoken, or the time is up.
void racePass(CareerGame& g) {
  app::App& a = *g.a;
  g.key(vkX);
  g.key(vkSpace);
  for (int i = 0; i < 10 * 60 && a.tree.greenHeard.load() == 0; i++) g.ticks(1);
  ASSERT_NE(a.tree.greenHeard.load(), 0) << "no green";
  g.ticks(18);
  g.key(vkX, false);
  for (int i = 0; i < 40 * 60 && !a.drv.finished; i++) g.ticks(1);
  g.key(vkSpace, false);
  for (int i = 0; i < 30 * 60 && !a.race.said; i++) g.ticks(1);
}

}  // namespace

TEST(CareerReal, ANewPlayersFirstBracketRound) {
  RELEASE_ONLY("raced in the release build");
  CareerGame g("real", "career first round");
  g.tutorialSeen = false;
  g.seed = 11;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  g.tap(vkEscape);  // past the tutorial
  g.tap(vkDown);
  g.tap(vkDown);
  g.tap(vkEnter);  // Career
  for (int i = 0; i < 5; i++) g.tap(vkEnter);  // a new career: the first car, region, state and track
  ASSERT_TRUE(a.cr.on) << ::testing::PrintToString(g.spoken());
  {
    std::lock_guard l(a.mu);
    a.strip.burnout = false;  // the round's share of a pass, from the line
  }
  const std::string home = g.career().Home;
  const int64_t fee = career::EventByKind(tracks::Find(home).track, "bracket race")->Entry;

  g.tap(vkEnter);  // Race tonight
  g.tap(vkDown);   // past test and tune
  g.tap(vkEnter);  // Bracket race
  ASSERT_TRUE(g.printed("Entered the bracket race at " + home + ": " + career::Dollars(fee) + " paid. 4 rounds. Round 1: "))
      << ::testing::PrintToString(g.console());
  ASSERT_TRUE(a.drv.on) << "the car went to the strip";
  EXPECT_EQ(g.career().Money, 10000 - fee);
  std::shared_ptr<app::opponent> o = a.opp;
  ASSERT_NE(o, nullptr);
  const int64_t first = g.career().Event->Field[0];
  EXPECT_EQ(o->name, std::string(racing::racers[size_t(first)].name));
  auto until = std::chrono::steady_clock::now() + 60s;
  while (!o->ready.load() && !o->ended.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(o->ready.load()) << o->failed;
  g.ticks(3 * 60);

  // The first pass with a new opponent is the time trial: charged, but no round is decided.
  g.tap(vkBackspace);
  racePass(g);
  ASSERT_TRUE(a.drv.finished);
  EXPECT_TRUE(a.race.timeTrial);
  EXPECT_EQ(g.career().Stats.Passes, 1);
  EXPECT_EQ(g.career().Event->Round, 1);
  const int64_t afterTrial = g.career().Money;
  EXPECT_LT(afterTrial, 10000 - fee) << "the pass wore the tyres";

  g.tap(vkBackspace);
  g.ticks(60);
  racePass(g);
  ASSERT_TRUE(a.race.decided);
  EXPECT_EQ(g.career().Stats.Passes, 2);
  // The entry fee and one charge a pass; a won round may bring a sponsor's money besides.
  const auto& ledger = g.career().Ledger;
  EXPECT_EQ(std::count_if(ledger.begin(), ledger.end(), [](const career::Entry& e) { return e.Amount < 0; }), 3)
      << ::testing::PrintToString(g.career().LedgerLines(10));
  const bool won = a.race.result.Winner == 0;
  EXPECT_TRUE(g.printed(won ? "Round win! On to the quarterfinal. The quarterfinal: " : "You're out in round 1."))
      << ::testing::PrintToString(g.console());
  if (won) { EXPECT_EQ(a.strip.racer, g.career().Event->Field[1]); }

  career::Career disk = g.onDisk();
  EXPECT_EQ(disk.Stats.Passes, 2);
  EXPECT_EQ(disk.Money, g.career().Money);
  EXPECT_EQ(disk.Stats.RoundsWon + disk.Stats.RoundsLost, 1);
  EXPECT_EQ(disk.Ledger[1].Text, "bracket race entry at " + home);

  // What a pass would cost the tick if it made an editor for the tyres every time.
  std::lock_guard l(a.mu);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; i++) ASSERT_NE(a.readingEditor(), nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 10;
  std::printf("an editor over the career car: %.3f ms\n", ms);
  RecordProperty("editor_ms", std::to_string(ms));
}
