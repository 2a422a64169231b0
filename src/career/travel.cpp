/*
 * Places tracks on the map, prices the trip between two of them and moves the career to a new
 * venue. A track's position, or its state's middle, feeds a great-circle distance, which
 * TravelCost turns into fuel and hotel money unless the trip crosses to or from an overseas state.
 * Career::Travel charges that price and changes the venue only once the money is spent.
 */
#include "career/travel.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "career/career.h"
#include "tracks/tracks.h"

namespace career {

namespace {

struct StateRow {
  std::string_view name;
  double lat, lon;
};

// A point in the middle of each state, for tracks whose own position isn't known.
constexpr StateRow states[] = {
    {"Alabama", 32.8, -86.8},        {"Alaska", 61.4, -149.5},       {"Arizona", 33.7, -111.7},
    {"Arkansas", 34.9, -92.4},       {"California", 36.5, -119.5},   {"Colorado", 39.3, -105.3},
    {"Connecticut", 41.6, -72.7},    {"Delaware", 39.0, -75.5},      {"Florida", 28.6, -81.8},
    {"Georgia", 32.9, -83.6},        {"Hawaii", 21.3, -157.8},       {"Idaho", 44.0, -115.4},
    {"Illinois", 40.3, -89.2},       {"Indiana", 39.8, -86.3},       {"Iowa", 42.0, -93.2},
    {"Kansas", 38.5, -97.4},         {"Kentucky", 37.6, -85.3},      {"Louisiana", 31.0, -91.9},
    {"Maine", 44.7, -69.4},          {"Maryland", 39.0, -76.8},      {"Massachusetts", 42.3, -71.8},
    {"Michigan", 43.3, -84.5},       {"Minnesota", 45.7, -93.9},     {"Mississippi", 32.7, -89.7},
    {"Missouri", 38.5, -92.3},       {"Montana", 46.9, -110.4},      {"Nebraska", 41.1, -98.3},
    {"Nevada", 38.3, -117.1},        {"New Hampshire", 43.5, -71.6}, {"New Jersey", 40.3, -74.5},
    {"New Mexico", 34.8, -106.2},    {"New York", 42.2, -74.9},      {"North Carolina", 35.6, -79.8},
    {"North Dakota", 47.5, -99.8},   {"Ohio", 40.4, -82.8},          {"Oklahoma", 35.6, -96.9},
    {"Oregon", 44.6, -122.1},        {"Pennsylvania", 40.6, -77.2},  {"Rhode Island", 41.7, -71.5},
    {"South Carolina", 33.9, -80.9}, {"South Dakota", 44.3, -99.4},  {"Tennessee", 35.7, -86.7},
    {"Texas", 31.1, -97.6},          {"Utah", 40.2, -111.9},         {"Vermont", 44.0, -72.7},
    {"Virginia", 37.8, -78.2},       {"Washington", 47.4, -121.5},   {"West Virginia", 38.5, -81.0},
    {"Wisconsin", 44.3, -89.6},      {"Wyoming", 42.8, -107.3},      {"Puerto Rico", 18.2, -66.5},
};

// Twice the Earth's mean radius in miles.
constexpr double earthDiameterMiles = 7917.6;
// Priced as a drive without hotel nights: 0.55 * 600 miles there and back is 330 dollars.
constexpr int64_t unknownMiles = 300;

}  // namespace

// The name must match exactly, capitals included; otherwise the default Position comes back with
// known false.
Position StateCentre(std::string_view state) {
  for (const auto& s : states)
    if (s.name == state) return {s.lat, s.lon, true};
  return {};
}

bool overseas(std::string_view state) { return state == "Hawaii" || state == "Alaska" || state == "Puerto Rico"; }

Position where(const tracks::Track& t) {
  // A figure of exactly 0 counts as missing, and a NaN or infinity is turned away too, since it
  // would spoil the distance and its rounding.
  if (t.Lat != 0 && t.Lon != 0 && std::isfinite(t.Lat) && std::isfinite(t.Lon)) return {t.Lat, t.Lon, true};
  return StateCentre(t.State);
}

int64_t Miles(const tracks::Track& a, const tracks::Track& b) {
  // Tested before the positions, so a track without a known place is still 0 miles from itself.
  if (a.Name == b.Name) return 0;
  const Position p = where(a), q = where(b);
  if (!p.known || !q.known) return unknownMiles;
  constexpr double rad = std::numbers::pi / 180;
  const double f1 = p.Lat * rad, f2 = q.Lat * rad;
  const double dl = (q.Lon - p.Lon) * rad;
  // This is the haversine formula. The squared sine of half the longitude difference also makes
  // crossing the 180th meridian come out right without wrapping the angle.
  const double sf = std::sin((f2 - f1) / 2), sl = std::sin(dl / 2);
  // Clamped: rounding can carry h a hair past 1 for points at opposite ends of the Earth.
  const double h = std::min(1.0, sf * sf + std::cos(f1) * std::cos(f2) * sl * sl);
  // One degree of latitude is about 69.1 miles, or 83 with the extra fifth. Two different tracks
  // that both fall back to the same state's middle are 0 apart and get the floor of 10.
  const double road = std::max(10.0, earthDiameterMiles * std::asin(std::sqrt(h)) * 1.2);
  return std::llround(road);
}

TripCost TravelCost(const tracks::Track& from, const tracks::Track& to) {
  if (from.Name == to.Name) return {0, "no travel"};
  const bool fromOver = overseas(from.State), toOver = overseas(to.State);
  // Two tracks in the same overseas state pass this test and are priced as a drive.
  if (fromOver != toOver || (fromOver && from.State != to.State))
    return {4500, "shipping the car and flying there and back"};
  const int64_t miles = Miles(from, to);
  // Nights one way: none up to 300 miles, 1 from 301 to 699, 2 from 700.
  const int64_t nights = miles <= 300 ? 0 : (miles - 300) / 400 + 1;
  // For 500 miles this is 0.55 * 1000 for the road and 130 * 2 for the nights, 810 dollars. The
  // next line rounds to the nearest 5.
  const double dollars = 0.55 * double(2 * miles) + 130.0 * double(2 * nights);
  TripCost c{std::llround(dollars / 5) * 5, "about " + tracks::commas(miles) + " miles each way"};
  if (nights > 0) c.Words += fmt::format(", {} hotel nights", 2 * nights);
  return c;
}

TravelOutcome Career::Travel(const Time& now, const tracks::Track& destination) {
  if (destination.Name == Venue) return {};
  // The price starts from Home even when the car stands at another venue. Going home costs 0 but
  // still passes through Spend.
  const int64_t price = destination.Name == Home ? 0 : TravelCost(tracks::Find(Home).track, destination).Price;
  // A refusal returns before Venue changes, so the career stays where it was.
  if (auto paid = Spend(now, "Travel to " + destination.Name, price); !paid) return {price, paid.error()};
  Venue = destination.Name;
  return {price, std::nullopt};
}

}  // namespace career
