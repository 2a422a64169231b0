/*
 * Builds the Fuel, Intake and Heads steps by looking in the script for what each could change, and
 * gives no step when it finds nothing. Option 0 is the stock one in each step, matching StockIdx.
 * The options are closures holding pointers into the script, so the script must outlive them. An
 * intake option reads the idle plates first, rewrites the intake, and then sets the plates from
 * the new flow ratio.
 */
#include "vuveru/intake_step.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "vuveru/cam_step.h"
#include "vuveru/car_spec.h"
#include "vuveru/editor.h"
#include "vuveru/fuels.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"
#include "vuveru/step_settings.h"
#include "vuveru/size_step.h"

namespace vuveru {

namespace {

using namespace steps;

// The part id that the race option stores in the manifold setting.
constexpr const char* raceManifold = "performer_rpm_intake";

// The settings an intake option touches. The pointers belong to the script; `manifold` stays null
// when the file has no such choice, and each use checks for that.
struct intakeLists {
  list carbs, runners, plenums, plates;
  const Setting* manifold = nullptr;
  bool carburetor = false;
};

// The carburetors and plates come from idleParts. If several settings pass the manifold test, the
// last one is kept.
intakeLists intakeParts(const Script& sc) {
  intakeLists l;
  const idleLists idle = idleParts(sc);
  l.carbs = idle.carbs;
  l.plates = idle.plates;
  l.carburetor = !byArg(sc, "carburetor_cfm").empty();
  l.runners = byArg(sc, "runner_flow_rate");
  l.plenums = byArg(sc, "plenum_volume");
  for (const auto& s : sc.Settings)
    if (s->Name == "Intake manifold" && s->kind == KindChoice) l.manifold = s.get();
  return l;
}

// Goes through resetLinked instead of erasing each override, because a value may have been written
// to a shared label and not to the setting itself.
void resetAll(CarSpec& car, const list& settings) {
  for (const Setting* s : settings) resetLinked(car, *s);
}

// `f` multiplies the carburetor or throttle size and `abs` replaces it; applyIntake uses one or
// the other. `race` also enlarges the runners and plenums and swaps the manifold.
struct intakeOption {
  std::string name, desc;
  double f, abs;
  bool race;
};

// Changes the intake, then solves the idle plates again so the car idles on the air it had.
void applyIntake(const Script& sc, const intakeLists& l, const intakeOption& o, bool stock, CarSpec& car) {
  // The plate openings must be read before anything below changes the car. They are kept in the
  // order of `l.plates`, which the last loop relies on.
  std::vector<double> base;
  for (const Setting* s : l.plates) base.push_back(basePlate(sc, car, *s));
  if (stock) {
    for (const list* g : {&l.carbs, &l.runners, &l.plenums}) resetAll(car, *g);
    if (l.manifold) car.Overrides.erase(l.manifold->ID);
  } else {
    // With both a carburetor and a manifold choice, the size is set outright, so the second option
    // gives 850 whatever was there. Otherwise it is scaled and rounded: 500 times 1.3 gives 650.
    if (l.carburetor && l.manifold)
      setEach(car, l.carbs, setAbs(o.abs));
    else
      setEach(car, l.carbs, [&](bool, double x) { return std::round(x * o.f); });
    // Runner flow is rounded to a whole number, so 301 becomes 451.5 and then 452; plenum volume
    // keeps its fraction.
    if (o.race) {
      setEach(car, l.runners, [](bool, double x) { return std::round(x * 1.5); });
      setEach(car, l.plenums, [](bool, double x) { return x * 1.5; });
      if (l.manifold) l.manifold->storeText(car, raceManifold);
    } else {
      // Undoes what the race option set, so moving from it to a smaller intake leaves no race
      // runners, plenums or manifold behind.
      resetAll(car, l.runners);
      resetAll(car, l.plenums);
      if (l.manifold) car.Overrides.erase(l.manifold->ID);
    }
  }
  // Taken once, after the intake has changed and before any plate is written, so each plate is
  // solved from the same ratio. The shared `written` set keeps plates that name one label from
  // writing it twice.
  const double r = flowRatio(sc, car);
  std::set<std::string> written;
  for (size_t i = 0; i < l.plates.size(); i++) setLinked(car, *l.plates[i], written, plateFor(base[i], r));
}

}  // namespace

// The empty id means the file's own fuel. The transparent comparator lets find take a string_view
// without building a string.
std::string fuelDescription(std::string_view id) {
  static const std::map<std::string, std::string, std::less<>> t = {
      {"", "Whatever fuel the engine file was written with."},
      {"pump87", "Regular gas from the pump: the normal baseline."},
      {"premium93", "Premium gas: sounds the same here, but real engines need it for high compression."},
      {"race110", "Leaded race gas: about the same power, made for high compression race engines."},
      {"e85", "E85 ethanol: the intake feeds more fuel; almost the same power and sound."},
      {"methanol", "Methanol race fuel: lots more fuel, a few percent more power."},
      {"nitro", "Nitromethane, top fuel: more than twice the power and a violent bang."},
      {"topfuel", "Top fuel: 90 percent nitro, the most power there is, and cylinders drop out if overfueled."},
  };
  auto it = t.find(id);
  return it == t.end() ? std::string() : it->second;
}

// Matches exact part ids; a head with no sentence here is still offered by headsStep, with an
// empty description.
std::string headDescription(std::string_view part) {
  if (part == "chevy_bbc_peanut_port_head") return "Small stock ports: strong low-end torque, runs out of air up top.";
  if (part == "edelbrock_6055_rectangle_port")
    return "Big rectangle ports: much more air for top-end power and a harder sound.";
  return "";
}

// The script must call `engine` as a plain function, not as a method, or there is no step.
std::optional<GuideStep> fuelStep(const Script& sc) {
  if (std::none_of(sc.Calls.begin(), sc.Calls.end(), [](const Call& c) { return !c.Method && c.Callee == "engine"; }))
    return std::nullopt;
  GuideStep st;
  st.Name = "Fuel";
  st.Help =
      "What the engine burns. Alcohol fuels and nitromethane need much more fuel for the same air; nitromethane "
      "carries its own oxygen, so it makes far more power.";
  st.StockIdx = 0;
  // Asked after the change, so the warning is about the fuel just chosen; the earlier geometry is
  // not needed.
  st.headline = [](const Editor& e, const geometry&) { return fuelWarning(*e.sc, *e.spec); };
  st.Options.push_back({"As the engine came", fuelDescription(""), [](CarSpec& car) { car.Fuel.clear(); }});
  for (const FuelType& f : fuelTypes()) {
    const std::string id = f.ID;
    st.Options.push_back({f.Name, fuelDescription(id), [id](CarSpec& car) { car.Fuel = id; }});
  }
  return st;
}

// Without a carburetor or throttle setting there is no step, which also makes taking the front of
// the list valid. The wording follows whether the script has a carburetor_cfm setting.
std::optional<GuideStep> intakeStep(const Script& sc) {
  const intakeLists l = intakeParts(sc);
  if (l.carbs.empty()) return std::nullopt;
  const std::string w = l.carburetor ? "carburetor" : "throttle body";
  GuideStep st;
  st.Name = "Intake";
  st.Help = "How much air the engine can breathe in. A bigger " + w +
            " gives more power at high RPM and a louder intake roar, but can feel a little lazy right off idle.";
  st.StockIdx = 0;
  const Setting* first = l.carbs.front();
  std::string spokenW = w;
  // The cast is needed because toupper is undefined for negative char values.
  spokenW[0] = char(std::toupper(static_cast<unsigned char>(spokenW[0])));
  st.headline = [first, spokenW](const Editor& e, const geometry&) {
    return spokenW + " " + first->Display(*e.spec) + ".";
  };
  // The last three columns are `f`, `abs` and `race`. The first row's numbers go unused, as the
  // stock path resets the settings.
  const intakeOption options[] = {
      {"Stock", "The intake the engine came with.", 1.0, 650, false},
      {"Bigger " + w, "A bigger " + w + ": more power up top and a louder intake.", 1.3, 850, false},
      {l.carburetor ? "Dual four-barrel carburetors" : "Big throttle body",
       "Lots more air: a big, hungry intake sound and strong top end.", 2.0, 1300, false},
      {"Race intake", "A race manifold and the biggest " + w + ": maximum air for high RPM power.", 2.5, 1500, true},
  };
  const Script* script = &sc;
  for (size_t k = 0; k < std::size(options); k++) {
    const intakeOption o = options[k];
    const bool stock = k == 0;
    st.Options.push_back(
        {o.name, o.desc, [script, l, o, stock](CarSpec& car) { applyIntake(*script, l, o, stock, car); }});
  }
  return st;
}

// Offers library heads when the file has a head choice, and otherwise scales the flow of the heads
// it has.
std::optional<GuideStep> headsStep(const Script& sc) {
  GuideStep st;
  st.Name = "Heads";
  st.Help =
      "The cylinder heads hold the valves and ports the air flows through. Better flowing heads give more power at "
      "high RPM and a harder, louder sound.";
  st.StockIdx = 0;
  list heads;
  for (const auto& s : sc.Settings)
    if (s->Name.starts_with("Head type") && s->kind == KindChoice) heads.push_back(s.get());
  if (!heads.empty()) {
    st.Options.push_back({"As the engine came", "The heads the engine came with.", [heads](CarSpec& car) {
                            for (const Setting* s : heads) car.Overrides.erase(s->ID);
                          }});
    // The choices come from the first head setting, and a pick is written to every head setting.
    for (const Choice& c : heads.front()->Choices) {
      const std::string id = c.ID;
      st.Options.push_back({c.Name, headDescription(id), [heads, id](CarSpec& car) {
                              for (const Setting* s : heads) {
                                // Picking the part a head already has in the file removes the
                                // override instead of storing the same id. The car is then the
                                // same as with the first option, when no head differs from the
                                // pick.
                                if (s->Text(stockSpec()) == id)
                                  car.Overrides.erase(s->ID);
                                else
                                  car.Overrides[s->ID] = id;
                              }
                            }});
    }
    return st;
  }
  list flows = byArg(sc, "flow_attenuation");
  // When byArg finds nothing, falls back to the flow settings whose ID contains ":input:".
  if (flows.empty())
    flows = select(sc, [](const Setting& s) { return s.argName == "flow_attenuation" && has(s.ID, ":input:"); });
  if (flows.empty()) return std::nullopt;
  // Makes the apply function for one factor: a flow of 2.0 becomes 2.3 with 1.15 and 2.6 with 1.3.
  auto ported = [flows](double by) {
    return [flows, by](CarSpec& car) { setEach(car, flows, [by](bool, double x) { return x * by; }); };
  };
  st.Options = {
      {"Stock", "The heads as they came.", [flows](CarSpec& car) { resetAll(car, flows); }},
      {"Ported", "Hand-ported heads: about 15 percent more flow, more power up top.", ported(1.15)},
      {"Race ported", "Race-ported heads: about 30 percent more flow, a harder, louder engine.", ported(1.3)},
  };
  return st;
}

}  // namespace vuveru
