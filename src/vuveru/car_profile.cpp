/*
 * Turns an engine script into a drivetrain for the car it describes. The CarProfile constructor
 * takes the comment above the vehicle node and the setting values under the stock spec, then calls
 * classify, which needs the comment, ratios and mass already filled in. DefaultDrivetrainFor
 * starts from the default drivetrain, applies the profile's presets, gears fast classes for their
 * trap speed and writes the values that pass its range checks. ClassDrivetrainFor then adds
 * chassis values from the catalog wherever the script's car has none.
 */
#include "vuveru/car_profile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/drivetrain_presets.h"
#include "vuveru/script.h"
#include "vuveru/shortcuts.h"

namespace vuveru {

namespace {

constexpr double piApprox = 3.14159265;

std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(a, b - a + 1));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// Trap speed in mph the class should be geared for; 0 means the script's gearing is left as it is.
double targetTrapMph(std::string_view cls) {
  if (cls == "pro_mod") return 250;
  if (cls == "pro_stock") return 210;
  if (cls == "dragster") return 270;
  if (cls == "race_street") return 175;
  return 0;
}

double rearWeightPct(std::string_view cls) {
  if (cls == "dragster") return 75;
  if (cls == "pro_mod" || cls == "pro_stock" || cls == "race_street") return 58;
  return 0;
}

// Halves away from zero.
double round2(double x) { return std::round(x * 100) / 100; }

}  // namespace

// Goes line by line and accepts a comment only when the very next line starts the vehicle node,
// after an optional "private " or "public ". Of several comment lines above the node, the last one
// counts. A comment without words is passed over and the search goes on. A last line without a
// newline can be ignored, since nothing follows it.
std::string vehicleComment(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) break;
    std::string_view line = text.substr(pos, eol - pos);
    if (line.starts_with("//")) {
      std::string_view next = text.substr(eol + 1);
      if (next.starts_with("private "))
        next.remove_prefix(8);
      else if (next.starts_with("public "))
        next.remove_prefix(7);
      if (next.starts_with("node vehicle"))
        if (std::string words = trimmed(line.substr(2)); !words.empty()) return words;
    }
    pos = eol + 1;
  }
  return {};
}

CarProfile::CarProfile(const Script& sc) {
  Comment = vehicleComment(sc.Src);
  // Keyed by gear index, so the settings may arrive in any order.
  std::map<int64_t, double> gears;
  const CarSpec& car = stockSpec();
  for (const auto& s : sc.Settings) {
    auto [v, known] = s->Value(car);
    if (!known) continue;
    const std::string unit = lower(s->Unit);
    const std::string& id = s->ID;
    if (id.ends_with(":vehicle/mass")) {
      // A unit without "lb" is taken as kilograms: 1500 becomes about 3307 pounds.
      Mass = has(unit, "lb") ? v : v * 2.20462;
    } else if (id.ends_with(":vehicle/diff_ratio")) {
      RearGear = v;
    } else if (id.ends_with(":vehicle/tire_radius")) {
      // Doubles the radius and brings it to inches: 0.35 m gives 27.56, while 14 inches gives 28.
      // An empty unit counts as inches.
      TireDiameter = (!has(unit, "m") || has(unit, "inch")) ? 2 * v : 2 * v / 0.0254;
    } else if (id.ends_with(":vehicle/drag_coefficient")) {
      DragCoefficient = v;
    } else if (id.ends_with(":vehicle/cross_sectional_area")) {
      // The value is in the setting's own unit; its factor brings it to square metres, once.
      FrontalArea = (s->factor != 0 && s->wrapper.empty()) ? v * s->factor : v;
    } else if (size_t at = id.find(":transmission.add_gear["); at != std::string::npos) {
      const char* from = id.data() + at + std::string_view(":transmission.add_gear[").size();
      const char* end = id.data() + id.size();
      int64_t n = 0;
      auto [p, ec] = std::from_chars(from, end, n);
      // The digits must run right up to the closing bracket, or the setting is not taken as a
      // gear.
      if (ec == std::errc() && p < end && *p == ']' && n >= 0) gears[n] = v;
    }
  }
  // Gears count from 0 and stop at the first gap or ratio that is not positive. With indices 0, 1
  // and 3, only the first two are kept, so no later gear slides into a wrong place.
  for (int64_t n = 0; n < int64_t(gears.size()); n++) {
    auto it = gears.find(n);
    if (it == gears.end() || !(it->second > 0)) break;
    Ratios.push_back(it->second);
  }
  if (FrontalArea > 0 && (FrontalArea < 0.5 || FrontalArea > 5)) FrontalArea = 0;
  classify();
}

// The first matching words win, so the order of the tests is part of the result: "outlaw pickup"
// is a race_street car, not a pickup. An empty comment matches no word and falls through to its
// own branch, which leaves the class empty.
void CarProfile::classify() {
  const std::string c = lower(Comment);
  const size_t n = Ratios.size();

  if (has(c, "pro mod")) {
    Class = "pro_mod", Tires = "slick33x17";
  } else if (has(c, "pro stock")) {
    Class = "pro_stock", Tires = "slick36x17";
  } else if (has(c, "dragster") || has(c, "altered")) {
    Class = "dragster", Tires = "slick33x16";
  } else if (has(c, "heavy street car") || has(c, "race street") || has(c, "outlaw")) {
    Class = "race_street", Tires = "slick31";
  } else if (has(c, "pickup") || has(c, "truck")) {
    Class = "pickup", Tires = "street";
  } else if (has(c, "muscle")) {
    Class = "muscle", Tires = "street";
  } else if (has(c, "sports") || has(c, "coupe")) {
    Class = "sports", Tires = "street";
  } else if (has(c, "pony")) {
    Class = "street", Tires = "street";
  } else if (c.empty()) {
    Class.clear(), Tires = "drag_radial";
  } else {
    Class = "street", Tires = "street";
  }

  // The race boxes are tested before the plain ones because "race automatic" also contains
  // "automatic". Within each kind, the gear count or the words can decide, and the earlier test
  // wins: four gears with "5-speed" in the comment give liberty5.
  if (has(c, "clutchless") || has(c, "race transmission")) {
    if (n == 2 || has(c, "2-speed"))
      Gearbox = "clutchless2";
    else if (n == 3 || has(c, "3-speed"))
      Gearbox = "clutchless3";
    else if (n >= 5 || has(c, "5-speed"))
      Gearbox = "liberty5";
    else
      Gearbox = "lenco4";
  } else if (has(c, "race automatic")) {
    Gearbox = (n == 2 || has(c, "2-speed")) ? "powerglide" : "th400";
  } else if (has(c, "automatic")) {
    if (n >= 4 || has(c, "4-speed"))
      Gearbox = "od4";
    else if (n == 2)
      Gearbox = "powerglide";
    else
      Gearbox = "th400";
  } else if (has(c, "manual")) {
    if (n == 5 || has(c, "5-speed"))
      Gearbox = "manual5";
    else if (n >= 6 || has(c, "6-speed"))
      Gearbox = "manual6";
    else
      Gearbox = "manual4";
  } else {
    // Without gearbox words, only a car of at least 1500 pounds with four to six gears is taken as
    // a manual. At 3200 pounds, five gears give manual5 and three stay th400.
    Gearbox = "th400";
    if (Mass >= 1500) {
      if (n == 6) Gearbox = "manual6";
      if (n == 5) Gearbox = "manual5";
      if (n == 4) Gearbox = "manual4";
    }
  }
}

std::string CarWords(const Script& sc) { return vehicleComment(sc.Src); }

DrivetrainSpec DefaultDrivetrainFor(const Script& sc) {
  CarProfile p(sc);
  DrivetrainSpec d = DefaultDrivetrain();
  setGearbox(d, p.Gearbox);
  d.Tires = p.Tires;
  // With no comment and a mass under 1500 pounds, or none given, the script describes no real car,
  // so just the preset gearbox and tires are set.
  if (p.Comment.empty() && p.Mass < 1500) return d;

  valueMap car;
  d.CarGearbox = p.Gearbox;
  d.CarTires = p.Tires;
  const GearboxPreset& box = gearboxPreset(p.Gearbox);

  if (box.Type == "automatic") {
    if (p.Class == "dragster")
      d.Converter = "race4500";
    else if (p.Class == "pro_mod" || p.Class == "pro_stock" || p.Class == "race_street")
      d.Converter = "race5500";
  }

  double h = p.RearGear;
  if (double trap = targetTrapMph(p.Class); trap > 0 && h > 0) {
    double dia = p.TireDiameter;
    // The preset's diameter stands in for a missing one in this calculation only; it is not
    // written to the car. If the preset has none either, 0 skips the gearing below.
    if (!(dia > 0)) {
      const auto& values = tirePreset(p.Tires).Values;
      auto it = values.find("tires/diameter");
      dia = it == values.end() ? 0 : it->second;
    }
    double top = !p.Ratios.empty() && p.Ratios.back() > 0 ? p.Ratios.back() : 1;
    double redline = Redline(sc, stockSpec());
    if (redline > 0 && dia > 0) {
      // Road speed in mph at the redline in top gear; 1056 is 63360 inches per mile over 60
      // minutes. With 33 inch tires, 8000 rpm, a 1:1 top gear and a 4.56 rear gear it is about
      // 172.
      double topSpeed = piApprox * dia * redline / (top * h * 1056);
      if (trap > topSpeed) {
        // Aims 8% above the trap speed, but never below a rear gear of 2.5. For the same car and a
        // trap speed of 250 this gives 2.91, good for about 270 mph.
        double geared = std::max(2.5, round2(piApprox * dia * redline / (1.08 * top * trap * 1056)));
        if (p.Ratios.size() >= 2) {
          // Keep the overall first-gear reduction and the top gear; spread the rest evenly.
          const size_t k = p.Ratios.size();
          // Needs the old rear gear, so h is replaced only after this. A first gear of 2 with 4.56
          // behind it becomes 3.13 with 2.91, and three gears ending at 1 become 3.13, 1.77 and 1.
          // At least two gears are required, as k - 1 is a divisor.
          double a = h * p.Ratios.front() / geared;
          for (size_t i = 0; i < k; i++) p.Ratios[i] = round2(a * std::pow(top / a, double(i) / double(k - 1)));
        }
        h = geared;
      }
    }
  }
  if (h >= 2 && h <= 7) car["drivetrain/rear_gear"] = h;

  // Ratios, respread or not, are written only if their number fits the chosen gearbox, and only
  // where they differ from its preset. The keys count gears from 1.
  if (p.Ratios.size() == box.Ratios.size())
    for (size_t i = 0; i < p.Ratios.size(); i++)
      if (p.Ratios[i] > 0 && p.Ratios[i] != box.Ratios[i]) car[gearRatioKey(int(i) + 1)] = p.Ratios[i];
  if (p.TireDiameter >= 20 && p.TireDiameter <= 40 && !p.Class.empty()) car["tires/diameter"] = p.TireDiameter;
  if (p.Mass >= 800 && p.Mass <= 6000) car["car/mass"] = p.Mass;
  if (p.DragCoefficient >= 0.2 && p.DragCoefficient <= 1) car["car/drag_coefficient"] = p.DragCoefficient;
  if (p.FrontalArea > 0) car["car/frontal_area"] = p.FrontalArea;
  if (double rear = rearWeightPct(p.Class); rear > 0) car["car/rear_weight"] = rear;
  d.Car = std::move(car);
  return d;
}

DrivetrainSpec ClassDrivetrainFor(const Script& sc, std::string_view engineID) {
  DrivetrainSpec d = DefaultDrivetrainFor(sc);
  const CarProfile p(sc);
  if (p.Class.empty()) return d;
  const CarModel* m = ClassModelFor(p.Class, engineID);
  if (!m) return d;
  // try_emplace leaves existing keys alone, so the script's values and the class's rear weight set
  // earlier win over the catalog's.
  for (auto& [k, v] : m->Chassis()) d.Car.try_emplace(k, v);
  return d;
}

}  // namespace vuveru
