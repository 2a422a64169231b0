/*
 * Prices a track's events by its size and carries one entered race from entry fee to payout. Enter
 * and StartGrudge take the money through Spend first and only then replace Career's Event, which
 * RoundResult later moves on round by round and clears when the race is over. RoundResult doesn't
 * keep the purse with the event; it builds the offer again from the track it is given, so that
 * must be the track the event was entered at for the right purse.
 */
#include "career/events.h"

#include <limits>

#include <fmt/format.h>

#include "career/career.h"
#include "career/prices.h"
#include "tracks/tracks.h"

namespace career {

namespace {

// Event holds its kind as these words, and Enter and RoundResult compare against them. Reworded,
// they would no longer match a kind that was stored earlier.
constexpr std::string_view testAndTune = "test and tune";
constexpr std::string_view grudgeRace = "grudge race";

// Twice a bet, saturating: a hand-edited file may hold any number.
int64_t twice(int64_t v) {
  int64_t r;
  // The sign of v picks the limit: a bet of 6e18 doubles past the int64 range and gives the
  // largest value.
  if (__builtin_mul_overflow(v, 2, &r)) return v > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

}  // namespace

int Size(const tracks::Track& t) {
  if (!t.NationalEvent.empty() || t.Grandstands == "large") return 2;
  if (t.Grandstands == "medium" || t.Sanction == "NHRA") return 1;
  return 0;
}

std::vector<EventInfo> Events(const tracks::Track& t) {
  const int tier = Size(t);
  const int64_t e = tier == 0 ? 50 : tier == 1 ? 60 : 80;
  std::vector<EventInfo> list;
  list.push_back({std::string(testAndTune), tier == 0 ? 25 : tier == 1 ? 30 : 40, {}, 0,
                  "Make as many passes as you like to test and tune. No purse."});
  // Whole-dollar division drops the cents: an entry of 50 pays 500, 200 and 62 (250 / 4), and a
  // quarterfinal loser gets the 0.
  list.push_back({"bracket race", e, {10 * e, 4 * e, 5 * e / 4, 0}, 4,
                  "The weekly bracket race: a time trial, then four rounds of eliminations against computer racers, "
                  "each car on its dial-in. Lose a round and you're out."});
  if (tier > 0) {
    const int64_t b = tier == 1 ? 150 : 250;
    list.push_back({"big bracket race", b, {20 * b, 6 * b, 2 * b, b / 2}, 5,
                    "A big-money bracket race: five rounds against a tougher field of pro-level computer racers."});
  }
  return list;
}

std::optional<EventInfo> EventByKind(const tracks::Track& t, std::string_view kind) {
  // The loop keeps the returned list alive and nobody else holds it, so the match can be moved
  // out.
  for (auto& e : Events(t))
    if (e.Kind == kind) return std::move(e);
  return std::nullopt;
}

std::string roundName(int64_t round, int64_t rounds) {
  if (round == rounds) return "the final";
  // Names count back from the final: of 4 rounds, round 2 is the quarterfinal. With 3 rounds the
  // first stays "round 1", as the quarterfinal needs at least 4.
  if (rounds - round == 1) return "the semifinal";
  if (rounds - round == 2 && rounds >= 4) return "the quarterfinal";
  return fmt::format("round {}", round);
}

int64_t purseFor(const EventInfo& e, bool won, int64_t round, int64_t rounds) {
  // Round numbers come from the career file; keep the place arithmetic from overflowing.
  if (!won && (round < 1 || round > rounds)) return 0;
  // In 4 rounds, losing the final gives place 1 and losing round 3 gives place 2. Losing round 1
  // gives place 4, past a four-entry purse, and pays nothing.
  const int64_t place = won ? 0 : rounds - round + 1;
  if ((!won && place < 1) || place >= int64_t(e.Purse.size())) return 0;
  return e.Purse[size_t(place)];
}

std::string Event::RoundName() const { return roundName(Round, Rounds()); }

Result<void> Career::Enter(const Time& now, const tracks::Track& track, const EventInfo& info,
                           std::vector<int64_t> field) {
  // A field of the wrong size would end the event early or never reach its final.
  if (int64_t(field.size()) != info.Rounds)
    return fail(fmt::format("the {} needs {} opponents, not {}", info.Kind, info.Rounds, field.size()));
  if (auto paid = Spend(now, info.Kind + " entry at " + track.Name, info.Entry); !paid) return paid;
  career::Event ev;
  ev.Kind = info.Kind;
  ev.Track = track.Name;
  ev.Field.items = std::move(field);
  // Filling items directly skips push_back, which would have cleared the flag, so it is set here.
  // An empty field, as for test and tune, stays null.
  ev.Field.null = ev.Field.items.empty();
  if (info.Kind != testAndTune) {
    Stats.Events += 1;
    ev.Round = 1;
  }
  Event = std::move(ev);
  return {};
}

Result<void> Career::StartGrudge(const Time& now, int64_t opponent, int64_t bet, const tracks::Track& track) {
  if (bet < 0) return fail("a bet can't be below nothing");
  if (auto paid = Spend(now, "Grudge race bet at " + track.Name, bet); !paid) return paid;
  career::Event ev;
  ev.Kind = std::string(grudgeRace);
  ev.Track = track.Name;
  ev.Round = 1;
  ev.Field.push_back(opponent);
  ev.Bet = bet;
  Event = std::move(ev);
  return {};
}

RoundOutcome Career::RoundResult(const Time& now, bool won, const tracks::Track& track) {
  // A test and tune has no rounds to settle, and a finished event must not pay twice.
  if (!Event || Event->Out || Event->Won || Event->Kind == testAndTune) return {};

  if (Event->Kind == grudgeRace) {
    // Copied out because the reset on the next line destroys the event that holds it.
    const int64_t bet = Event->Bet;
    Event.reset();
    if (!won) {
      Stats.GrudgeLoss += 1;
      return {fmt::format("You lost the grudge race and your {} bet. {} in the bank.", Dollars(bet), Dollars(Money)),
              true};
    }
    Stats.GrudgeWins += 1;
    if (bet > 0) {
      // Their bet is the winnings; ours only comes back.
      add(now, "Grudge race won at " + track.Name + ": the bet back and theirs", twice(bet));
      // Earned grows by the opponent's half alone: a bet of 100 passes 200 to add but counts 100
      // as earned.
      Stats.Earned = Stats.Earned > std::numeric_limits<int64_t>::max() - bet ? std::numeric_limits<int64_t>::max()
                                                                              : Stats.Earned + bet;
    }
    return {fmt::format("You won the grudge race and the bet: {}. {} in the bank.", Dollars(bet), Dollars(Money)),
            true};
  }

  EventInfo info;
  if (auto found = EventByKind(track, Event->Kind))
    info = std::move(*found);
  else
    info = EventInfo{Event->Kind, 0, {0, 0, 0, 0}, Event->Rounds(), ""};

  if (won) {
    Stats.RoundsWon += 1;
    const std::string sponsors = sponsorRoundPay(now);
    if (Event->Round < Event->Rounds()) {
      Event->Round += 1;
      return {fmt::format("Round win! On to {}.{}", Event->RoundName(), sponsors), false};
    }
    // The event is marked won and kept until the purse and sponsor calls are done. The bank figure
    // is read last, so it takes in whatever they added.
    Event->Won = true;
    Stats.EventWins += 1;
    const int64_t purse = purseFor(info, true, Event->Round, Event->Rounds());
    Earn(now, "Won the " + Event->Kind + " at " + track.Name, purse);
    std::string said = fmt::format("You won the {}! The purse is {}.", Event->Kind, Dollars(purse)) + sponsors;
    said += sponsorEventPay(now);
    said += checkSponsors(now);
    Event.reset();
    return {said + fmt::format(" {} in the bank.", Dollars(Money)), true};
  }

  Stats.RoundsLost += 1;
  Event->Out = true;
  const std::string round = Event->RoundName();
  const int64_t purse = purseFor(info, false, Event->Round, Event->Rounds());
  std::string said = "You're out in " + round + ".";
  if (purse >= 1) {
    Earn(now, fmt::format("{} at {}, out in {}", Event->Kind, track.Name, round), purse);
    said += " You earn " + Dollars(purse) + ".";
  }
  said += checkSponsors(now);
  Event.reset();
  return {said + fmt::format(" {} in the bank.", Dollars(Money)), true};
}

}  // namespace career
