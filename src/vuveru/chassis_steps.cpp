/*
 * Builds the guide steps for suspension, cooling, fuel load and oil pump. Each step pairs a key,
 * which turns the car's present settings into a text, with options that write the same settings
 * into the car. Keys read through dtView and take the car as const; options write through
 * ensureDT, which hands back the drivetrain to change. Both hold their own copy of stand and
 * dereference it only when they run, so it must point to something by then. chassisSteps fixes the
 * order of the steps and fills in the fields they share.
 */
#include "vuveru/chassis_steps.h"

#include "vuveru/drivetrain_call.h"
#include "vuveru/drivetrain_params.h"
#include "vuveru/drivetrain_settings.h"
#include "vuveru/format_number.h"

namespace vuveru {

namespace {

std::function<std::string(const CarSpec&)> valuesKey(standRef stand, std::vector<std::string> keys) {
  return dtKey(std::move(stand), [keys](const DrivetrainSpec& d) { return valuesText(d, keys); });
}

// One suspension option: its numbers stand in the order of suspensionKeys, and there must be as
// many of them as there are keys.
struct suspensionSetup {
  const char* name;
  double values[7];
  const char* desc;
};

// Read by the step's key and written by its options, so both cover the same settings. The position
// matters: in "Stock street" the first number, 30, goes to anti_squat and the last, 3, to
// wheelie_bar_height.
const std::vector<std::string> suspensionKeys = {
    "suspension/anti_squat",  "suspension/front_rebound",      "suspension/front_bump",
    "suspension/rear_rebound", "suspension/rear_bump",         "suspension/wheelie_bar_length",
    "suspension/wheelie_bar_height",
};

GuideStep suspensionStep(const standRef& stand) {
  static const suspensionSetup setups[] = {
      {"Stock street", {30, 6, 6, 5, 5, 0, 3},
       "Stock shocks, firm on extension, and little anti-squat: the rear squats and the tires are loaded gently."},
      {"Street drag", {55, 3, 6, 5, 4, 0, 3},
       "Drag shocks: the front comes up easily and the rear tires are planted. Good on drag radials."},
      {"Ladder bar with a short wheelie bar", {90, 2, 6, 6, 4, 48, 4},
       "A bracket car: a hard hit on the tires and a short wheelie bar to keep the nose down."},
      {"Four-link, long wheelie bar", {110, 2, 7, 6, 6, 72, 3.5},
       "A Pro Mod style chassis: hits the tires hard, carries the front a few inches on a long bar."},
      {"Gasser, nose high", {140, 1, 6, 5, 4, 0, 3},
       "A straight-axle gasser: big anti-squat and a loose front, the nose shoots up. No wheelie bar: be easy on "
       "the throttle."},
  };
  GuideStep st;
  st.Name = "Suspension";
  st.Help =
      "How the car carries its weight onto the rear tires on the launch. Anti-squat is how hard the rear links push "
      "the tires down at once; the shocks decide how fast the nose comes up and how the body settles. A wheelie bar "
      "stops the front from coming up too far. In the full editor, Suspension, every setting can be changed.";
  st.key = valuesKey(stand, suspensionKeys);
  for (const suspensionSetup& s : setups) {
    std::vector<double> values(std::begin(s.values), std::end(s.values));
    // Every option sets all seven values, so nothing of an earlier choice lingers: going from the
    // long four-link bar to "Gasser, nose high" puts the bar length back from 72 to 0, which is no
    // wheelie bar.
    st.Options.push_back({s.name, s.desc, [stand, values](CarSpec& car) {
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            for (size_t i = 0; i < values.size(); i++) d.Values[suspensionKeys[i]] = values[i];
                          }});
  }
  return st;
}

GuideStep coolingStep(const standRef& stand) {
  struct setup {
    const char* name;
    const char* radiator;
    double fan;
    const char* desc;
  };
  static const setup setups[] = {
      {"Street radiator with a fan", "street", 1, "Fine on the street; warms up idling in a hot staging lane."},
      {"Big aluminum race radiator with a fan", "race", 1, "Stays cool all day."},
      {"Small race radiator, no fan", "small", 0, "Light; heats up if it idles long."},
      {"No radiator", "none", 0,
       "Just the coolant in the engine: light, but it heats every run. Cool it down between rounds."},
  };
  GuideStep st;
  st.Name = "Cooling";
  st.Help =
      "How the engine gets rid of its heat. W tells you the water temperature in the game. A race car often runs no "
      "radiator and cools down between rounds with Shift W.";
  // Radiator and fan are chosen together, so both go into the text; a car with the "race" radiator
  // but the fan off gives a different key from the option that has it on.
  st.key = dtKey(stand, [](const DrivetrainSpec& d) {
    return d.String("cooling/radiator") + valuesText(d, {"cooling/fan"});
  });
  for (const setup& s : setups) {
    std::string radiator = s.radiator;
    double fan = s.fan;
    st.Options.push_back({s.name, s.desc, [stand, radiator, fan](CarSpec& car) {
                            DrivetrainSpec& d = ensureDT(car, *stand);
                            d.Strings["cooling/radiator"] = radiator;
                            d.Values["cooling/fan"] = fan;
                          }});
  }
  return st;
}

GuideStep fuelLoadStep(const standRef& stand) {
  static const std::pair<const char*, double> loads[] = {
      {"Full tank", 100}, {"Three quarters", 75}, {"Half a tank", 50}, {"A quarter tank", 25},
      {"Just enough for a few runs", 15},
  };
  GuideStep st;
  st.Name = "Fuel load";
  st.Help =
      "How full the tank is at the start. Fuel is weight: a racer carries just enough. Run the tank dry and the "
      "engine starves; very low and the pickup sucks air on a hard launch.";
  st.key = valuesKey(stand, {"fuel/fill"});
  for (const auto& [name, percent] : loads) {
    // The plain local is what the option keeps, since capturing a structured binding in a lambda
    // is not allowed before C++20.
    double fill = percent;
    st.Options.push_back({name, FormatNumber(fill, 0) + " percent of the tank.",
                          [stand, fill](CarSpec& car) { ensureDT(car, *stand).Values["fuel/fill"] = fill; }});
  }
  return st;
}

GuideStep oilPumpStep(const standRef& stand) {
  GuideStep st;
  st.Name = "Oil pump";
  st.Help =
      "Keeps oil pressure up. An engine needs about 7 psi for every 1,000 RPM, or the bearings run dry. W tells you "
      "the oil pressure in the game.";
  st.key = dtKey(stand, [](const DrivetrainSpec& d) { return d.String("oil/pump"); });
  // The options come from the parameter table, one for each choice in its order, so a pump added
  // there shows up here too. Without an "oil/pump" row the step is still returned, with no
  // options.
  if (const dtParam* row = findDtParam("oil/pump"))
    for (const Choice& c : row->choices) {
      std::string id = c.ID;
      st.Options.push_back({c.Name, c.Help, [stand, id](CarSpec& car) { ensureDT(car, *stand).Strings["oil/pump"] = id; }});
    }
  return st;
}

}  // namespace

// A value that is not set counts as 0, so it gives the same text as one set to 0. The slash after
// each number keeps neighbors apart: 1 and 12 would otherwise read the same as 11 and 2.
std::string valuesText(const DrivetrainSpec& d, const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += num(d.Value(k).value_or(0)) + "/";
  return out;
}

// The returned function owns both stand and text, so it can outlive the step builder that made it.
// It looks at the car afresh on each call and keeps no earlier result.
std::function<std::string(const CarSpec&)> dtKey(standRef stand, dtText text) {
  return [stand = std::move(stand), text = std::move(text)](const CarSpec& car) { return text(dtView(car, *stand)); };
}

std::vector<GuideStep> chassisSteps(standRef stand, std::function<std::string(const Editor&)> emptyName) {
  std::vector<GuideStep> out = {suspensionStep(stand), coolingStep(stand), fuelLoadStep(stand), oilPumpStep(stand)};
  for (GuideStep& st : out) {
    // Index 0 is the first option of each list, such as "Stock street" or "Full tank", so putting
    // another entry in front of it changes the stock choice.
    st.StockIdx = 0;
    st.emptyName = emptyName;
  }
  return out;
}

}  // namespace vuveru
