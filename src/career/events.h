#pragma once
// What a track offers on a career night (test and tune, a bracket race, at bigger tracks a big
// bracket race), their entry fees and purses by the track's size, and the names of the rounds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracks {
struct Track;
}

namespace career {

// One kind of event as a track offers it; made fresh for the screens and the round rules, never stored.
struct EventInfo {
  std::string Kind;
  int64_t Entry = 0;
  std::vector<int64_t> Purse;  // the winner, the runner-up, a semifinal loser, a quarterfinal loser
  int64_t Rounds = 0;
  std::string Help;
  bool operator==(const EventInfo&) const = default;
};

// 2 for a track with a national event or large grandstands, 1 for medium grandstands or an NHRA
// member, else 0.
int Size(const tracks::Track& t);

// The track's events in the order the screens offer them.
std::vector<EventInfo> Events(const tracks::Track& t);
// The first of the track's events of that kind; none when the track doesn't hold it.
std::optional<EventInfo> EventByKind(const tracks::Track& t, std::string_view kind);

// "round 1", "round 2", "the quarterfinal", "the semifinal", "the final"; round counts from 1.
std::string roundName(int64_t round, int64_t rounds);

// What a finish pays: the winner the first entry; a loss in round r of n the entry at n - r + 1,
// nothing where the purse has no such place.
int64_t purseFor(const EventInfo& e, bool won, int64_t round, int64_t rounds);

}  // namespace career
