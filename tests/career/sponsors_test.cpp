/*
 * Checks which sponsors a career's statistics sign and what they pay afterwards. checkSponsors
 * goes through the sponsor table in order, signs those whose condition is met and who aren't
 * signed yet, and pays their signing money. sponsorRoundPay and sponsorEventPay then pay according
 * to the ids in Sponsors. All of them add to the money, the ledger and Earned together. These
 * lower-case methods return text with a leading space, ready to follow another sentence, or
 * nothing at all; CheckSponsors gives the same text without that space.
 */
#include "career/sponsors.h"

#include <gtest/gtest.h>

namespace career {
namespace {

Time at(std::string_view stamp) { return ParseTime(stamp).value(); }

// The new career has 10,000 dollars and one opening ledger line, so the signings below start at
// index 1.
Career fresh() { return New(at("2026-04-01T10:00:00-05:00"), "Home", "Car", "Model"); }

TEST(Sponsors, AQuickPassSignsBothQuarterMileSponsorsInOneCheck) {
  Career c = fresh();
  // 6.9 is under both limits, ten seconds and seven, so one check signs two sponsors: 1,000 and
  // 5,000 on top of 10,000 make 16,000.
  c.Stats.BestQuarter = 6.9;
  const Time t = at("2026-04-02T15:00:00-05:00");
  EXPECT_EQ(c.CheckSponsors(t),
            "Ten Flat Performance signed you as a sponsor: 1,000 dollars to sign, and 50 dollars for every round you "
            "win. Six Second Club Energy signed you as a sponsor: 5,000 dollars to sign, and 1,500 dollars for every "
            "event you win.");
  EXPECT_EQ(c.Sponsors, (List<std::string>{"tenflat", "sixsecond"}));
  EXPECT_EQ(c.Money, 16000);
  EXPECT_EQ(c.Stats.Earned, 6000);
  ASSERT_EQ(c.Ledger.size(), 3u);
  EXPECT_EQ(c.Ledger[1], (Entry{t, "Signed with Ten Flat Performance", 1000}));
  EXPECT_EQ(c.Ledger[2], (Entry{t, "Signed with Six Second Club Energy", 5000}));

  // Signed once: the next check says nothing and pays nothing.
  EXPECT_EQ(c.checkSponsors(t), "");
  EXPECT_EQ(c.Ledger.size(), 3u);

  // From now on every round won pays the round money.
  EXPECT_EQ(c.sponsorRoundPay(t), " Sponsors pay 50 dollars for the round.");
  EXPECT_EQ(c.Ledger.back(), (Entry{t, "Sponsor money for a round win", 50}));
  EXPECT_EQ(c.Stats.Earned, 6050);
}

TEST(Sponsors, TheFirstEventWinSignsTwoInTableOrder) {
  Career c = fresh();
  c.Stats.RoundsWon = 3;
  c.Stats.EventWins = 1;
  EXPECT_EQ(c.checkSponsors(at("2026-04-02T15:00:00Z")),
            " Hometown Auto Parts signed you as a sponsor: 100 dollars to sign, and 25 dollars for every round you "
            "win. Quarter Mile Speed Shop signed you as a sponsor: 250 dollars to sign, and 150 dollars for every "
            "event you win.");
  EXPECT_EQ(c.Sponsors, (List<std::string>{"hometown", "quartermile"}));
}

// Which sponsors a set of statistics signs, from nobody signed.
TEST(Sponsors, Conditions) {
  // The time limits are strict: 10.0 signs nobody and 7.0 misses the sixes. A career without a
  // quarter mile time must not count as quick, which the first row covers. Event sponsors go by
  // wins, at 1, 3 and 10, so entered events, lost rounds, eighth mile times and grudge wins sign
  // nobody.
  const struct {
    const char* what;
    Stats s;
    std::vector<std::string> signs;
  } cases[] = {
      {"nothing yet", {}, {}},
      {"a round won", {.RoundsWon = 1}, {"hometown"}},
      {"rounds lost only", {.RoundsLost = 9, .Events = 4}, {}},
      {"three events", {.RoundsWon = 9, .EventWins = 3}, {"hometown", "quartermile", "bigiron"}},
      {"ten events", {.RoundsWon = 30, .EventWins = 10}, {"hometown", "quartermile", "bigiron", "longhaul"}},
      {"exactly ten seconds", {.BestQuarter = 10.0}, {}},
      {"just under ten", {.BestQuarter = 9.999}, {"tenflat"}},
      {"exactly seven", {.BestQuarter = 7.0}, {"tenflat"}},
      {"an eighth mile in the sixes", {.BestEighth = 6.5}, {}},
      {"grudge wins only", {.GrudgeWins = 5}, {}},
  };
  for (const auto& c : cases) {
    Career k = fresh();
    k.Stats = c.s;
    k.checkSponsors(at("2026-04-02T15:00:00Z"));
    EXPECT_EQ(k.Sponsors.items, c.signs) << c.what;
  }
}

TEST(Sponsors, EventAndRoundPay) {
  const Time t = at("2026-04-02T15:00:00Z");
  Career c = fresh();
  EXPECT_EQ(c.sponsorEventPay(t), "");
  EXPECT_EQ(c.sponsorRoundPay(t), "");
  // 450 is 150 from the first and 300 from the second. The unknown id is passed over without an
  // error.
  c.Sponsors = {"quartermile", "bigiron", "nobody"};
  EXPECT_EQ(c.sponsorEventPay(t), " Sponsors pay 450 dollars for the win.");
  EXPECT_EQ(c.Ledger.back(), (Entry{t, "Sponsor money for an event win", 450}));
  EXPECT_EQ(c.Stats.Earned, 450);
  // Neither pays for rounds: nothing is written.
  const size_t entries = c.Ledger.size();
  EXPECT_EQ(c.sponsorRoundPay(t), "");
  EXPECT_EQ(c.Ledger.size(), entries);
  // An id the table doesn't know pays nothing, and one listed twice pays once.
  c.Sponsors = {"hometown", "hometown", "nobody"};
  EXPECT_EQ(c.sponsorRoundPay(t), " Sponsors pay 25 dollars for the round.");
}

// Lists the sponsors not signed yet, in table order, whatever the statistics say.
TEST(Sponsors, StillToWin) {
  Career c = fresh();
  const auto all = c.NextSponsors();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], "Hometown Auto Parts: win a round at an event. 100 dollars to sign.");
  EXPECT_EQ(all[3], "Ten Flat Performance: run a quarter mile in 9.99 seconds or quicker. 1,000 dollars to sign.");
  EXPECT_EQ(all[5], "Six Second Club Energy: run a quarter mile in the sixes. 5,000 dollars to sign.");
  c.Sponsors = {"tenflat"};
  EXPECT_EQ(c.NextSponsors().size(), 5u);
  // This adds "tenflat" a second time, and the list of sponsors still to win must be empty all the
  // same. Ids are matched exactly, so a capital letter finds nothing and gives a null pointer.
  for (const auto& s : SponsorTable()) c.Sponsors.push_back(std::string(s.ID));
  EXPECT_TRUE(c.NextSponsors().empty());
  EXPECT_NE(SponsorByID("longhaul"), nullptr);
  EXPECT_EQ(SponsorByID("Longhaul"), nullptr);
}

}  // namespace
}  // namespace career
