/*
 * Follows a career's money through a track's events. The track's texts give a size tier, and the
 * tier decides which events are held and at what fees and purses. Enter or StartGrudge takes the
 * money and stores one current event in the career; RoundResult then moves that event on a round
 * or closes it, pays what is due and returns the words to speak. One result can touch the money,
 * the ledger, the statistics and the wording, so the tests compare them together. Sponsors already
 * signed change both the pay and the words, which is why some cases set them first.
 */
#include "career/events.h"

#include <gtest/gtest.h>

#include "career/career.h"
#include "career/prices.h"
#include "tracks/tracks.h"
#include "career_fixture.h"

namespace career {
namespace {

using namespace testing;

// Sets just the texts these tests vary and leaves the rest of the Track at its defaults, so a case
// can spell out a tier in one line.
tracks::Track track(std::string name, std::string grandstands, std::string nationalEvent, std::string sanction) {
  tracks::Track t;
  t.Name = std::move(name);
  t.Grandstands = std::move(grandstands);
  t.NationalEvent = std::move(nationalEvent);
  t.Sanction = std::move(sanction);
  return t;
}

// One track of each size.
const tracks::Track small = track("Backroad Dragway", "small", "", "independent");
// Reaches tier 1 through the exact sanction text "NHRA", since small grandstands alone give tier
// 0. The shipped track of the same name is in tier 0, so this one can't be replaced by a
// tracks::Find lookup.
const tracks::Track member = track("Keystone Raceway Park", "small", "", "NHRA");
// The national event alone makes this tier 2; the grandstands text "none" doesn't pull it down.
const tracks::Track national = track("Big Raceway", "none", "NHRA Summer Nationals", "NHRA");

// A kind the track doesn't hold fails the test but still returns an empty EventInfo, so the caller
// runs on without reading an empty optional.
EventInfo info(const tracks::Track& t, std::string_view kind) {
  auto e = EventByKind(t, kind);
  EXPECT_TRUE(e.has_value()) << kind;
  return e.value_or(EventInfo{});
}

// Makes one opponent number per round. Steps of 5 modulo 12 give twelve different numbers before
// any repeats: four rounds give 0, 5, 10, 3.
std::vector<int64_t> field(int64_t rounds) {
  std::vector<int64_t> f;
  for (int64_t i = 0; i < rounds; ++i) f.push_back((i * 5) % 12);
  return f;
}

// The rules are tried from the top tier down: a national event or "large" grandstands give 2, then
// "medium" grandstands or the sanction "NHRA" give 1, and anything else gives 0. A joint sanction
// such as "IHRA / WDRA" counts for nothing.
TEST(Events, TheTrackSizeTier) {
  struct Case {
    const char* grandstands;
    const char* nationalEvent;
    const char* sanction;
    int tier;
  } cases[] = {
      {"small", "", "NHRA", 1},  // a member track with small grandstands
      {"none", "", "NHRA", 1},
      {"small", "U.S. Nationals", "NHRA", 2},  // a national event whatever the grandstands
      {"unknown", "Winternationals", "", 2},
      {"large", "", "IHRA", 2},
      {"medium", "", "independent", 1},
      {"small", "", "IHRA / WDRA", 0},
      {"unknown", "", "independent", 0},
      {"Large", "", "nhra", 0},  // the texts are compared exactly
      {"", "", "", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.grandstands) + "/" + k.nationalEvent + "/" + k.sanction);
    EXPECT_EQ(Size(track("T", k.grandstands, k.nationalEvent, k.sanction)), k.tier);
  }
  EXPECT_EQ(Size(tracks::TestTrack()), 0);
}

// Applies the same rules to the shipped track data, so a change to a listed track's grandstands,
// sanction or national event can break a row here without any change to Size. Tier 0 holds two
// events and the tiers above it three, the third being the big bracket race.
TEST(Events, ShippedTracksByTier) {
  struct Case {
    const char* name;
    int tier;
    size_t events;
  } cases[] = {
      {"Gainesville Raceway", 2, 3},               // a national event
      {"Houston Raceway Park", 2, 3},              // large grandstands
      {"Palm Beach International Raceway", 1, 3},  // medium grandstands
      {"Numidia Dragway", 1, 3},                   // a small member track
      {"Keystone Raceway Park", 0, 2},             // the second list: sanction by others, grandstands unknown
      {"Dragway 42", 0, 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const tracks::Found f = tracks::Find(k.name);
    // Stops the test before the track of a failed lookup is used.
    ASSERT_TRUE(f.found);
    EXPECT_EQ(Size(f.track), k.tier);
    EXPECT_EQ(Events(f.track).size(), k.events);
  }
}

// Purse[0] is the winner's, Purse[1] the losing finalist's, Purse[2] a semifinal loser's and
// Purse[3] a quarterfinal loser's. The bracket purses stand at 10, 4 and 1.25 times the entry, in
// whole dollars: an entry of 50 gives 500, 200 and 62, the half dollar dropped. The big race pays
// 20, 6, 2 and 0.5 times its entry, so 250 gives 5000, 1500, 500 and 125.
TEST(Events, EntryFeesAndPursesPerTier) {
  using P = std::vector<int64_t>;
  struct Row {
    const char* kind;
    int64_t entry;
    P purse;
    int64_t rounds;
  };
  struct Case {
    const tracks::Track* t;
    std::vector<Row> events;
  } cases[] = {
      {&small, {{"test and tune", 25, {}, 0}, {"bracket race", 50, {500, 200, 62, 0}, 4}}},
      {&member,
       {{"test and tune", 30, {}, 0},
        {"bracket race", 60, {600, 240, 75, 0}, 4},
        {"big bracket race", 150, {3000, 900, 300, 75}, 5}}},
      {&national,
       {{"test and tune", 40, {}, 0},
        {"bracket race", 80, {800, 320, 100, 0}, 4},
        {"big bracket race", 250, {5000, 1500, 500, 125}, 5}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.t->Name);
    const auto events = Events(*k.t);
    // Both lists are indexed together below, so a different length has to end the test here.
    ASSERT_EQ(events.size(), k.events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].Kind, k.events[i].kind);
      EXPECT_EQ(events[i].Entry, k.events[i].entry);
      EXPECT_EQ(events[i].Purse, k.events[i].purse);
      EXPECT_EQ(events[i].Rounds, k.events[i].rounds);
      EXPECT_FALSE(events[i].Help.empty());
    }
  }
  // A lookup fails for a kind the tier lacks and for a different capital letter. A grudge race is
  // never on a track's list, as it is started through StartGrudge with a bet instead of a fee.
  EXPECT_FALSE(EventByKind(small, "big bracket race").has_value());
  EXPECT_FALSE(EventByKind(member, "Bracket race").has_value());
  EXPECT_FALSE(EventByKind(member, "grudge race").has_value());
}

// Names count back from the last round: no rounds left is the final, one left the semifinal, two
// left the quarterfinal. So round 3 of 5 is the quarterfinal, while round 1 of 3 stays "round 1"
// although two rounds are left. Numbers outside the named rounds, even 0, are spoken as they are.
TEST(Events, RoundNames) {
  struct Case {
    int64_t round, rounds;
    const char* name;
  } cases[] = {
      {1, 4, "round 1"},  {2, 4, "the quarterfinal"}, {3, 4, "the semifinal"}, {4, 4, "the final"},
      {1, 5, "round 1"},  {2, 5, "round 2"},          {3, 5, "the quarterfinal"}, {4, 5, "the semifinal"},
      {5, 5, "the final"}, {1, 1, "the final"},        {1, 2, "the semifinal"},    {2, 2, "the final"},
      {1, 3, "round 1"},  {2, 3, "the semifinal"},    {3, 3, "the final"},  // a quarterfinal needs four rounds
      {7, 12, "round 7"}, {0, 4, "round 0"},
  };
  for (const auto& k : cases) EXPECT_EQ(roundName(k.round, k.rounds), k.name) << k.round << " of " << k.rounds;
}

// Enters, wins every round before the one to lose (0: wins them all), and checks the money, the
// ledger, the statistics and the last words.
TEST(Events, WhatEachFinishPays) {
  // The pay for a loss is Purse[rounds - lostIn + 1], or nothing past the end of the list. Out in
  // round 3 of 5 reads Purse[3], 125 at the national track; out in round 1 of 5 would read
  // Purse[5], which isn't there, so it pays 0.
  struct Case {
    const tracks::Track* t;
    const char* kind;
    int64_t lostIn;
    int64_t earned;
    const char* lastWords;
  } cases[] = {
      {&small, "bracket race", 1, 0, "You're out in round 1."},
      {&small, "bracket race", 2, 0, "You're out in the quarterfinal."},  // its quarterfinal pays nothing
      {&small, "bracket race", 3, 62, "You're out in the semifinal. You earn 62 dollars."},
      {&small, "bracket race", 4, 200, "You're out in the final. You earn 200 dollars."},
      {&small, "bracket race", 0, 500, "You won the bracket race! The purse is 500 dollars."},
      {&national, "big bracket race", 1, 0, "You're out in round 1."},
      {&national, "big bracket race", 2, 0, "You're out in round 2."},
      {&national, "big bracket race", 3, 125, "You're out in the quarterfinal. You earn 125 dollars."},
      {&national, "big bracket race", 4, 500, "You're out in the semifinal. You earn 500 dollars."},
      {&national, "big bracket race", 5, 1500, "You're out in the final. You earn 1,500 dollars."},
      {&national, "big bracket race", 0, 5000, "You won the big bracket race! The purse is 5,000 dollars."},
      {&member, "big bracket race", 0, 3000, "You won the big bracket race! The purse is 3,000 dollars."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.t->Name) + " " + k.kind + " lost in " + std::to_string(k.lostIn));
    Career c = fresh();
    // Signed already, so the ending signs nobody and the sponsors' round money shows.
    c.Sponsors = {"hometown", "quartermile", "bigiron"};
    const EventInfo e = info(*k.t, k.kind);
    ASSERT_TRUE(c.Enter(now, *k.t, e, field(e.Rounds)).has_value());
    // The fee is written as a negative ledger amount, and the text names both the kind and the
    // track.
    EXPECT_EQ(c.Ledger.back(), (Entry{now, std::string(k.kind) + " entry at " + k.t->Name, -e.Entry}));
    EXPECT_EQ(c.Stats.Events, 1);
    // The result that closes the event is given separately below. With four rounds, a loss in
    // round 3 needs two wins first, and a full win needs three before the final.
    const int64_t winsBefore = k.lostIn == 0 ? e.Rounds - 1 : k.lostIn - 1;
    for (int64_t r = 1; r <= winsBefore; ++r) {
      const RoundOutcome o = c.RoundResult(now, true, *k.t);
      // The words name the round coming up, not the one just won, so the name is built from r + 1.
      EXPECT_EQ(o.Said, "Round win! On to " + roundName(r + 1, e.Rounds) + ". Sponsors pay 25 dollars for the round.");
      EXPECT_FALSE(o.over);
      ASSERT_TRUE(c.Event.has_value());
      EXPECT_EQ(c.Event->Round, r + 1);
    }
    // Taken after the earlier round wins, so their sponsor money doesn't mix with what the closing
    // result pays.
    const size_t linesBefore = c.Ledger.size();
    const int64_t moneyBefore = c.Money, earnedBefore = c.Stats.Earned;
    const RoundOutcome o = c.RoundResult(now, k.lostIn == 0, *k.t);
    EXPECT_TRUE(o.over);
    EXPECT_FALSE(c.Event.has_value());
    // Of the three sponsors, "hometown" pays 25 for a round and the other two together 450 for an
    // event win. A lost round brings no sponsor money, whatever was won before it.
    const int64_t sponsorPay = k.lostIn == 0 ? 25 + 450 : 0;  // the final's round money, then the win money
    const std::string sponsorWords =
        k.lostIn == 0 ? " Sponsors pay 25 dollars for the round. Sponsors pay 450 dollars for the win." : "";
    EXPECT_EQ(c.Money, moneyBefore + k.earned + sponsorPay);
    EXPECT_EQ(c.Stats.Earned, earnedBefore + k.earned + sponsorPay);
    // The order of speech is fixed: the finish and purse, the round money, the win money, then the
    // balance with all of it counted in.
    EXPECT_EQ(o.Said, k.lastWords + sponsorWords + " " + Dollars(c.Money) + " in the bank.");
    if (k.lostIn != 0) {
      // A loss that pays nothing writes nothing.
      EXPECT_EQ(c.Ledger.size(), linesBefore + (k.earned > 0 ? 1 : 0));
      if (k.earned > 0) {
        const std::string text = std::string(k.kind) + " at " + k.t->Name + ", out in " + roundName(k.lostIn, e.Rounds);
        EXPECT_EQ(c.Ledger.back(), (Entry{now, text, k.earned}));
      }
      EXPECT_EQ(c.Stats.RoundsLost, 1);
      EXPECT_EQ(c.Stats.EventWins, 0);
    } else {
      // A win writes three lines: the purse and two sponsor payments. The purse is the second of
      // them although it is spoken first, so the index below isn't the speaking order.
      ASSERT_EQ(c.Ledger.size(), linesBefore + 3);
      EXPECT_EQ(c.Ledger[linesBefore + 1], (Entry{now, std::string("Won the ") + k.kind + " at " + k.t->Name, k.earned}));
      EXPECT_EQ(c.Stats.RoundsLost, 0);
      EXPECT_EQ(c.Stats.EventWins, 1);
    }
    // The final counts as a round won too, so a full win of a four-round race gives 4.
    EXPECT_EQ(c.Stats.RoundsWon, winsBefore + (k.lostIn == 0 ? 1 : 0));
  }
}

TEST(Events, TheEndOfAnEventSignsTheSponsorsItsRecordNowMeets) {
  // Starts with nobody signed. Sponsor conditions are looked at when an event ends, not after a
  // round, so the round win here already meets the first sponsor's condition but isn't answered
  // until the loss that follows.
  Career c = fresh();
  const EventInfo e = info(small, "bracket race");
  ASSERT_TRUE(c.Enter(now, small, e, {3, 7, 1, 11}).has_value());
  // Nobody is signed yet, so the first round win pays no sponsor money.
  EXPECT_EQ(c.RoundResult(now, true, small).Said, "Round win! On to the quarterfinal.");
  // The loss pays no purse, yet the signing money still comes: 10,000 less the 50 entry plus 100
  // is 10,050.
  const RoundOutcome o = c.RoundResult(now, false, small);
  EXPECT_EQ(o.Said,
            "You're out in the quarterfinal. Hometown Auto Parts signed you as a sponsor: 100 dollars to sign, and 25 "
            "dollars for every round you win. 10,050 dollars in the bank.");
  EXPECT_EQ(c.Sponsors, (List<std::string>{"hometown"}));

  // The next event's rounds pay the new sponsor; its first event win signs the next one.
  ASSERT_TRUE(c.Enter(now, small, e, {3, 7, 1, 11}).has_value());
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(c.RoundResult(now, true, small).over);
  // The sponsor signed by this win pays its 250 for signing but not its 150 for an event win,
  // because the win money goes to those signed before the result. The final's round money does
  // come from the sponsor signed earlier.
  const RoundOutcome w = c.RoundResult(now, true, small);
  EXPECT_EQ(w.Said,
            "You won the bracket race! The purse is 500 dollars. Sponsors pay 25 dollars for the round. Quarter Mile "
            "Speed Shop signed you as a sponsor: 250 dollars to sign, and 150 dollars for every event you win. "
            "10,850 dollars in the bank.");
  // Starts from the balance after the first event, then takes the second entry fee and adds four
  // rounds of sponsor money, the purse and the new signing money: 10,850.
  EXPECT_EQ(c.Money, 10'050 - 50 + 4 * 25 + 500 + 250);
  EXPECT_EQ(c.Stats.Events, 2);
  // One round from the first event and four from the second.
  EXPECT_EQ(c.Stats.RoundsWon, 5);
  // Earned adds up income alone: two times 100 for the first signing and the round money, then 500
  // and 250. The two entry fees are not taken off.
  EXPECT_EQ(c.Stats.Earned, 100 + 100 + 500 + 250);
}

// The bet leaves the bank at the start, so a win pays back twice the bet and a loss moves no more
// money. With 500 bet, 10,000 drops to 9,500 and a win brings it to 10,500. Earned grows by the
// 500 gained, not by the 1,000 paid out.
TEST(Events, GrudgeBets) {
  struct Case {
    int64_t bet;
    bool won;
    int64_t money;  // after the race, from 10,000
    int64_t earned;
    const char* said;
  } cases[] = {
      {500, true, 10'500, 500, "You won the grudge race and the bet: 500 dollars. 10,500 dollars in the bank."},
      {500, false, 9'500, 0, "You lost the grudge race and your 500 dollars bet. 9,500 dollars in the bank."},
      {5000, true, 15'000, 5000, "You won the grudge race and the bet: 5,000 dollars. 15,000 dollars in the bank."},
      {10'000, false, 0, 0, "You lost the grudge race and your 10,000 dollars bet. 0 dollars in the bank."},
      {0, true, 10'000, 0, "You won the grudge race and the bet: 0 dollars. 10,000 dollars in the bank."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.bet) + (k.won ? " won" : " lost"));
    Career c = fresh();
    ASSERT_TRUE(c.StartGrudge(now, 7, k.bet, member).has_value());
    ASSERT_TRUE(c.Event.has_value());
    // A grudge race is stored as an event of one round with one opponent and the bet. The last two
    // flags are out and won, both still false.
    EXPECT_EQ(*c.Event, (career::Event{"grudge race", member.Name, 1, {7}, k.bet, false, false}));
    EXPECT_EQ(c.Money, 10'000 - k.bet);  // paid up front
    // Grudge races have their own win and loss counts and stay out of the event and round counts,
    // which sponsor conditions read.
    EXPECT_EQ(c.Stats.Events, 0);
    const size_t lines = c.Ledger.size();
    const RoundOutcome o = c.RoundResult(now, k.won, member);
    EXPECT_EQ(o.Said, k.said);
    EXPECT_TRUE(o.over);
    EXPECT_FALSE(c.Event.has_value());
    EXPECT_EQ(c.Money, k.money);
    EXPECT_EQ(c.Stats.Earned, k.earned);
    EXPECT_EQ(c.Stats.GrudgeWins, k.won ? 1 : 0);
    EXPECT_EQ(c.Stats.GrudgeLoss, k.won ? 0 : 1);
    EXPECT_EQ(c.Stats.RoundsWon + c.Stats.RoundsLost, 0);
    if (k.won && k.bet > 0) {
      ASSERT_EQ(c.Ledger.size(), lines + 1);
      EXPECT_EQ(c.Ledger.back(),
                (Entry{now, "Grudge race won at " + member.Name + ": the bet back and theirs", 2 * k.bet}));
    } else {
      // A lost bet was already written down when it was placed, and a bet of 0 brings nothing
      // back, so the result adds no line.
      EXPECT_EQ(c.Ledger.size(), lines);
    }
  }
  // The bet's own ledger line.
  Career c = fresh();
  ASSERT_TRUE(c.StartGrudge(now, 2, 250, small).has_value());
  EXPECT_EQ(c.Ledger.back(), (Entry{now, "Grudge race bet at Backroad Dragway", -250}));
}

TEST(Events, TooLittleMoneyStartsNothing) {
  struct Case {
    int64_t money;
    bool grudge;
    int64_t amount;  // the fee or the bet
  } cases[] = {{49, false, 50}, {0, false, 50}, {-20, false, 50}, {999, true, 1000}, {-1, true, 100}};
  // A balance at or below zero is refused like one that is a single dollar short, for a fee and
  // for a bet.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.money) + (k.grudge ? " grudge" : " bracket"));
    Career c = fresh(k.money);
    // An event in progress stays when the new one is refused.
    c.Event = career::Event{"test and tune", "Backroad Dragway", 0, {}, 0, false, false};
    const Career before = c;
    auto r = k.grudge ? c.StartGrudge(now, 4, k.amount, small) : c.Enter(now, small, info(small, "bracket race"), field(4));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, Error::notEnoughMoney);
    // Comparing the whole career shows that the refusal comes before any change: no ledger line,
    // no count, and the old event still in place.
    EXPECT_EQ(c, before);
  }
  // Exactly enough is enough.
  Career c = fresh(50);
  ASSERT_TRUE(c.Enter(now, small, info(small, "bracket race"), field(4)).has_value());
  EXPECT_EQ(c.Money, 0);
}

TEST(Events, TestAndTuneHasNoRoundsAndNoResult) {
  Career c = fresh();
  ASSERT_TRUE(c.Enter(now, national, info(national, "test and tune"), {}).has_value());
  EXPECT_EQ(c.Money, 9'960);
  ASSERT_TRUE(c.Event.has_value());
  EXPECT_EQ(c.Event->Round, 0);
  EXPECT_EQ(c.Stats.Events, 0);
  const Career before = c;
  // With no rounds to win or lose, a result of either kind gives empty words and leaves the career
  // as it was, and the event isn't marked as over.
  for (bool won : {true, false}) {
    const RoundOutcome o = c.RoundResult(now, won, national);
    EXPECT_EQ(o.Said, "");
    EXPECT_FALSE(o.over);
  }
  EXPECT_EQ(c, before);
  // It stays until another event replaces it.
  ASSERT_TRUE(c.Enter(now, national, info(national, "bracket race"), field(4)).has_value());
  EXPECT_EQ(c.Event->Kind, "bracket race");
  EXPECT_EQ(c.Event->Round, 1);
  // Just the bracket race is counted; the test and tune before it left the count at 0.
  EXPECT_EQ(c.Stats.Events, 1);
}

TEST(Events, AFinishedOrMissingEventTakesNoResult) {
  // Either flag closes an event for good. Without that check, a repeated result on the won grudge
  // race would pay its bet a second time.
  const struct {
    const char* what;
    std::optional<career::Event> ev;
  } cases[] = {
      {"no event", std::nullopt},
      {"out", career::Event{"bracket race", "Backroad Dragway", 2, {1, 2, 3, 4}, 0, true, false}},
      {"won", career::Event{"bracket race", "Backroad Dragway", 4, {1, 2, 3, 4}, 0, false, true}},
      {"grudge already won", career::Event{"grudge race", "Backroad Dragway", 1, {1}, 500, false, true}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Career c = fresh();
    c.Event = k.ev;
    const Career before = c;
    const RoundOutcome o = c.RoundResult(now, true, small);
    EXPECT_EQ(o.Said, "");
    EXPECT_FALSE(o.over);
    EXPECT_EQ(c, before);
  }
}

// A career file edited by hand may hold an event the track doesn't offer: its rounds go on as
// usual and pay nothing.
TEST(Events, AKindTheTrackDoesNotHoldPaysNoPurse) {
  // The track is in tier 0 and has no big bracket race, so there is no EventInfo to take a round
  // count from. The five opponents in the field give it: round 4 of 5 is the semifinal.
  auto loaded = Decode(R"({"money": 100, "sponsors": ["hometown", "quartermile"],
                           "event": {"kind": "big bracket race", "track": "Backroad Dragway",
                                     "round": 4, "field": [1, 2, 3, 4, 5]}})");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().msg;
  Career c = *loaded;
  EXPECT_EQ(c.RoundResult(now, true, small).Said, "Round win! On to the final. Sponsors pay 25 dollars for the round.");
  // 100 plus two rounds at 25 and the win money of 150 makes 300. The purse is still spoken, as 0
  // dollars.
  EXPECT_EQ(c.RoundResult(now, true, small).Said,
            "You won the big bracket race! The purse is 0 dollars. Sponsors pay 25 dollars for the round. Sponsors "
            "pay 150 dollars for the win. 300 dollars in the bank.");
  EXPECT_EQ(c.Money, 300);
  ASSERT_EQ(c.Ledger.size(), 3u);  // the sponsors' lines only: no purse line
  for (const auto& line : c.Ledger) EXPECT_EQ(line.Text.find("Won the"), std::string::npos);
  EXPECT_EQ(c.Stats.EventWins, 1);

  // Starts again from the decoded career, since the copy above has already finished the event.
  Career lost = *loaded;
  EXPECT_EQ(lost.RoundResult(now, false, small).Said, "You're out in the semifinal. 100 dollars in the bank.");
  EXPECT_TRUE(lost.Ledger.empty());
}

TEST(Events, AnEventBetweenRoundsSurvivesTheFile) {
  Career c = fresh();
  ASSERT_TRUE(c.Enter(now, member, info(member, "big bracket race"), {4, 9, 0, 2, 11}).has_value());
  // Two wins lead to round 3 of 5. No sponsor is signed yet, so they bring no money.
  c.RoundResult(now, true, member);
  c.RoundResult(now, true, member);
  auto bytes = c.Bytes();
  ASSERT_TRUE(bytes.has_value());
  auto back = Decode(*bytes);
  ASSERT_TRUE(back.has_value()) << back.error().msg;
  EXPECT_EQ(*back, c);
  EXPECT_EQ(back->Event->RoundName(), "the quarterfinal");
  // The decoded career has to play on, not just compare equal: 10,000 less the 150 entry, plus 75
  // from the purse and 100 for signing, is 10,025.
  EXPECT_EQ(back->RoundResult(now, false, member).Said,
            "You're out in the quarterfinal. You earn 75 dollars. Hometown Auto Parts signed you as a sponsor: 100 "
            "dollars to sign, and 25 dollars for every round you win. 10,025 dollars in the bank.");
}

// A bracket race here has four rounds, so an empty field, one too short and one too long are all
// refused, and the career keeps its money and its lack of an event. The error must differ from the
// one for too little money, so that a caller can tell the two apart.
TEST(Events, AFieldMustHoldOneOpponentPerRound) {
  for (size_t n : {size_t(0), size_t(3), size_t(5)}) {
    Career c = fresh();
    const Career before = c;
    auto r = c.Enter(now, small, info(small, "bracket race"), std::vector<int64_t>(n, 1));
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_NE(r.error().kind, Error::notEnoughMoney);
    EXPECT_EQ(c, before);
  }
}

}  // namespace
}  // namespace career
