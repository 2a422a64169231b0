/*
 * Builds the editor's list of drivetrain settings, whose closures read and change a car's
 * DrivetrainSpec. Reads go through dtView, which answers from a default drivetrain while the car
 * has none of its own. Writes go through ensureDT, which first copies that default into the car,
 * so reading alone leaves the car unchanged. drivetrainSettings works the default out once and
 * shares it among the closures. The settings also keep the script's address, so the script must
 * outlive them.
 */
#include "vuveru/drivetrain_settings.h"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "vuveru/car_profile.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/format_number.h"

namespace vuveru {

namespace {

// Six covers the longest ratio list among the gearbox presets. Six gears have five upshifts
// between them, so these two counts change together.
constexpr int ratioSettings = 6;
constexpr int upshifts = 5;

// Fills in what number and choice settings have in common. The kind and the closures are left to
// the caller, through numberRange or dtChoice, and the setting isn't usable before that.
std::shared_ptr<Setting> virtualSetting(const Script* sc, std::string id, std::string category, std::string name,
                                        std::string help, int64_t level) {
  auto s = std::make_shared<Setting>();
  s->ID = std::move(id);
  s->Category = std::move(category);
  s->Name = std::move(name);
  s->Help = std::move(help);
  s->isVirtual = true;
  s->factor = 1;
  s->sc = sc;
  s->lvl = level;
  s->hasLvl = true;
  return s;
}

// The order is min, max, small step, big step, decimals: a shift point passes 0, 15000, 100, 500,
// 0.
void numberRange(Setting& s, std::string unit, double min, double max, double step, double big, int64_t dec) {
  s.kind = KindFormula;
  s.Unit = std::move(unit);
  s.Min = min;
  s.Max = max;
  s.Step = step;
  s.BigStep = big;
  s.Decimals = dec;
}

// A choice setting whose choice reads and writes through the car's drivetrain.
std::shared_ptr<Setting> dtChoice(std::shared_ptr<Setting> s, std::vector<Choice> choices, standRef stand,
                                  std::function<int64_t(const DrivetrainSpec&)> read,
                                  std::function<std::string(DrivetrainSpec&, int64_t)> write) {
  // The closures hold stand by value, which keeps the shared default alive as long as any setting
  // uses it. The index given to setC goes to write unchecked, and the writers use it to index
  // their tables, so it must be a valid position in choices.
  s->kind = KindChoice;
  s->Choices = std::move(choices);
  s->getC = [stand, read](const CarSpec& car) { return read(dtView(car, *stand)); };
  s->setC = [stand, write](CarSpec& car, int64_t i) { return write(ensureDT(car, *stand), i); };
  return s;
}

// Keeps the order of the presets, so index i in the choice list is row i of the table. The writers
// rely on this when they turn an index back into a preset.
template <typename Preset>
std::vector<Choice> presetChoices(const std::vector<Preset>& presets) {
  std::vector<Choice> out;
  for (const Preset& p : presets) out.push_back({p.Key, p.Name, p.Desc});
  return out;
}

template <typename Preset>
int64_t presetIndex(const std::vector<Preset>& presets, std::string_view key) {
  for (size_t i = 0; i < presets.size(); i++)
    if (presets[i].Key == key) return int64_t(i);
  // -1 tells that no row has this key, as with an empty converter name. It is not a usable index.
  return -1;
}

// An empty id can match, because some lists have a choice whose ID is empty: an unset GearSet
// finds "As built" at index 0.
int64_t choiceOf(const std::vector<Choice>& choices, std::string_view id) {
  for (size_t i = 0; i < choices.size(); i++)
    if (choices[i].ID == id) return int64_t(i);
  return -1;
}

std::string capitalised(std::string s) {
  // toupper is undefined for negative values other than EOF, and plain char may be signed, hence
  // the cast.
  if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// n counts upshifts from 1 while GearWords counts gears from 0, so upshift 1 joins GearWords(0)
// and GearWords(1).
std::string upshiftName(std::string_view what, int n) {
  return fmt::format("{}, {} to {}", what, GearWords(n - 1), GearWords(n));
}

// The shift timers are rows of their own beside the parameter table, with the same readers.
const std::vector<dtParam>& shiftTimerRows() {
  // Keys and names are built before the rows that read them. Being static, they also outlive the
  // rows, which matters if a row's meta refers to the text instead of owning it.
  static const std::array<std::string, upshifts> keys = [] {
    std::array<std::string, upshifts> k;
    for (int n = 1; n <= upshifts; n++) k[size_t(n - 1)] = shiftTimerKey(n);
    return k;
  }();
  static const std::array<std::string, upshifts> names = [] {
    std::array<std::string, upshifts> k;
    for (int n = 1; n <= upshifts; n++) k[size_t(n - 1)] = upshiftName("Shift timer", n);
    return k;
  }();
  static const std::vector<dtParam> rows = [] {
    std::vector<dtParam> out;
    for (size_t i = 0; i < upshifts; i++) {
      // autoDef and choices stay empty, so dtNumber speaks the plain number for these rows,
      // including the default 0.
      dtParam p;
      p.key = keys[i];
      p.meta.Name = names[i];
      p.meta.Unit = "sec";
      p.meta.Min = 0;
      p.meta.Max = 10;
      p.meta.Step = 0.05;
      p.meta.Big = 0.5;
      p.meta.Dec = 2;
      p.meta.Help =
          "Air shifter only: shift this long after the car starts moving instead of by RPM. 0 means by RPM.";
      p.def = 0;
      p.level = levelExpert;
      out.push_back(p);
    }
    return out;
  }();
  return rows;
}

}  // namespace

DrivetrainSpec standDrivetrain(const Script* sc) { return sc ? DefaultDrivetrainFor(*sc) : DefaultDrivetrain(); }

// Returns a reference to one of its arguments, so stand must outlive the result; a temporary
// passed here would dangle.
const DrivetrainSpec& dtView(const CarSpec& car, const DrivetrainSpec& stand) {
  return car.Drivetrain ? *car.Drivetrain : stand;
}

// The default is copied in on the first write only. From then on the car's own drivetrain answers,
// and stand no longer matters for it.
DrivetrainSpec& ensureDT(CarSpec& car, const DrivetrainSpec& stand) {
  if (!car.Drivetrain) car.Drivetrain = stand;
  return *car.Drivetrain;
}

// Returns a copy, unlike the overload above, because the default is made during the call and no
// caller owns it.
DrivetrainSpec dtView(const Script* sc, const CarSpec& car) {
  return car.Drivetrain ? *car.Drivetrain : standDrivetrain(sc);
}

DrivetrainSpec& ensureDT(const Script* sc, CarSpec& car) {
  if (!car.Drivetrain) car.Drivetrain = standDrivetrain(sc);
  return *car.Drivetrain;
}

// The prefixes include the slash, so they match a whole section. Rear axle is picked by three
// exact keys; another key under "drivetrain/", or in a section not named here, ends up in "Launch
// and track".
std::string dtCategory(std::string_view key) {
  if (key.starts_with("gearbox/") || key.starts_with("gears/")) return "Gearbox";
  if (key.starts_with("converter/")) return "Torque converter";
  if (key.starts_with("clutch/")) return "Clutch";
  if (key.starts_with("tires/")) return "Tires";
  if (key.starts_with("car/")) return "Car body";
  if (key.starts_with("suspension/")) return "Suspension";
  if (key.starts_with("fuel/") || key.starts_with("cooling/") || key.starts_with("oil/"))
    return "Fuel system and cooling";
  if (key == "drivetrain/rear_gear" || key == "drivetrain/rear_gear_efficiency" || key == "drivetrain/axle_inertia")
    return "Rear axle";
  return "Launch and track";
}

std::string ratioWords(const DrivetrainSpec& d) {
  std::string out = "Gears ";
  const std::vector<double> ratios = d.Ratios();
  for (size_t i = 0; i < ratios.size(); i++) out += (i ? ", " : "") + FormatNumber(ratios[i], 2);
  return out + ".";
}

std::shared_ptr<Setting> dtNumber(const Script* sc, standRef stand, const dtParam& row) {
  auto s = virtualSetting(sc, "dt:" + row.key, dtCategory(row.key), std::string(row.meta.Name),
                          std::string(row.meta.Help), row.level);
  numberRange(*s, std::string(row.meta.Unit), row.meta.Min, row.meta.Max, row.meta.Step, row.meta.Big, row.meta.Dec);
  // The closures get copies of the row's fields, so they don't depend on how long the row lives.
  const std::string key = row.key;
  const double def = row.def;
  const std::string autoDef = row.autoDef;
  // A key that isn't held reads as the row's default, even where textF speaks words instead of a
  // number.
  s->get = [stand, key, def](const CarSpec& car) {
    return std::pair<double, bool>{dtView(car, *stand).value(key).value_or(def), true};
  };
  s->set = [stand, key](CarSpec& car, double v) {
    // The number is stored even when it equals the default. The key then counts as held, and textF
    // speaks the number from then on instead of autoDef.
    ensureDT(car, *stand).Values[key] = v;
    return std::string();
  };
  // A plain pointer, because a shared_ptr to the setting inside its own closure would be a cycle
  // and never be freed. It is valid as long as this Setting object lives; a copied Setting would
  // still point to the first one.
  const Setting* self = s.get();
  s->textF = [self, sc, stand, key, def, autoDef](const CarSpec& car) -> std::string {
    // The optional is kept apart from the default here, since the text depends on whether a value
    // was found and not on its size.
    auto v = dtView(car, *stand).value(key);
    if (v || autoDef.empty()) return self->WithUnit(v.value_or(def));
    // Reached only when the stall torque isn't held and the row has an autoDef; with a script, the
    // engine's torque can be worked out and spoken.
    if (key == "converter/stall_torque" && sc)
      return "sized to this engine, " + FormatNumber(engineTorque(*sc, car), 0) + " pound feet";
    return autoDef;
  };
  return s;
}

std::vector<std::shared_ptr<Setting>> drivetrainSettings(const Script& sc) {
  const Script* script = &sc;
  // Worked out once for the whole list, so later changes to the script don't reach this default
  // until the settings are built again.
  standRef stand = std::make_shared<const DrivetrainSpec>(standDrivetrain(script));
  std::vector<std::shared_ptr<Setting>> out;

  out.push_back(dtChoice(
      virtualSetting(script, "dt:gearbox", "Gearbox", "Transmission",
                     "The gearbox. Choosing one also picks its usual converter or clutch.", levelBasic),
      presetChoices(gearboxPresets()), stand,
      [](const DrivetrainSpec& d) { return presetIndex(gearboxPresets(), d.Gearbox); },
      [](DrivetrainSpec& d, int64_t i) {
        const GearboxPreset& p = gearboxPresets()[size_t(i)];
        setGearbox(d, p.Key);
        return " " + p.Desc;
      }));

  const std::vector<Choice> gearSets = {
      {"", "As built", "The gearbox's own ratios."},
      {"wide", "Wide", "A deeper first gear and bigger steps between gears."},
      {"close", "Close", "Gears closer together: the revs drop less at each shift."},
  };
  out.push_back(dtChoice(
      virtualSetting(script, "dt:gear_set", "Gearbox", "Gear ratios", "Wide, close or as built.", levelBasic), gearSets,
      stand, [gearSets](const DrivetrainSpec& d) { return choiceOf(gearSets, d.GearSet); },
      [gearSets](DrivetrainSpec& d, int64_t i) {
        d.GearSet = gearSets[size_t(i)].ID;
        // ratioWords comes last so that the ratios it speaks are read after both changes.
        clearRatios(d);
        return " " + ratioWords(d);
      }));

  // All six gears get a setting whatever the gearbox, because one list serves cars with different
  // gearboxes. Each closure checks the car's own ratio count when it runs.
  for (int n = 1; n <= ratioSettings; n++) {
    auto s = virtualSetting(script, "dt:" + gearRatioKey(n), "Gearbox", capitalised(GearWords(n - 1)) + " gear ratio",
                            "Ratio of this gear. Higher pulls harder and runs out of revs sooner; 1 is direct drive.",
                            levelStandard);
    numberRange(*s, "", 0.4, 6, 0.01, 0.1, 2);
    const double least = s->Min;
    // A gear the gearbox lacks reads as the lowest allowed ratio, which keeps the number in range.
    // With three ratios, gears 4 to 6 read 0.4 and textF says "not in this gearbox".
    s->get = [stand, n, least](const CarSpec& car) {
      const std::vector<double> r = dtView(car, *stand).Ratios();
      return std::pair<double, bool>{int(r.size()) >= n ? r[size_t(n - 1)] : least, true};
    };
    s->set = [stand, n](CarSpec& car, double v) -> std::string {
      DrivetrainSpec& d = ensureDT(car, *stand);
      const size_t gears = d.Ratios().size();
      // A gear that doesn't exist is refused with a spoken reason, and no ratio is stored for it.
      if (int(gears) < n) return fmt::format(" This gearbox has only {} gears.", gears);
      d.Values[gearRatioKey(n)] = v;
      return "";
    };
    s->textF = [stand, n](const CarSpec& car) -> std::string {
      const std::vector<double> r = dtView(car, *stand).Ratios();
      return int(r.size()) >= n ? FormatNumber(r[size_t(n - 1)], 2) : "not in this gearbox";
    };
    out.push_back(s);
  }

  const std::vector<Choice> shifting = {
      {"", "The gearbox's own way",
       "Automatics and air shifters shift by themselves; manuals and clutchless boxes are shifted by you."},
      {"on", "On", "The car shifts by itself at the shift points."},
      {"off", "Off", "You shift with the Right and Left Arrow keys."},
  };
  out.push_back(dtChoice(
      virtualSetting(script, "dt:auto_shift", "Gearbox", "Automatic shifting",
                     "Whether the car shifts by itself at your shift points. In a manual, the game works the clutch "
                     "and shifter for you.",
                     levelBasic),
      shifting, stand, [](const DrivetrainSpec& d) -> int64_t { return d.AutoShift ? (*d.AutoShift ? 1 : 2) : 0; },
      [](DrivetrainSpec& d, int64_t i) {
        // AutoShift has three states: empty leaves it to the gearbox (index 0), true is on (1) and
        // false is off (2). Index 0 must reset it, since storing false would mean "Off".
        if (i == 0)
          d.AutoShift.reset();
        else
          d.AutoShift = i == 1;
        return std::string();
      }));

  for (int n = 1; n <= upshifts; n++) {
    auto s = virtualSetting(script, fmt::format("dt:shift_rpm{}", n), "Gearbox", upshiftName("Shift point", n),
                            "Engine RPM for this upshift, used by automatic shifting and by the shift beep. 0 means at "
                            "the redline.",
                            levelStandard);
    numberRange(*s, "rpm", 0, 15000, 100, 500, 0);
    // ShiftRPM may be shorter than the number of upshifts. A missing entry reads as 0, the same as
    // a stored 0: with two entries, the third shift point is at the redline.
    auto at = [stand, n](const CarSpec& car) {
      const std::vector<double>& rpm = dtView(car, *stand).ShiftRPM;
      return int(rpm.size()) >= n ? rpm[size_t(n - 1)] : 0.0;
    };
    s->get = [at](const CarSpec& car) { return std::pair<double, bool>{at(car), true}; };
    s->set = [stand, n](CarSpec& car, double v) {
      // SetShiftPoint counts from 0 and the setting's id from 1, hence n - 1.
      ensureDT(car, *stand).SetShiftPoint(n - 1, v);
      return std::string();
    };
    s->textF = [at, script](const CarSpec& car) -> std::string {
      if (double rpm = at(car); rpm != 0) return FormatNumber(rpm, 0) + " RPM";
      // Redline is asked each time the text is made, so it follows the car passed in.
      return "at the redline, " + FormatNumber(Redline(*script, car), 0) + " RPM";
    };
    out.push_back(s);
  }

  for (const dtParam& row : shiftTimerRows()) out.push_back(dtNumber(script, stand, row));

  out.push_back(dtChoice(
      virtualSetting(script, "dt:converter", "Torque converter", "Converter", "The torque converter, for automatics only.",
                     levelBasic),
      presetChoices(converterPresets()), stand,
      [](const DrivetrainSpec& d) { return presetIndex(converterPresets(), d.Converter); },
      [](DrivetrainSpec& d, int64_t i) {
        const ConverterPreset& p = converterPresets()[size_t(i)];
        d.Converter = p.Key;
        // Drops a stall speed set on the car earlier, so it doesn't carry over to the new
        // converter. Other converter values held by the car stay.
        d.Values.erase("converter/stall_speed");
        return " " + p.Desc;
      }));

  out.push_back(dtChoice(
      virtualSetting(script, "dt:tires", "Tires", "Tires", "The rear tires.", levelBasic), presetChoices(tirePresets()),
      stand, [](const DrivetrainSpec& d) { return presetIndex(tirePresets(), d.Tires); },
      [](DrivetrainSpec& d, int64_t i) {
        const TirePreset& p = tirePresets()[size_t(i)];
        d.Tires = p.Key;
        // Diameter, width and compound are what a tire preset decides, so values held for the old
        // tires are dropped. The compound is text and therefore erased from Strings, not Values.
        d.Values.erase("tires/diameter");
        d.Values.erase("tires/width");
        d.Strings.erase("tires/compound");
        return " " + p.Desc;
      }));

  for (const dtParam& row : dtParams()) {
    // A bool row counts as a choice even with an empty choices list, so both conditions are
    // needed.
    if (!row.choices.empty() || row.isBool) {
      auto s = virtualSetting(script, "dt:" + row.key, dtCategory(row.key), std::string(row.meta.Name),
                              std::string(row.meta.Help), row.level);
      const std::string key = row.key;
      if (row.isBool) {
        out.push_back(dtChoice(
            s, {{"0", "Off", ""}, {"1", "On", ""}}, stand,
            [key](const DrivetrainSpec& d) -> int64_t { return int64_t(d.Value(key).value_or(0)); },
            [key](DrivetrainSpec& d, int64_t i) {
              // The index is the stored number, 0 for off and 1 for on, which is why "Off" comes
              // first in the list.
              d.Values[key] = double(i);
              return std::string();
            }));
      } else {
        const std::vector<Choice> choices = row.choices;
        out.push_back(dtChoice(
            s, choices, stand, [key, choices](const DrivetrainSpec& d) { return choiceOf(choices, d.String(key)); },
            [key, choices](DrivetrainSpec& d, int64_t i) {
              // The choice's ID is stored and not its index, so reordering a row's choices keeps
              // stored values right. Text that matches no ID reads back as -1.
              d.Strings[key] = choices[size_t(i)].ID;
              return std::string();
            }));
      }
      // Without this the row would also be added as a number setting with the same id.
      continue;
    }
    out.push_back(dtNumber(script, stand, row));
  }

  auto release = virtualSetting(script, "dt:clutch_release", "Launch and track", "Clutch let-out time",
                                "Keyboard clutch: how long letting go of the clutch key takes to let the pedal all the "
                                "way up. Clutchless boxes use it as the launch clutch timer. 0 means the default, 0.8 "
                                "seconds.",
                                levelBasic);
  numberRange(*release, "sec", 0, 2, 0.1, 0.5, 1);
  // ClutchRelease is a field of its own, not a key in Values. A 0 is passed through as 0 and not
  // replaced by the default seconds.
  release->get = [stand](const CarSpec& car) {
    return std::pair<double, bool>{dtView(car, *stand).ClutchRelease, true};
  };
  release->set = [stand](CarSpec& car, double v) {
    ensureDT(car, *stand).ClutchRelease = v;
    return std::string();
  };
  out.push_back(release);

  // A clutch that was never set reads as on; the setting only ever sets it.
  out.push_back(dtChoice(
      virtualSetting(script, "dt:auto_clutch", "Launch and track", "Automatic clutch",
                     "Manual gearboxes: the game works the clutch at launch and on every shift.", levelBasic),
      {{"on", "On", "The game works the clutch for you."}, {"off", "Off", "You work the clutch with Z and the number keys."}},
      stand, [](const DrivetrainSpec& d) -> int64_t { return d.AutoClutch == false ? 1 : 0; },
      [](DrivetrainSpec& d, int64_t i) {
        // "On" is index 0 here, the reverse of the bool rows. Reading compares with false, so an
        // unset AutoClutch isn't equal to it and gives index 0 too.
        d.AutoClutch = i == 0;
        return std::string();
      }));
  return out;
}

}  // namespace vuveru
