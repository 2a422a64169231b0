#pragma once
// The drag strips the game races at: the built-in test track and the real tracks of the two lists
// that ship inside the program, with each track's air and its spoken description. The list is
// built once, before any game thread starts, and never written again, so any thread may read it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tracks {

// One drag strip. A plain value: copy it, keep no reference into the list.
struct Track {
  std::string Name;
  std::string City;   // empty only for the test track
  std::string State;  // one of the region table's states
  int Division = 0;   // 1 to 7 for the NHRA list, 0 otherwise
  std::string Length;  // "quarter" or "eighth"
  int ElevationFt = 0;
  bool ElevEstimate = false;  // spoken to the nearest 50 ft
  double Lat = 0, Lon = 0;    // degrees; 0 when unknown
  int TempF = 0;              // typical race-night air temperature
  int Humidity = 0;           // typical relative humidity, percent
  std::string Surface;        // "concrete full length", "concrete launch, asphalt top end", "asphalt", "unknown"
  std::string Grandstands;    // "large", "medium", "small", "none", "unknown"
  std::string NationalEvent;  // empty when it hosts none
  std::string Notes;
  std::string Sanction;  // "NHRA", "IHRA", "WDRA", "IHRA / WDRA", "independent"

  bool IsTestTrack() const { return Name == "Test track"; }
  double TempC() const;
  double TempK() const;
  double StationPa() const;  // standard-atmosphere pressure at the elevation
  double VaporPa() const;    // water vapour's partial pressure
  double DryPa() const;      // dry air's partial pressure
  double Density() const;    // kg/m³, moist air
  double DensityAltitudeFt() const;
  // The share of its test-track power an engine without a blower or turbo makes here.
  double PowerPercent() const;
  // The name, or name, city and state.
  std::string Short() const;
  // The surface's grip, a multiplier of the car's own.
  double Grip() const;
  // The spoken description.
  std::string Words() const;
  bool operator==(const Track&) const = default;
};

// The game's own strip: sea level, 77 °F, dry air, a perfect surface.
const Track& TestTrack();

// Every real track, sorted by name in byte order. Empty only when Ready() fails.
const std::vector<Track>& List();

// Whether the shipped lists decoded; the error is the fatal start-up message.
std::expected<void, std::string> Ready();

struct Found {
  Track track;
  bool found = false;
};

// An empty name or exactly "Test track" gives the test track; otherwise the first track whose name
// matches without regard to letter case. Not found: the test track and false.
Found Find(std::string_view name);

// The whole list from the two lists' JSON texts: the first list's tracks are NHRA members; the
// second's join it when their name is new and their length is one the game races.
std::expected<std::vector<Track>, std::string> Build(std::string_view first, std::string_view second);

// An integer with thousands separators; "minus " in front of a negative one.
std::string commas(int64_t n);

struct Region {
  std::string Name;
  std::vector<std::string> States;  // in the order the menus list them
};

// The regions of the country in the order the menus list them; every state in exactly one.
const std::vector<Region>& Regions();

// The region holding the state, or empty when none does.
std::string RegionOf(std::string_view state);

// The region's states that have at least one track, in the region's order.
std::vector<std::string> RegionStates(const Region& r);
// The tracks whose state is exactly this one, in the list's order.
std::vector<Track> InState(std::string_view state);

}  // namespace tracks
