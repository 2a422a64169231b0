#pragma once
// Where tracks lie and what it costs to take the car to one: driven with hotel nights on long
// trips, shipped and flown to and from the overseas states. Every trip is reckoned as a round trip
// from the home track; going home is free.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "career/error.h"

namespace tracks {
struct Track;
}

namespace career {

struct Position {
  double Lat = 0, Lon = 0;  // degrees
  bool known = false;
};

// The track's own position when it has one (neither figure 0), else the middle of its state.
Position where(const tracks::Track& t);
// The middle of a state, Puerto Rico among them; unknown for any other name.
Position StateCentre(std::string_view state);
// Hawaii, Alaska and Puerto Rico: the car can't be driven there.
bool overseas(std::string_view state);

// Road miles between two tracks: the great-circle distance and a fifth more, at least 10; 0 from a
// track to itself; 300 when either position is unknown.
int64_t Miles(const tracks::Track& a, const tracks::Track& b);

struct TripCost {
  int64_t Price = 0;  // dollars, there and back
  std::string Words;  // how the trip is made, spoken beside the price
};
TripCost TravelCost(const tracks::Track& from, const tracks::Track& to);

// What Travel asked and whether it went: on a refusal the price is still given, so it can be said.
struct TravelOutcome {
  int64_t Price = 0;
  std::optional<Error> error;
};

}  // namespace career
