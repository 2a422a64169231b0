/*
 * Signs sponsors to a career once its statistics meet a row's test, and pays their money for
 * signings, round wins and event wins. One static table drives the lookups, the signing walk, the
 * pay sums and the list of sponsors still open. checkSponsors signs and builds the spoken
 * sentences, while the round and event payers share signedPay, which adds up one pay column over
 * the signed rows.
 */
#include "career/sponsors.h"

#include <fmt/format.h>

#include "career/prices.h"

namespace career {

// Built on the first call and kept until the program ends, so a pointer from SponsorByID stays
// good. The quarter-mile tests ask for more than 0 because a best of 0 would otherwise pass as
// under 10 seconds.
const std::vector<Sponsor>& SponsorTable() {
  static const std::vector<Sponsor> table = {
      {"hometown", "Hometown Auto Parts", "win a round at an event", 100, 25, 0,
       [](const Stats& s) { return s.RoundsWon > 0; }},
      {"quartermile", "Quarter Mile Speed Shop", "win an event", 250, 0, 150,
       [](const Stats& s) { return s.EventWins > 0; }},
      {"bigiron", "Big Iron Racing Oil", "win 3 events", 500, 0, 300, [](const Stats& s) { return s.EventWins >= 3; }},
      {"tenflat", "Ten Flat Performance", "run a quarter mile in 9.99 seconds or quicker", 1000, 50, 0,
       [](const Stats& s) { return s.BestQuarter > 0 && s.BestQuarter < 10; }},
      {"longhaul", "Long Haul Truck Centers", "win 10 events", 2500, 0, 1000,
       [](const Stats& s) { return s.EventWins >= 10; }},
      {"sixsecond", "Six Second Club Energy", "run a quarter mile in the sixes", 5000, 0, 1500,
       [](const Stats& s) { return s.BestQuarter > 0 && s.BestQuarter < 7; }},
  };
  return table;
}

const Sponsor* SponsorByID(std::string_view id) {
  for (const auto& s : SponsorTable())
    if (s.ID == id) return &s;
  return nullptr;
}

std::string Career::checkSponsors(const Time& now) {
  std::string said;
  // The tests read only the statistics, which signing leaves alone, so the walk order is the table's.
  for (const auto& s : SponsorTable()) {
    if (Signed(s.ID) || !s.Meets(Stats)) continue;
    Sponsors.push_back(std::string(s.ID));
    Earn(now, "Signed with " + std::string(s.Name), s.Bonus);
    said += fmt::format(" {} signed you as a sponsor: {} to sign", s.Name, Dollars(s.Bonus));
    // A pay of 0 is left unsaid: Hometown Auto Parts speaks of 100 dollars to sign and 25 a round,
    // with no word on events.
    if (s.RoundPay >= 1) said += fmt::format(", and {} for every round you win", Dollars(s.RoundPay));
    if (s.EventPay > 0) said += fmt::format(", and {} for every event you win", Dollars(s.EventPay));
    said += ".";
  }
  return said;
}

std::string Career::CheckSponsors(const Time& now) {
  std::string said = checkSponsors(now);
  // Each sentence from checkSponsors starts with a space so it can follow other speech; standing
  // alone, it is trimmed here.
  const size_t from = said.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return said.substr(from, said.find_last_not_of(' ') - from + 1);
}

namespace {

// The pay of every signed sponsor the table knows; an id in the list twice still pays once.
int64_t signedPay(const Career& c, int64_t Sponsor::*pay) {
  // With hometown and tenflat signed, the RoundPay column gives 25 + 50 = 75.
  int64_t sum = 0;
  for (const auto& s : SponsorTable())
    if (c.Signed(s.ID)) sum += s.*pay;
  return sum;
}

}  // namespace

std::string Career::sponsorRoundPay(const Time& now) {
  const int64_t sum = signedPay(*this, &Sponsor::RoundPay);
  // A sum of 0 returns before Earn, so no empty payment is made or spoken.
  if (sum == 0) return "";
  Earn(now, "Sponsor money for a round win", sum);
  return " Sponsors pay " + Dollars(sum) + " for the round.";
}

std::string Career::sponsorEventPay(const Time& now) {
  const int64_t sum = signedPay(*this, &Sponsor::EventPay);
  if (sum == 0) return "";
  Earn(now, "Sponsor money for an event win", sum);
  return " Sponsors pay " + Dollars(sum) + " for the win.";
}

std::vector<std::string> Career::NextSponsors() const {
  std::vector<std::string> lines;
  for (const auto& s : SponsorTable())
    if (!Signed(s.ID)) lines.push_back(fmt::format("{}: {}. {} to sign.", s.Name, s.Condition, Dollars(s.Bonus)));
  return lines;
}

}  // namespace career
