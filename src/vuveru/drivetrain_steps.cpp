/*
 * Builds the guided steps that choose a car's transmission, gear ratios, rear gear, converter,
 * tires, weight, shift points and launch. drivetrainSteps() works out the redline, the default
 * drivetrain and the car's name once, and each builder turns them into options and a key made from
 * the values its step sets. Apart from the options that drop or replace the whole drivetrain, an
 * option calls ensureDT() first, then stores the player's values or erases them so that a lower
 * layer answers. The option functions outlive the builders, so they hold the shared default and
 * their own numbers by value.
 */
#include "vuveru/drivetrain_steps.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>

#include "vuveru/car_profile.h"
#include "vuveru/catalog.h"
#include "vuveru/chassis_steps.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/drivetrain_settings.h"
#include "vuveru/editor.h"
#include "vuveru/format_number.h"
#include "vuveru/shortcuts.h"

namespace vuveru {

namespace {

// What the steps read once from the engine file: its redline, its car's drivetrain and the car's name.
struct basis {
  double redline = 6000;
  standRef stand;
  std::string carName;

  // Reads the Car map directly, without the gearbox and tire check of DrivetrainSpec::carValue(),
  // so the car's number comes back whichever gearbox and tires the default names.
  std::optional<double> carValue(std::string_view key) const {
    auto it = stand->Car.find(key);
    if (it == stand->Car.end()) return std::nullopt;
    return it->second;
  }
  // Own values or a named gearbox is enough. The converter and tire steps move their stock option
  // to the car's own part only when this holds.
  bool hasCar() const { return !stand->Car.empty() || !stand->CarGearbox.empty(); }
};

// Serves the step keys. Each number is written in the shortest form that reads back exactly, so
// lists with different ratios or shift points give different texts.
std::string numbers(const std::vector<double>& xs) {
  std::string out = "[";
  for (size_t i = 0; i < xs.size(); i++) out += (i ? " " : "") + fmt::format("{}", xs[i]);
  return out + "]";
}

// Rounds to the nearest 100: 0.45 of a 6,250 redline is 2,812.5 and becomes 2,800.
double hundreds(double rpm) { return std::round(rpm / 100) * 100; }

// The pointer leads into the editor's own spec, so use it at once and don't keep it. nullptr
// stands both for an editor without a spec and for a car on the stand.
const DrivetrainSpec* carDrivetrain(const Editor& e) {
  return e.spec && e.spec->Drivetrain ? &*e.spec->Drivetrain : nullptr;
}

// One option per standard value after the car's own (when it has one), leaving out those within
// `near` of it. On a car without its own, the parameter's default `def` removes the value instead.
template <size_t N>
void standardValues(GuideStep& st, const standRef& stand, const std::string& key, std::optional<double> own,
                    const std::pair<double, const char*> (&table)[N], double near, double def,
                    const std::function<std::string(double)>& name) {
  for (const auto& [v, desc] : table) {
    // The car's own value already has an option, so a table row that would show as the same number
    // is left out. With an own gear of 3.727 and a `near` of 0.005, the 3.73 row is dropped.
    if (own && std::abs(v - *own) < near) continue;
    // The exact comparison works because callers pass `def` as the same literal as a table row. If
    // you change one, change the other, or no row will remove the value.
    const bool asDefault = v == def && !own;
    const double value = v;
    st.Options.push_back({name(v), desc, [stand, key, value, asDefault](CarSpec& car) {
                            // Erasing lets the parameter follow the layers below Values, while
                            // storing pins it as the player's number.
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            if (asDefault)
                              d.Values.erase(key);
                            else
                              d.Values[key] = value;
                          }});
  }
}

GuideStep transmissionStep(const basis& b) {
  GuideStep st;
  st.Name = "Transmission";
  st.Help =
      "The gearbox behind the engine, and whether the car has one at all. Automatics are the easiest to launch; "
      "manuals need clutch work (the game can do it for you); clutchless race boxes shift in a few hundredths of a "
      "second.";
  // This step names its option on the stand too.
  st.emptyName = [](const Editor&) { return std::string(); };
  // Looks at car.Drivetrain itself and not at the default a stand car reads as, so a car on the
  // stand gives "none" and never the name of a gearbox it doesn't have yet.
  st.key = [](const CarSpec& car) { return car.Drivetrain ? car.Drivetrain->Gearbox : std::string("none"); };
  st.headline = [](const Editor& e, const geometry&) {
    const DrivetrainSpec* d = carDrivetrain(e);
    return d ? ratioWords(*d) : std::string();
  };
  // This drops the whole drivetrain, choices from the other steps included. The next option that
  // calls ensureDT() starts again from the default.
  st.Options.push_back({"None, engine stand only",
                        "The engine runs on a stand with no car around it. Press G at the strip and the car gets the "
                        "transmission its engine file describes.",
                        [](CarSpec& car) { car.Drivetrain.reset(); }});
  if (!b.carName.empty()) {
    standRef stand = b.stand;
    // Assigns the complete default, so tires, weight, rear gear and other values the player had
    // set are replaced too. The gearbox options below change only what setGearbox() touches.
    st.Options.push_back({"As the car came: " + b.carName,
                          "The gearbox, gear ratios, rear gear, tires, weight and body this engine's car was built with.",
                          [stand](CarSpec& car) { car.Drivetrain = *stand; }});
  }
  for (const GearboxPreset& p : gearboxPresets()) {
    standRef stand = b.stand;
    std::string key = p.Key;
    st.Options.push_back({p.Name, p.Desc, [stand, key](CarSpec& car) { setGearbox(ensureDT(car, *stand), key); }});
  }
  return st;
}

GuideStep gearRatioStep(const basis& b) {
  GuideStep st;
  st.Name = "Gear ratios";
  st.Help =
      "How far apart the gears are. Wide gives a deeper first gear for a harder launch and bigger RPM drops at each "
      "shift. Close keeps the engine near its peak power after every shift.";
  st.emptyName = noDT;
  // The key comes from the finished ratios and not from GearSet, so ratios the player typed in
  // give a key of their own.
  st.key = dtKey(b.stand, [](const DrivetrainSpec& d) { return numbers(d.Ratios()); });
  st.headline = [](const Editor& e, const geometry&) {
    const DrivetrainSpec* d = carDrivetrain(e);
    return d ? ratioWords(*d) : std::string();
  };
  const std::pair<const char*, const char*> sets[] = {
      {"As built", "The gearbox's own ratios."},
      {"Wide", "A deeper first gear: a harder launch, and the revs drop more at each shift."},
      {"Close", "Gears closer together: a softer launch, and the engine stays near its peak after each shift."},
  };
  // Matched to `sets` by position, so both arrays must keep the same order. The values are those
  // Ratios() compares GearSet with; another text would leave the ratios unchanged.
  const char* ids[] = {"", "wide", "close"};
  for (size_t i = 0; i < std::size(sets); i++) {
    standRef stand = b.stand;
    std::string set = ids[i];
    st.Options.push_back({sets[i].first, sets[i].second, [stand, set](CarSpec& car) {
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            // The player's ratios must go as well: Ratios() applies them after the
                            // gear set, so any left behind would hide the new choice.
                            d.GearSet = set;
                            clearRatios(d);
                          }});
  }
  return st;
}

GuideStep rearGearStep(const basis& b) {
  static const std::pair<double, const char*> gears[] = {
      {3.08, "Highway gear: soft off the line, the most top speed."},
      {3.42, "Mild: easy launches, good top speed."},
      {3.55, "A good street gear with a bit more punch."},
      {3.73, "The classic street and strip gear: a good mix."},
      {4.10, "Quicker off the line; the engine revs higher everywhere."},
      {4.56, "A drag gear: hard launches, buzzy on the highway."},
      {4.88, "Deep: for small engines, tall tires or a Powerglide."},
      {5.13, "Very deep: violent launches; you may run out of revs before the finish."},
  };
  constexpr std::string_view key = "drivetrain/rear_gear";
  GuideStep st;
  st.Name = "Rear gear";
  st.Help =
      "The rear axle ratio. A higher number multiplies the torque more: harder launches and higher RPM at every "
      "speed, but the engine reaches its redline at a lower speed. Match it to the tire size and the track length.";
  st.emptyName = noDT;
  st.key = dtKey(b.stand, [key](const DrivetrainSpec& d) { return num(d.Value(key).value_or(0)); });
  const double redline = b.redline;
  st.headline = [redline](const Editor& e, const geometry&) { return topSpeedWords(carDrivetrain(e), redline); };
  const std::optional<double> own = b.carValue(key);
  // With an own gear, the option added just below takes index 0. Without one, index 3 is the 3.73
  // row, so this number depends on the order of the table.
  st.StockIdx = own ? 0 : 3;
  standRef stand = b.stand;
  if (own)
    st.Options.push_back({fmt::format("As the car came, {:.2f}", *own), "The rear gear this car was built with.",
                          [stand, key](CarSpec& car) { ensureDT(car, *stand).Values.erase(std::string(key)); }});
  // The 0.005 is half of the last digit shown, which keeps two options from carrying the same
  // two-decimal label.
  standardValues(st, stand, std::string(key), own, gears, 0.005, 3.73,
                 [](double g) { return fmt::format("{:.2f}", g); });
  return st;
}

GuideStep converterStep(const basis& b) {
  GuideStep st;
  st.Name = "Converter";
  st.Help =
      "Automatics only. The torque converter couples the engine to the gearbox through fluid. Its stall speed is how "
      "high the engine can rev with the car held still: a higher stall lets the engine flash into its power for a "
      "harder launch.";
  // Index 2 stands unless the car has its own drivetrain and its converter key matches a preset;
  // an unknown key leaves it as it is.
  st.StockIdx = 2;
  const auto& presets = converterPresets();
  if (b.hasCar())
    for (size_t i = 0; i < presets.size(); i++)
      if (presets[i].Key == b.stand->Converter) st.StockIdx = int64_t(i);
  st.emptyName = [](const Editor& e) -> std::string {
    const DrivetrainSpec* d = carDrivetrain(e);
    if (!d) return "No transmission yet";
    // Asks Type() and not the preset, so a gearbox type the player has set decides whether a
    // converter applies.
    return d->Type() == "automatic" ? "" : "None, not an automatic";
  };
  // The stall speed is part of the key, so the same converter with another stall speed counts as a
  // different state.
  st.key = dtKey(b.stand, [](const DrivetrainSpec& d) {
    return d.Converter + num(d.Value("converter/stall_speed").value_or(0));
  });
  st.headline = [](const Editor& e, const geometry&) -> std::string {
    const DrivetrainSpec* d = carDrivetrain(e);
    if (d && d->Type() != "automatic")
      return "This car has no automatic gearbox, so the converter is not used until you choose one.";
    return "";
  };
  for (const ConverterPreset& p : presets) {
    standRef stand = b.stand;
    std::string key = p.Key;
    // Collects the keys this preset sets. The option erases them from the player's values, which
    // value() would otherwise find before the preset's; player's numbers under other keys stay.
    std::vector<std::string> own;
    for (const auto& [k, v] : p.Values) own.push_back(k);
    st.Options.push_back({p.Name, p.Desc, [stand, key, own](CarSpec& car) {
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            d.Converter = key;
                            for (const std::string& k : own) d.Values.erase(k);
                          }});
  }
  return st;
}

// After a change of tires of another height: what the rear gear now pulls like.
std::string tireRemark(const Editor& e) {
  const DrivetrainSpec* now = carDrivetrain(e);
  if (!now || !e.prev) return "";
  const DrivetrainSpec before = e.prev->Drivetrain ? *e.prev->Drivetrain : DefaultDrivetrain();
  const double a = before.Value("tires/diameter").value_or(0), b = now->Value("tires/diameter").value_or(0);
  // Without two usable heights there is nothing to compare, and a change under 0.05 inch would
  // barely show in a height printed to one decimal.
  if (!(a > 0) || !(b > 0) || std::abs(a - b) < 0.05) return "";
  const double gear = now->Value("drivetrain/rear_gear").value_or(0);
  // Pull at the road goes with gear divided by tire height, so the same pull on the old tires
  // needs gear * old / new. Going from 28 to 26 inches with a 3.73 gear gives 3.73 * 28 / 26, or
  // 4.02.
  return fmt::format("These tires are {}, so your {} gear now pulls like a {} did on the old {} inch tires.",
                     a > b ? "shorter" : "taller", FormatNumber(gear, 2), FormatNumber(gear * a / b, 2),
                     FormatNumber(a, 1));
}

GuideStep tireStep(const basis& b) {
  GuideStep st;
  st.Name = "Tires";
  st.Help =
      "The rear tires: how much grip you have, and their height. Taller tires act like a lower, numerically smaller "
      "rear gear: the car goes further for each turn of the engine.";
  st.emptyName = noDT;
  st.StockIdx = 1;
  const auto& presets = tirePresets();
  const bool hasCar = b.hasCar();
  if (hasCar)
    for (size_t i = 0; i < presets.size(); i++)
      if (presets[i].Key == b.stand->CarTires) st.StockIdx = int64_t(i);
  // Diameter, width and compound are in the key beside the preset's name, so tires changed by hand
  // no longer give the key of the plain preset.
  st.key = dtKey(b.stand, [](const DrivetrainSpec& d) {
    return d.Tires + num(d.Value("tires/diameter").value_or(0)) + num(d.Value("tires/width").value_or(0)) +
           d.String("tires/compound");
  });
  st.headline = [](const Editor& e, const geometry&) { return tireRemark(e); };
  const std::optional<double> ownDiameter = b.carValue("tires/diameter");
  for (const TirePreset& p : presets) {
    // For the tires the car came with, the preset's name is cut at its first comma and the car's
    // own diameter follows. A name without a comma is used whole.
    std::string name = p.Name;
    if (hasCar && ownDiameter && p.Key == b.stand->CarTires)
      name = "As the car came: " + p.Name.substr(0, p.Name.find(',')) + ", " + FormatNumber(*ownDiameter, 1) + " inch";
    standRef stand = b.stand;
    std::string key = p.Key;
    st.Options.push_back({name, p.Desc, [stand, key](CarSpec& car) {
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            d.Tires = key;
                            // These three would cover the new preset's size and compound. Choosing
                            // the car's own tires again brings back its own diameter, because
                            // carValue() accepts tires/ keys while Tires equals CarTires.
                            d.Values.erase("tires/diameter");
                            d.Values.erase("tires/width");
                            d.Strings.erase("tires/compound");
                          }});
  }
  return st;
}

GuideStep weightStep(const basis& b) {
  static const std::pair<double, const char*> weights[] = {
      {2400, "A stripped race car: very light, hard to hook."},
      {2700, "A light door race car."},
      {3000, "A light street and strip car."},
      {3200, "A lightened muscle car."},
      {3400, "A typical muscle car with the driver."},
      {3700, "A heavy street car."},
      {4100, "A full-size car or a pickup truck."},
  };
  constexpr std::string_view key = "car/mass";
  GuideStep st;
  st.Name = "Car weight";
  st.Help =
      "Race weight with the driver. Every 100 pounds is worth about a tenth of a second in the quarter mile. Light "
      "cars also have less weight on the tires, so they spin more easily.";
  st.emptyName = noDT;
  st.key = dtKey(b.stand, [key](const DrivetrainSpec& d) { return num(d.Value(key).value_or(0)); });
  const std::optional<double> own = b.carValue(key);
  // Index 4 is the 3,400 pound row, so it has to follow changes to the table. An own weight puts
  // its option at index 0 instead.
  st.StockIdx = own ? 0 : 4;
  standRef stand = b.stand;
  // Only the label is rounded to ten pounds: an own weight of 3,456 shows as 3,460, but the option
  // just erases the player's number, so the exact weight is used.
  if (own)
    st.Options.push_back({"As the car came, " + FormatNumber(std::round(*own / 10) * 10, 0) + " pounds",
                          "This car's own weight with the driver.",
                          [stand, key](CarSpec& car) { ensureDT(car, *stand).Values.erase(std::string(key)); }});
  // An own weight of 3,404 is labeled as 3,400, and the limit of 5 pounds drops the standard 3,400
  // row beside it.
  standardValues(st, stand, std::string(key), own, weights, 5, 3400,
                 [](double m) { return FormatNumber(m, 0) + " pounds"; });
  return st;
}

GuideStep shiftStep(const basis& b) {
  GuideStep st;
  st.Name = "Shift points";
  st.Help =
      "When the car changes gear. Automatic shifting changes gear by itself at the shift point; with it off, you "
      "shift with the Right Arrow and a short beep tells you when you reach the shift point. Shifting a little past "
      "the power peak is usually quickest.";
  st.emptyName = noDT;
  st.key = dtKey(b.stand, [](const DrivetrainSpec& d) {
    const std::string how = d.AutoShift ? (*d.AutoShift ? "true" : "false") : "own";
    // Uses the normalized list, so trailing zeros, which also mean the redline, don't make an
    // equal setting look different.
    return how + numbers(d.normalized().ShiftRPM);
  });
  const double r = b.redline;
  // A redline of 6,000 gives 5,400 for early, 6,300 for late and 5,700 for the beep.
  const double early = hundreds(r - 600), late = hundreds(r + 300), beep = hundreds(r - 300);
  struct choice {
    std::string name;
    const char* desc;
    std::optional<bool> autoShift;
    double rpm;
  };
  const choice choices[] = {
      {"The gearbox's own way",
       "Automatics and air shifters shift by themselves at the redline; with other gearboxes you shift.", std::nullopt,
       0},
      {"Automatic, early, " + FormatNumber(early, 0) + " RPM",
       "Shifts before the redline: easy on the engine, a little slower.", true, early},
      {"Automatic, at the redline, " + FormatNumber(r, 0) + " RPM", "Shifts right at the redline.", true, 0},
      {"Automatic, late, " + FormatNumber(late, 0) + " RPM", "Holds each gear past the redline, near the rev limiter.",
       true, late},
      {"You shift, beep at the redline",
       "You change gear with the Right Arrow; a short beep tells you when you reach the redline.", false, 0},
      {"You shift, beep " + FormatNumber(beep, 0) + " RPM",
       "You change gear; the beep comes a little early so you shift right on time.", false, beep},
  };
  for (const choice& c : choices) {
    standRef stand = b.stand;
    std::optional<bool> autoShift = c.autoShift;
    double rpm = c.rpm;
    st.Options.push_back({c.name, c.desc, [stand, autoShift, rpm](CarSpec& car) {
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            d.AutoShift = autoShift;
                            // Clearing comes first so that no earlier shift point survives. An rpm
                            // of 0 leaves the list empty, which means the redline for every
                            // upshift; otherwise five upshifts are set, enough for six gears
                            // whatever box is fitted.
                            d.ShiftRPM.clear();
                            if (rpm > 0)
                              for (int u = 0; u < 5; u++) d.SetShiftPoint(u, rpm);
                          }});
  }
  return st;
}

GuideStep launchStep(const basis& b) {
  struct preset {
    const char* name;
    double fraction, clutch;
    const char* desc;
  };
  static const preset presets[] = {
      {"Soft", 0.45, 1.0, "A gentle launch for street tires: low RPM and a slow clutch."},
      {"Medium", 0.55, 0.7, "A firm launch for drag radials."},
      {"Hard", 0.65, 0.5, "A hard launch for slicks: high RPM and a quick clutch."},
      {"All out", 0.75, 0.35, "Everything at once: for big slicks and a well prepared track."},
  };
  GuideStep st;
  st.Name = "Launch";
  st.Help =
      "How the car leaves the line. The launch limiter, a two-step, holds the engine at a set RPM while you wait on "
      "the transbrake or clutch. The clutch time is how fast the clutch comes out: quicker hits harder but spins the "
      "tires more.";
  st.emptyName = noDT;
  // Both numbers the options write are in the key, so changing only the clutch time also gives a
  // different key.
  st.key = dtKey(b.stand, [](const DrivetrainSpec& d) {
    return num(d.Value("drivetrain/launch_rpm").value_or(0)) + "/" + num(d.ClutchRelease);
  });
  // Makes the function for one option. It captures the default, rpm and clutch time by value, so
  // it stays valid after this builder returns.
  auto launch = [stand = b.stand](double rpm, double clutch) {
    return [stand, rpm, clutch](CarSpec& car) {
      DrivetrainSpec& d = ensureDT(car, *stand);
      if (rpm > 0)
        d.Values["drivetrain/launch_rpm"] = rpm;
      else
        d.Values.erase("drivetrain/launch_rpm");
      // Written each time, so 0 takes away a time set by an earlier choice.
      // DrivetrainSpec::value() uses it as the release time only for a clutchless box whose
      // presets give none.
      d.ClutchRelease = clutch;
    };
  };
  st.Options.push_back({"No launch limiter",
                        "You set the launch RPM yourself with the gas. The clutch comes out at its normal speed.",
                        launch(0, 0)});
  for (const preset& p : presets) {
    // The limiter follows the engine: a 6,000 redline gives 2,700, 3,300, 3,900 and 4,500 RPM from
    // soft to all out.
    const double rpm = hundreds(p.fraction * b.redline);
    st.Options.push_back({fmt::format("{}, {} RPM, clutch {} seconds", p.name, FormatNumber(rpm, 0),
                                      FormatNumber(p.clutch, 2)),
                          p.desc, launch(rpm, p.clutch)});
  }
  return st;
}

}  // namespace

std::string topSpeedWords(const DrivetrainSpec* d, double redlineRpm) {
  if (!d) return "";
  const std::vector<double> ratios = d->Ratios();
  const double diameter = d->Value("tires/diameter").value_or(0), rear = d->Value("drivetrain/rear_gear").value_or(0);
  // Returns no text when a number needed for the division is missing. The empty check also
  // protects the index below, since size() - 1 on an empty list would wrap around to a huge
  // number.
  if (ratios.empty() || !(diameter > 0) || !(rear > 0)) return "";
  // Overdrives are passed over: the car tops out in the last gear that is not one.
  size_t top = ratios.size() - 1;
  while (top > 0 && ratios[top] < 0.99) top--;
  // Wheel turns per minute times the tire's circumference in inches, turned into miles per hour
  // with 63,360 inches to the mile. At 6,000 RPM with a 3.73 rear gear and 28 inch tires, a 2.48
  // first gear gives 54 and a 1.00 gear gives 134.
  auto mph = [&](size_t g) { return redlineRpm / (ratios[g] * rear) * std::numbers::pi * diameter * 60 / 63360; };
  return fmt::format("At the redline: {} miles per hour in first, {} in {}.", FormatNumber(mph(0), 0),
                     FormatNumber(mph(top), 0), GearWords(int64_t(top)));
}

std::vector<GuideStep> drivetrainSteps(const Script& sc) {
  basis b;
  // The redline is taken with the stock spec, so the RPM values in the option names don't move
  // with the player's changes to the car.
  b.redline = Redline(sc, stockSpec());
  // One default is shared by all the steps. It is const, so an option can copy it into a car but
  // can't change it for the others.
  b.stand = std::make_shared<const DrivetrainSpec>(DefaultDrivetrainFor(sc));
  b.carName = CarWords(sc);
  std::vector<GuideStep> out = {transmissionStep(b), gearRatioStep(b), rearGearStep(b), converterStep(b),
                                tireStep(b),         weightStep(b),    shiftStep(b),    launchStep(b)};
  // The chassis steps come after the drivetrain's own and get the same default drivetrain, so both
  // groups start a car on the stand from the same values.
  for (GuideStep& st : chassisSteps(b.stand, noDT)) out.push_back(std::move(st));
  return out;
}

}  // namespace vuveru
