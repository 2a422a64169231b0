#include "career/sponsors.h"

namespace career {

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

}  // namespace career
