/*
 * Merges two compiled-in JSON lists into one sorted catalogue of race tracks, and works out each
 * track's air, grip and spoken description. The lists are decoded, filtered and joined once, on
 * first use, and the stored result serves the lookups by name, state and region. A failed load
 * leaves that catalogue empty, and Ready tells why. The air figures build on one another: station
 * and vapour pressure give dry pressure, those give density, and density gives the altitude that
 * the description quotes.
 */
#include "tracks/tracks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

namespace tracks {

// The shipped lists, compiled in (track_lists.cpp is made from tracks/*.json at build time).
std::string_view FirstList();
std::string_view SecondList();

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A key that is missing or null keeps the field's zero value; a value of the wrong kind is a
// damaged list.
struct rowReader {
  // A reference, so the parsed JSON must outlive the reader.
  const nlohmann::json& row;
  size_t index;
  std::string err;

  const nlohmann::json* at(const char* key) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void fail(const char* key, const char* want) {
    // Keeps the first problem and ignores later ones, so a row can be read to its end and checked
    // once. Rows are counted from 1 in the message.
    if (err.empty()) err = fmt::format("track {}: \"{}\" is not {}", index + 1, key, want);
  }
  void text(const char* key, std::string& out) {
    if (auto v = at(key)) v->is_string() ? void(out = v->get<std::string>()) : fail(key, "text");
  }
  void whole(const char* key, int& out) {
    if (auto v = at(key)) {
      // The range is checked on the 64-bit value before it is narrowed to int. A number written as
      // 72.0 is a floating-point value in JSON and is refused here.
      if (v->is_number_integer() && v->get<int64_t>() >= INT32_MIN && v->get<int64_t>() <= INT32_MAX)
        out = v->get<int>();
      else
        fail(key, "a whole number");
    }
  }
  void number(const char* key, double& out) {
    if (auto v = at(key)) v->is_number() ? void(out = v->get<double>()) : fail(key, "a number");
  }
  void flag(const char* key, bool& out) {
    if (auto v = at(key)) v->is_boolean() ? void(out = v->get<bool>()) : fail(key, "true or false");
  }
};

// All or nothing: one damaged row fails the whole list, and the error names that row.
std::expected<std::vector<Track>, std::string> decode(std::string_view text) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!j.is_array()) return std::unexpected(std::string("the list is not a JSON array"));
  std::vector<Track> out;
  for (size_t i = 0; i < j.size(); i++) {
    if (!j[i].is_object()) return std::unexpected(fmt::format("track {} is not a JSON object", i + 1));
    Track t;
    // One reader per row, so its error belongs to this track alone.
    rowReader r{j[i], i, {}};
    r.text("name", t.Name);
    r.text("city", t.City);
    r.text("state", t.State);
    r.whole("division", t.Division);
    r.text("length", t.Length);
    r.whole("elevation_ft", t.ElevationFt);
    r.flag("elevation_estimate", t.ElevEstimate);
    r.number("lat", t.Lat);
    r.number("lon", t.Lon);
    r.whole("temp_f", t.TempF);
    r.whole("humidity", t.Humidity);
    r.text("surface", t.Surface);
    r.text("grandstands", t.Grandstands);
    r.text("national_event", t.NationalEvent);
    r.text("notes", t.Notes);
    r.text("sanction", t.Sanction);
    if (!r.err.empty()) return std::unexpected(r.err);
    out.push_back(std::move(t));
  }
  return out;
}

// Halves away from zero.
long nearest(double x) { return std::lround(x); }

struct built {
  std::vector<Track> list;
  std::string err;
};

// The static is built on the first call, and the language makes other threads wait for it. A
// failure is kept too and is not tried again.
const built& shipped() {
  static const built b = [] {
    built out;
    auto l = Build(FirstList(), SecondList());
    if (l) out.list = std::move(*l);
    else out.err = l.error();
    return out;
  }();
  return b;
}

}  // namespace

// Decodes both lists before merging, so an error in either gives no tracks at all. Rows from the
// first list are added first and win over a same-named row in the second.
std::expected<std::vector<Track>, std::string> Build(std::string_view first, std::string_view second) {
  auto a = decode(first);
  if (!a) return std::unexpected("tracks: " + a.error());
  auto b = decode(second);
  if (!b) return std::unexpected("tracks more.json: " + b.error());
  // A row the game cannot race or find (no name, a name already taken, a length other than the
  // two it races) stays out of the list, from either list, so names stay unique.
  std::set<std::string> names;
  std::vector<Track> out;
  auto add = [&](Track& t) {
    // Checked before the name is recorded, so a row turned away here does not block a later,
    // usable row of the same name.
    if (t.Name.empty() || (t.Length != "quarter" && t.Length != "eighth")) return;
    // insert reports false for a name already present. The key is lowercased, so names that differ
    // just in case count as the same, as they do in Find.
    if (!names.insert(lower(t.Name)).second) return;
    out.push_back(std::move(t));
  };
  for (Track& t : *a) {
    // Overrides whatever sanction the first list's rows carry; rows of the second keep their own.
    t.Sanction = "NHRA";
    add(t);
  }
  for (Track& t : *b) add(t);
  // Compares bytes, so capitals sort before small letters.
  std::sort(out.begin(), out.end(), [](const Track& x, const Track& y) { return x.Name < y.Name; });
  return out;
}

const Track& TestTrack() {
  static const Track t = [] {
    Track t;
    t.Name = "Test track";
    t.Length = "quarter";
    // 77 degrees is 25 Celsius, or 298.15 kelvin, the temperature PowerPercent measures against.
    t.TempF = 77;
    t.Surface = "concrete full length";
    t.Grandstands = "none";
    t.Notes = "The game's own strip: sea level, 77 degrees, dry air, a perfect surface.";
    return t;
  }();
  return t;
}

// The reference stays valid until the program ends. An empty list can mean that loading failed,
// which Ready reports.
const std::vector<Track>& List() { return shipped().list; }

std::expected<void, std::string> Ready() {
  if (!shipped().err.empty()) return std::unexpected(shipped().err);
  return {};
}

// An unknown name also returns the test track, but with false, so the caller must look at the flag
// to tell a fallback from a real match. An empty name asks for the test track and counts as found.
Found Find(std::string_view name) {
  if (name.empty() || name == "Test track") return {TestTrack(), true};
  std::string want = lower(name);
  for (const Track& t : List())
    if (lower(t.Name) == want) return {t, true};
  return {TestTrack(), false};
}

std::string commas(int64_t n) {
  // The magnitude as unsigned, so the most negative number has one too.
  uint64_t m = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  std::string digits = std::to_string(m), out;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes in wherever a multiple of three digits is left: 1234567 gets one with 6 left
    // and one with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "minus " + out : out;
}

double Track::TempC() const { return (TempF - 32) / 1.8; }
double Track::TempK() const { return TempC() + 273.15; }

// The standard atmosphere's pressure for the track's height, with feet turned into metres. 5,000
// feet is 1,524 metres and gives about 84,300 Pa.
double Track::StationPa() const {
  return 101325 * std::pow(1 - 0.3048 * ElevationFt * 2.25577e-5, 5.25588);
}

// The saturation pressure at this temperature, scaled by the humidity in percent. At 77 degrees
// saturation is about 3,170 Pa, so 50 percent humidity gives about 1,580.
double Track::VaporPa() const {
  double c = TempC();
  return 610.78 * std::pow(10.0, 7.5 * c / (c + 237.3)) * Humidity / 100;
}

double Track::DryPa() const { return StationPa() - VaporPa(); }

// Dry air and water vapour are added as separate gases, each with its own gas constant. Vapour is
// the lighter one, so humid air comes out thinner.
double Track::Density() const {
  return DryPa() / (287.05 * TempK()) + VaporPa() / (461.5 * TempK());
}

// The height at which standard air would be this thin. A density of 1.225 gives 0, and denser air
// gives a negative height.
double Track::DensityAltitudeFt() const { return 145442.16 * (1 - std::pow(Density() / 1.225, 0.234969)); }

// Dry air pressure as a share of sea level, corrected by the square root of temperature. Vapour is
// left out, so humidity lowers the figure.
double Track::PowerPercent() const { return DryPa() / 101325 * 100 * std::sqrt(298.15 / TempK()); }

std::string Track::Short() const { return City.empty() ? Name : Name + ", " + City + ", " + State; }

// The first match decides, so a national event or large grandstands outrank the surface. A surface
// not named here gets 0.94, between plain asphalt and the part-concrete strip.
double Track::Grip() const {
  if (IsTestTrack() || !NationalEvent.empty() || Grandstands == "large") return 1.0;
  if (Surface == "concrete full length") return 0.98;
  if (Surface == "concrete launch, asphalt top end") return 0.96;
  if (Surface == "asphalt") return 0.92;
  return 0.94;
}

std::string Track::Words() const {
  if (IsTestTrack()) return Notes;
  std::string s = Short() + ". ";
  s += Length == "eighth" ? "Eighth mile" : "Quarter mile";
  if (Surface == "asphalt") s += ", asphalt";
  else if (Surface == "concrete full length") s += ", concrete the whole way";
  else if (Surface == "concrete launch, asphalt top end") s += ", concrete launch pad, asphalt top end";
  s += ". ";
  if (!NationalEvent.empty()) {
    std::string_view ev = NationalEvent;
    // The prefix is cut so that the sponsor of the series is not read out before the event's own
    // name; the view leaves NationalEvent itself unchanged.
    if (ev.starts_with("NHRA ")) ev.remove_prefix(5);
    s += fmt::format("Hosts the {}. ", ev);
  }
  if (Sanction == "NHRA") s += "An NHRA member track. ";
  else if (Sanction.empty() || Sanction == "unknown" || Sanction == "independent") s += "An independent track. ";
  else s += "Sanctioned by " + Sanction + ". ";
  // An estimated height is rounded to 50 feet so it does not sound exact: 1234 / 50.0 is 24.68,
  // which becomes 25 and then 1,250.
  if (ElevEstimate) s += "Elevation about " + commas(nearest(ElevationFt / 50.0) * 50) + " feet";
  else s += "Elevation " + commas(ElevationFt) + " feet";
  s += fmt::format(". A typical race night: {} degrees, humidity {} percent", TempF, Humidity);
  // Rounded to the nearest hundred. trunc returns a double, so the division keeps its fraction:
  // 1161 gives 11.61, then 12, then 1,200.
  long da = nearest(std::trunc(DensityAltitudeFt()) / 100) * 100;
  s += ", density altitude " + commas(da) + " feet";
  s += fmt::format(": an engine without a blower or turbo makes about {} percent of its test track power. ",
                   nearest(PowerPercent()));
  s += Notes;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  // Trims both ends, since without Notes the text would end in the space after the power sentence.
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) b++;
  while (e > b && isSpace(s[e - 1])) e--;
  return s.substr(b, e - b);
}

const std::vector<Region>& Regions() {
  static const std::vector<Region> r = {
      {"Northeast", {"Maine", "New Hampshire", "Vermont", "Massachusetts", "Rhode Island", "Connecticut", "New York",
                     "New Jersey", "Pennsylvania", "Delaware", "Maryland"}},
      {"Southeast",
       {"Virginia", "West Virginia", "North Carolina", "South Carolina", "Georgia", "Florida", "Puerto Rico"}},
      {"South", {"Alabama", "Mississippi", "Tennessee", "Kentucky", "Louisiana", "Arkansas"}},
      {"Midwest", {"Ohio", "Michigan", "Indiana", "Illinois", "Wisconsin", "Minnesota", "Iowa", "Missouri"}},
      {"Great Plains", {"Kansas", "Nebraska", "South Dakota", "North Dakota"}},
      {"Southwest", {"Texas", "Oklahoma", "New Mexico", "Arizona"}},
      {"Mountain West", {"Colorado", "Wyoming", "Montana", "Idaho", "Utah", "Nevada"}},
      {"Pacific", {"California", "Oregon", "Washington", "Alaska", "Hawaii"}},
  };
  return r;
}

// Matches the full state name exactly, case included. A state in no region gives an empty string.
std::string RegionOf(std::string_view state) {
  for (const Region& r : Regions())
    if (std::find(r.States.begin(), r.States.end(), state) != r.States.end()) return r.Name;
  return {};
}

std::vector<Track> InState(std::string_view state) {
  std::vector<Track> out;
  for (const Track& t : List())
    if (t.State == state) out.push_back(t);
  return out;
}

// Keeps the region's own order and leaves out states without a listed track, so each state
// returned has at least one track in InState.
std::vector<std::string> RegionStates(const Region& r) {
  std::vector<std::string> out;
  for (const std::string& s : r.States)
    if (std::any_of(List().begin(), List().end(), [&](const Track& t) { return t.State == s; })) out.push_back(s);
  return out;
}

}  // namespace tracks
