/*
 * Checks travel from the bottom up: where a track lies, the road miles between two tracks, the
 * price and wording of a trip, and what a trip does to a career. Fixed tables pin the distance and
 * price rules at their edges. The career test for round trips takes its expected prices from
 * TravelCost, so it checks which two tracks are priced, not the rates. Its trips run in sequence
 * on one Career, each starting from the venue and money the last one left.
 */
#include "career/travel.h"

#include <cmath>
#include <deque>

#include <gtest/gtest.h>

#include "career/career.h"
#include "tracks/tracks.h"
#include "career_fixture.h"

namespace career {
namespace {

using namespace testing;

// Leaving out lat and lon gives 0, which counts as not known, so the track is then placed by its
// state alone.
tracks::Track place(std::string name, std::string state, double lat = 0, double lon = 0) {
  tracks::Track t;
  t.Name = std::move(name);
  t.State = std::move(state);
  t.Lat = lat;
  t.Lon = lon;
  return t;
}

// A missing name only records a failure and carries on with whatever track Find returned. Each
// call adds another copy, even for a name asked for before.
const tracks::Track& real(std::string_view name) {
  static std::deque<tracks::Track> kept;  // a deque keeps earlier references good
  const tracks::Found f = tracks::Find(name);
  EXPECT_TRUE(f.found) << name;
  kept.push_back(f.track);
  return kept.back();
}

// Two points on one meridian whose road distance (a fifth over the great circle) is the given
// number of miles, so a table can name the miles a trip is priced on.
std::pair<tracks::Track, tracks::Track> apart(double roadMiles, std::string state = "Texas") {
  // Along a meridian the great circle is just the difference in latitude, so the distance formula
  // can be run backwards. For 300 road miles: 300 / 1.2 = 250 miles, / 3958.8 = 0.06315 radians,
  // or about 3.618 degrees.
  const double degrees = roadMiles / 1.2 / 3958.8 * 180 / 3.141592653589793;
  return {place("North end", state, 30 + degrees, -97), place("South end", state, 30, -97)};
}

TEST(Travel, WhereATrackLies) {
  struct Case {
    tracks::Track t;
    Position p;
  } cases[] = {
      {place("Own position", "Texas", 33.5, -96.5), {33.5, -96.5, true}},
      {place("No position", "Ohio"), {40.4, -82.8, true}},
      {place("Half a position", "Ohio", 41.2, 0), {40.4, -82.8, true}},  // 0 means not known
      {place("Island", "Puerto Rico"), {18.2, -66.5, true}},
      {place("Far north", "Alaska"), {61.4, -149.5, true}},
      {place("Nowhere", "ohio"), {0, 0, false}},  // state names are compared exactly
      {place("No state", ""), {0, 0, false}},
      {tracks::TestTrack(), {0, 0, false}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.t.Name);
    const Position p = where(k.t);
    EXPECT_EQ(p.known, k.p.known);
    EXPECT_DOUBLE_EQ(p.Lat, k.p.Lat);
    EXPECT_DOUBLE_EQ(p.Lon, k.p.Lon);
  }
  // Every state a shipped track lies in has a centre, so no listed track is ever unplaced.
  for (const auto& t : tracks::List()) EXPECT_TRUE(where(t).known) << t.Name << ", " << t.State;
  // With an empty list the loop above would pass without checking anything.
  EXPECT_FALSE(tracks::List().empty());
}

// The great circle worked out here on its own, with the mean radius of the Earth in kilometres.
double greatCircleMiles(double lat1, double lon1, double lat2, double lon2) {
  const double km = 6371.0088, kmPerMile = 1.609344, r = 3.14159265358979 / 180;
  const double a = std::pow(std::sin((lat2 - lat1) * r / 2), 2) +
                   std::cos(lat1 * r) * std::cos(lat2 * r) * std::pow(std::sin((lon2 - lon1) * r / 2), 2);
  return 2 * km / kmPerMile * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

TEST(Travel, MilesBetweenShippedTracksFollowTheGreatCircle) {
  struct Case {
    const char *a, *b;
  } cases[] = {
      {"Lucas Oil Indianapolis Raceway Park", "Gainesville Raceway"},
      {"In-N-Out Burger Pomona Dragstrip", "Maple Grove Raceway"},
      {"Pacific Raceways", "Texas Motorplex"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.a) + " to " + k.b);
    const tracks::Track &a = real(k.a), &b = real(k.b);
    // A latitude of 0 would make Miles use the state's centre, while the expected value below uses
    // the raw coordinates, so the comparison would mean nothing.
    ASSERT_NE(a.Lat, 0);
    ASSERT_NE(b.Lat, 0);
    const double road = 1.2 * greatCircleMiles(a.Lat, a.Lon, b.Lat, b.Lon);
    // Half a mile allows for rounding to whole miles. The relative part covers a slightly
    // different Earth radius: 6371.0088 km is about 3958.76 miles, against the 3958.8 used in
    // apart, a difference of about 1 part in 100,000.
    EXPECT_NEAR(double(Miles(a, b)), road, 0.5 + road * 2e-5);
    EXPECT_EQ(Miles(a, b), Miles(b, a));
    // The same track is 0 miles away, not the 10-mile least distance that two different tracks
    // get.
    EXPECT_EQ(Miles(a, a), 0);
  }
}

// Two rules meet here: 10 miles is the floor between different tracks, and 300 miles stands in
// when either end can't be placed. The last row has real positions only about 0.07 miles apart, so
// it reaches the floor too.
TEST(Travel, MilesWhenPositionsAreMissing) {
  struct Case {
    tracks::Track a, b;
    int64_t miles;
  } cases[] = {
      {place("Here", "Ohio"), place("There", "Ohio"), 10},  // one state's centre: the least distance
      {place("Here", "Ohio"), place("Here", "Texas"), 0},    // the same name is the same track
      {place("Here", "Ohio"), place("There", "Atlantis"), 300},
      {tracks::TestTrack(), place("There", "Ohio", 40, -83), 300},
      {place("Close", "Ohio", 40.0, -83.0), place("Closer", "Ohio", 40.001, -83.0), 10},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.a.Name + " to " + k.b.Name);
    EXPECT_EQ(Miles(k.a, k.b), k.miles);
  }
}

// The road prices fit 1.10 per one-way mile plus 130 per hotel night, rounded to the nearest 5.
// For 301 miles: 331.10 + 260 = 591.10, giving 590; for 700 miles: 770 + 520 = 1290. The pairs
// 300/301 and 699/700 pin where nights are added. Trips between Hawaii, Alaska or Puerto Rico and
// another state cost a flat 4500, even from a track with no known place, but a trip within Hawaii
// is priced by road.
TEST(Travel, TripPrices) {
  struct Case {
    const char* what;
    tracks::Track from, to;
    int64_t price;
    const char* words;
  } cases[] = {
      {"same track", place("Home", "Ohio"), place("Home", "Ohio"), 0, "no travel"},
      {"same state, no positions", place("Home", "Ohio"), place("Away", "Ohio"), 10, "about 10 miles each way"},
      {"300 miles, no hotel", apart(300).first, apart(300).second, 330, "about 300 miles each way"},
      {"301 miles", apart(301).first, apart(301).second, 590, "about 301 miles each way, 2 hotel nights"},
      {"700 miles", apart(700).first, apart(700).second, 1290, "about 700 miles each way, 4 hotel nights"},
      {"699 miles", apart(699).first, apart(699).second, 1030, "about 699 miles each way, 2 hotel nights"},
      {"1,234 miles", apart(1234).first, apart(1234).second, 2135, "about 1,234 miles each way, 6 hotel nights"},
      {"unknown place", tracks::TestTrack(), place("Away", "Ohio"), 330, "about 300 miles each way"},
      {"to Hawaii", place("Home", "Ohio"), place("Island", "Hawaii"), 4500,
       "shipping the car and flying there and back"},
      {"from Puerto Rico", place("Home", "Puerto Rico"), place("Away", "Florida"), 4500,
       "shipping the car and flying there and back"},
      {"Hawaii to Alaska", place("Home", "Hawaii"), place("North", "Alaska"), 4500,
       "shipping the car and flying there and back"},
      {"test track to Hawaii", tracks::TestTrack(), place("Island", "Hawaii"), 4500,
       "shipping the car and flying there and back"},
      {"within Hawaii", place("Home", "Hawaii", 21.31, -158.09), place("Other", "Hawaii", 20.85, -156.45), 145,
       "about 132 miles each way"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const TripCost c = TravelCost(k.from, k.to);
    EXPECT_EQ(c.Price, k.price);
    EXPECT_EQ(c.Words, k.words);
  }
}

TEST(Travel, EveryTripIsARoundTripFromHome) {
  const tracks::Track home = real("Lucas Oil Indianapolis Raceway Park");
  const tracks::Track away = real("Gainesville Raceway");
  const tracks::Track further = real("Pacific Raceways");
  Career c = New(at("2026-12-19T17:00:00-05:00"), home.Name, "Street Sedan (career)", "Street Sedan");

  // Where the career is already: nothing.
  TravelOutcome t = c.Travel(now, home);
  EXPECT_EQ(t.Price, 0);
  EXPECT_FALSE(t.error);
  // The single line was there before any trip, so the free trip added none.
  EXPECT_EQ(c.Ledger.size(), 1u);

  const int64_t toAway = TravelCost(home, away).Price;
  t = c.Travel(now, away);
  EXPECT_FALSE(t.error);
  EXPECT_EQ(t.Price, toAway);
  EXPECT_EQ(c.Venue, away.Name);
  EXPECT_EQ(c.Money, 10'000 - toAway);
  EXPECT_EQ(c.Ledger.back(), (Entry{now, "Travel to Gainesville Raceway", -toAway}));

  // From one away track to another: the round trip from home, not from here.
  t = c.Travel(now, further);
  EXPECT_EQ(t.Price, TravelCost(home, further).Price);
  // Shows that the check above can tell the two starting points apart; with equal prices it would
  // pass either way.
  EXPECT_NE(t.Price, TravelCost(away, further).Price);
  EXPECT_EQ(c.Venue, further.Name);

  // Home is free and writes nothing.
  const size_t lines = c.Ledger.size();
  const int64_t money = c.Money;
  t = c.Travel(now, home);
  EXPECT_EQ(t.Price, 0);
  EXPECT_FALSE(t.error);
  EXPECT_EQ(c.Venue, home.Name);
  EXPECT_EQ(c.Ledger.size(), lines);
  EXPECT_EQ(c.Money, money);
  // Travel costs come out of Money but must not count as negative earnings.
  EXPECT_EQ(c.Stats.Earned, 0);
}

TEST(Travel, TooLittleMoneyKeepsTheVenueAndGivesThePrice) {
  Career c = New(at("2026-12-19T17:00:00-05:00"), "A home the list lacks", "Street Sedan (career)", "Street Sedan");
  c.Money = 329;
  // A full copy lets one comparison below show that the refused trip left the career as it was,
  // not just its venue.
  const Career before = c;
  const tracks::Track ohio = place("Away", "Ohio");
  TravelOutcome t = c.Travel(now, ohio);
  EXPECT_EQ(t.Price, 330);  // from an unknown home every trip is 300 miles
  // Must stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(t.error.has_value());
  EXPECT_EQ(t.error->kind, Error::notEnoughMoney);
  EXPECT_EQ(c, before);

  // Exactly the fare is enough, so a trip may take the money down to 0. The flat fare applies
  // although the home is unknown.
  c.Money = 4500;
  t = c.Travel(now, place("Island", "Hawaii"));
  EXPECT_FALSE(t.error);
  EXPECT_EQ(t.Price, 4500);
  EXPECT_EQ(c.Money, 0);
  EXPECT_EQ(c.Venue, "Island");
}

}  // namespace
}  // namespace career
