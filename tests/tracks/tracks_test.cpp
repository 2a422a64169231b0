#include "tracks/tracks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using tracks::Track;

namespace {

Track fixture(int elevationFt, int tempF, int humidity) {
  Track t;
  t.Name = "Fixture Dragway";
  t.City = "Somewhere";
  t.State = "New Mexico";
  t.Length = "quarter";
  t.ElevationFt = elevationFt;
  t.TempF = tempF;
  t.Humidity = humidity;
  t.Surface = "asphalt";
  t.Sanction = "independent";
  return t;
}

// The reference air, worked from the standard atmosphere's own constants and another
// saturation-pressure fit (Buck's), not from the game's code.
struct referenceAir {
  double stationPa, dryPa, kelvin, densityAltitudeFt, powerPercent;
};

referenceAir reference(double elevationFt, double tempF, double humidity) {
  const double g = 9.80665, M = 0.0289644, R = 8.3144598, L = 0.0065, T0 = 288.15, P0 = 101325;
  const double Rd = R / M, rho0 = P0 / (Rd * T0);
  double h = elevationFt * 0.3048;
  double p = P0 * std::pow(1 - L * h / T0, g * M / (R * L));
  double c = (tempF - 32) * 5 / 9, k = c + 273.15;
  double e = humidity / 100 * 611.21 * std::exp((18.678 - c / 234.5) * (c / (257.14 + c)));
  // Moist air as dry air at the virtual temperature.
  double tv = k / (1 - e / p * (1 - 18.01528 / 28.9644));
  double rho = p / (Rd * tv);
  double da = T0 / L * (1 - std::pow(rho / rho0, R * L / (g * M - R * L))) / 0.3048;
  double power = (p - e) / P0 * std::sqrt(298.15 / k) * 100;
  return {p, p - e, k, da, power};
}

}  // namespace

TEST(TrackAir, TestTrackIsTheReferenceAir) {
  const Track& t = tracks::TestTrack();
  EXPECT_DOUBLE_EQ(t.StationPa(), 101325);
  EXPECT_DOUBLE_EQ(t.DryPa(), 101325);
  EXPECT_DOUBLE_EQ(t.TempK(), 298.15);
  EXPECT_DOUBLE_EQ(t.PowerPercent(), 100);
  EXPECT_NEAR(t.Density(), 1.18, 0.005);
  EXPECT_NEAR(t.DensityAltitudeFt(), 1161, 1);
}

TEST(TrackAir, HighHotTrackMatchesTheStandardAtmosphere) {
  struct row {
    int ft, f, rh;
  };
  for (row r : {row{5100, 87, 22}, row{5300, 95, 15}, row{15, 60, 85}, row{2500, 99, 60}}) {
    SCOPED_TRACE(testing::Message() << r.ft << " ft " << r.f << " F " << r.rh << " %");
    Track t = fixture(r.ft, r.f, r.rh);
    referenceAir ref = reference(r.ft, r.f, r.rh);
    EXPECT_NEAR(t.StationPa(), ref.stationPa, ref.stationPa * 0.001);
    EXPECT_NEAR(t.DryPa(), ref.dryPa, ref.dryPa * 0.01);
    EXPECT_NEAR(t.TempK(), ref.kelvin, 1e-9);
    EXPECT_NEAR(t.PowerPercent(), ref.powerPercent, ref.powerPercent * 0.01);
    // Near sea level the density altitude is small: hold it to 1 % or 15 ft.
    EXPECT_NEAR(t.DensityAltitudeFt(), ref.densityAltitudeFt, std::max(15.0, std::abs(ref.densityAltitudeFt) * 0.01));
  }
  // The high desert: about four fifths of the power, density altitude about 8,100 ft; a
  // published density-altitude chart reads about 8,100 to 8,200 ft for 5,100 ft at 31 °C.
  Track abq = fixture(5100, 87, 22);
  EXPECT_NEAR(abq.PowerPercent(), 81, 0.5);
  EXPECT_NEAR(abq.DensityAltitudeFt(), 8150, 80);
  EXPECT_NEAR(abq.DryPa(), 83000, 300);
  EXPECT_NEAR(abq.TempK(), 304, 0.5);
  // Cool, damp sea-level air is a little richer than the test track's.
  Track damp = fixture(15, 60, 85);
  EXPECT_GT(damp.PowerPercent(), 100);
  EXPECT_LT(damp.PowerPercent(), 101);
}

TEST(TrackWords, ShippedTrackReadsInFull) {
  auto f = tracks::Find("Gainesville Raceway");
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.track.Words(),
            "Gainesville Raceway, Gainesville, Florida. Quarter mile, concrete launch pad, asphalt top end. "
            "Hosts the Gatornationals. An NHRA member track. Elevation about 150 feet. A typical race night: "
            "86 degrees, humidity 70 percent, density altitude 2,300 feet: an engine without a blower or turbo "
            "makes about 96 percent of its test track power. Florida's home of drag racing, where the first 260, "
            "270 and 300 mph Top Fuel runs were made. The Gatornationals have been held here since 1970.");
  EXPECT_EQ(tracks::TestTrack().Words(), "The game's own strip: sea level, 77 degrees, dry air, a perfect surface.");
}

TEST(TrackWords, PiecesFollowTheRecord) {
  struct row {
    const char* what;
    void (*edit)(Track&);
    const char* has;
  };
  const row rows[] = {
      {"estimate to 50 ft", [](Track& t) { t.ElevationFt = 530, t.ElevEstimate = true; }, "Elevation about 550 feet."},
      {"exact elevation", [](Track& t) { t.ElevationFt = 1234; }, "Elevation 1,234 feet."},
      {"joint sanction", [](Track& t) { t.Sanction = "IHRA / WDRA"; }, "asphalt. Sanctioned by IHRA / WDRA. Elevation"},
      {"no sanction", [](Track& t) { t.Sanction = ""; }, "An independent track. "},
      {"unknown sanction", [](Track& t) { t.Sanction = "unknown"; }, "An independent track. "},
      {"eighth, full concrete", [](Track& t) { t.Length = "eighth", t.Surface = "concrete full length"; },
       "Somewhere, New Mexico. Eighth mile, concrete the whole way. "},
      {"unknown surface", [](Track& t) { t.Surface = "unknown"; }, "New Mexico. Quarter mile. An independent"},
      {"event without prefix", [](Track& t) { t.NationalEvent = "Summit Nationals"; }, "Hosts the Summit Nationals. "},
      {"notes end trimmed", [](Track& t) { t.Notes = "Loud.  \n"; }, "test track power. Loud."},
      {"no notes", [](Track& t) { t.Notes = ""; }, "of its test track power."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Track t = fixture(1000, 80, 50);
    r.edit(t);
    std::string w = t.Words();
    EXPECT_NE(w.find(r.has), std::string::npos) << w;
    EXPECT_FALSE(w.ends_with(' '));
  }
}

TEST(TrackFind, LetterCaseAndTheTestTrack) {
  struct row {
    const char* name;
    bool found;
    const char* gives;
  };
  for (row r : {row{"", true, "Test track"}, row{"Test track", true, "Test track"},
                row{"test track", false, "Test track"}, row{"gainesville raceway", true, "Gainesville Raceway"},
                row{"ZMAX DRAGWAY", true, "zMax Dragway"}, row{"Nowhere Strip", false, "Test track"}}) {
    SCOPED_TRACE(r.name);
    auto f = tracks::Find(r.name);
    EXPECT_EQ(f.found, r.found);
    EXPECT_EQ(f.track.Name, r.gives);
  }
}

TEST(TrackNumbers, Commas) {
  struct row {
    int64_t n;
    const char* s;
  };
  for (row r : {row{0, "0"}, row{999, "999"}, row{1000, "1,000"}, row{-5000, "minus 5,000"},
                row{1234567, "1,234,567"}, row{-999, "minus 999"}, row{INT64_MIN, "minus 9,223,372,036,854,775,808"}})
    EXPECT_EQ(tracks::commas(r.n), r.s) << r.n;
}

TEST(TrackGrip, BySurfaceUnlessAShowcase) {
  struct row {
    const char* surface;
    const char* stands;
    const char* event;
    double grip;
  };
  for (row r : {row{"concrete full length", "small", "", 0.98}, row{"concrete launch, asphalt top end", "", "", 0.96},
                row{"asphalt", "medium", "", 0.92}, row{"unknown", "unknown", "", 0.94}, row{"", "", "", 0.94},
                row{"asphalt", "large", "", 1.0}, row{"asphalt", "none", "Winternationals", 1.0}}) {
    Track t = fixture(0, 77, 0);
    t.Surface = r.surface, t.Grandstands = r.stands, t.NationalEvent = r.event;
    EXPECT_DOUBLE_EQ(t.Grip(), r.grip) << r.surface << " / " << r.stands << " / " << r.event;
  }
  EXPECT_DOUBLE_EQ(tracks::TestTrack().Grip(), 1.0);
}

TEST(TrackList, ShippedListsBuildWhole) {
  ASSERT_TRUE(tracks::Ready()) << tracks::Ready().error();
  const auto& l = tracks::List();
  ASSERT_EQ(l.size(), 203u);
  EXPECT_TRUE(std::is_sorted(l.begin(), l.end(), [](const Track& a, const Track& b) { return a.Name < b.Name; }));
  EXPECT_EQ(l.back().Name, "zMax Dragway");
  int nhra = 0, events = 0, eighth = 0;
  std::set<std::string> lowered;
  for (const Track& t : l) {
    SCOPED_TRACE(t.Name);
    EXPECT_FALSE(tracks::RegionOf(t.State).empty()) << t.State;
    EXPECT_FALSE(t.City.empty());
    EXPECT_TRUE(t.Length == "quarter" || t.Length == "eighth");
    EXPECT_FALSE(t.Sanction.empty());
    std::string low = t.Name;
    std::transform(low.begin(), low.end(), low.begin(), ::tolower);
    EXPECT_TRUE(lowered.insert(low).second);
    nhra += t.Sanction == "NHRA";
    events += !t.NationalEvent.empty();
    eighth += t.Length == "eighth";
  }
  EXPECT_EQ(nhra, 98);
  EXPECT_EQ(events, 19);
  EXPECT_EQ(eighth, 28 + 83);
  // Every state of the table in exactly one region.
  std::set<std::string> states;
  size_t listed = 0;
  for (const auto& r : tracks::Regions()) {
    listed += r.States.size();
    states.insert(r.States.begin(), r.States.end());
  }
  EXPECT_EQ(states.size(), listed);
  EXPECT_EQ(tracks::RegionOf("Puerto Rico"), "Southeast");
  EXPECT_EQ(tracks::RegionOf("Ontario"), "");
}

TEST(TrackList, DamagedAndIncompleteRows) {
  const std::string first = R"([{"name":"Alpha Strip","city":"A","state":"Ohio","length":"quarter"},
                                {"name":"Beta Strip","city":"B","state":"Ohio","length":"eighth","temp_f":70}])";
  struct row {
    const char* what;
    std::string first, second;
    std::vector<std::string> names;  // the list built, in order; empty with err set
    const char* err;
  };
  const row rows[] = {
      {"missing fields keep zero values", first, R"([{"name":"Gamma","length":"eighth"}])",
       {"Alpha Strip", "Beta Strip", "Gamma"}, ""},
      {"second list repeats a name in other case", first,
       R"([{"name":"alpha strip","length":"quarter"},{"name":"Delta","length":"quarter"}])",
       {"Alpha Strip", "Beta Strip", "Delta"}, ""},
      {"a length the game does not race", first, R"([{"name":"Half","length":"half"},{"name":"None"}])",
       {"Alpha Strip", "Beta Strip"}, ""},
      {"a row without a name", first, R"([{"city":"X","length":"quarter"}])", {"Alpha Strip", "Beta Strip"}, ""},
      {"byte order puts lower case last", first, R"([{"name":"aardvark","length":"eighth"}])",
       {"Alpha Strip", "Beta Strip", "aardvark"}, ""},
      {"first list broken", "[{\"name\":", "[]", {}, "tracks: "},
      {"second list broken", first, "{", {}, "tracks more.json: "},
      {"wrong kind of value", first, R"([{"name":"E","length":"eighth","elevation_ft":"high"}])", {},
       "tracks more.json: track 1: \"elevation_ft\" is not a whole number"},
      {"a row that is not an object", R"([3])", "[]", {}, "tracks: track 1 is not a JSON object"},
      {"not a list", R"({"name":"x"})", "[]", {}, "tracks: the list is not a JSON array"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto l = tracks::Build(r.first, r.second);
    if (*r.err) {
      ASSERT_FALSE(l);
      EXPECT_TRUE(l.error().starts_with(r.err)) << l.error();
      continue;
    }
    ASSERT_TRUE(l) << l.error();
    std::vector<std::string> names;
    for (const Track& t : *l) names.push_back(t.Name);
    EXPECT_EQ(names, r.names);
    for (const Track& t : *l) EXPECT_EQ(t.Sanction, t.Name.ends_with("Strip") ? "NHRA" : "") << t.Name;
  }
  auto l = tracks::Build(first, R"([{"name":"Gamma","length":"eighth"}])");
  ASSERT_TRUE(l);
  const Track& g = l->back();
  EXPECT_EQ(g.ElevationFt, 0);
  EXPECT_EQ(g.Lat, 0);
  EXPECT_EQ(g.Humidity, 0);
  EXPECT_EQ(g.Division, 0);
  EXPECT_EQ(g.Grip(), 0.94);  // no surface known
}
