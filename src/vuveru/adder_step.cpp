#include "vuveru/adder_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/editor.h"
#include "vuveru/format_number.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"

namespace vuveru {

namespace {

bool callsMethod(const Script& sc, std::initializer_list<std::string_view> names) {
  return std::any_of(sc.Calls.begin(), sc.Calls.end(), [&](const Call& c) {
    return c.Method && std::find(names.begin(), names.end(), c.Callee) != names.end();
  });
}

struct adder {
  const char* name;
  std::string desc;
  const char* kind;
  const char* size;
};

const std::string roots =
    "A Roots blower on top of the engine: instant boost, a rough, rasping whine that rises with RPM and roars "
    "under boost, and the classic blower lope.";

std::vector<adder> adders() {
  return {
      {"Roots blower, 6 71", "The street-size Roots blower. " + roots, "roots", "6-71"},
      {"Roots blower, 8 71", "A bigger Roots blower: more boost. " + roots, "roots", "8-71"},
      {"Roots blower, 10 71", "A race-size Roots blower: lots of boost.", "roots", "10-71"},
      {"Roots blower, 14 71", "The biggest Roots blower, as on drag cars: huge boost and a screaming whine.", "roots",
       "14-71"},
      {"Screw blower",
       "A twin-screw blower: boost from low RPM, cooler and more efficient, with a higher, sharper scream.",
       "twin_screw", "4.5L"},
      {"Centrifugal blower",
       "A belt-driven centrifugal blower: little boost down low, building hard with RPM, and a rising whistle.",
       "centrifugal", "medium"},
      {"Single turbo", "One turbo: a moment of lag, then a rising whistle, a surge of boost, and a pssh when you lift.",
       "turbo", ""},
      {"Twin turbos", "Two turbos, one per side: more air and a deeper double whistle.", "twin_turbo", ""},
  };
}

GuideOption induction(std::string name, std::string desc, std::string kind, std::string size) {
  return {std::move(name), std::move(desc), [kind, size](CarSpec& car) {
            car.Induction = kind;
            car.InductionSize = size;
          }};
}

GuideOption level(std::string name, std::string desc, std::string value) {
  return {std::move(name), std::move(desc), [value](CarSpec& car) { car.InductionLevel = value; }};
}

GuideOption kit(std::string name, std::string desc, std::string kind, double shot) {
  return {std::move(name), std::move(desc), [kind, shot](CarSpec& car) {
            car.NitrousKit = kind;
            car.NitrousShot = shot;
          }};
}

GuideOption volume(std::string name, std::string desc, double v) {
  return {std::move(name), std::move(desc), [v](CarSpec& car) { car.Runtime.Volume = v; }};
}

}  // namespace

std::optional<GuideStep> powerStep(const Script& sc) {
  GuideStep st;
  st.Name = "Power adder";
  st.Help =
      "A blower or turbo forces extra air into the engine for much more power. Blowers whine and give boost right "
      "away; turbos whistle and build boost as the revs rise, with a pssh when you lift.";
  st.StockIdx = 0;
  if (callsMethod(sc, {"add_supercharger", "add_turbocharger"})) {
    st.Options.push_back(induction("As the engine came", "The blower or turbo written in the engine file.", "", ""));
    st.Options.push_back(induction("None", "Take the blower or turbo off: the pure engine sound.", "none", ""));
  } else {
    st.Options.push_back(induction("None", "No blower or turbo: the pure engine sound.", "", ""));
  }
  for (const adder& a : adders()) st.Options.push_back(induction(a.name, a.desc, a.kind, a.size));
  return st;
}

std::optional<GuideStep> boostStep(const Script&) {
  GuideStep st;
  st.Name = "Boost";
  st.Help =
      "How hard the blower or turbo pushes: overdrive for blowers, wastegate boost for turbos and centrifugal "
      "blowers. More boost is more power and more risk of knock. It does nothing until a power adder is fitted.";
  st.StockIdx = 1;
  st.Options = {
      level("Mild", "Less overdrive or boost: gentler and safer on pump gas.", "mild"),
      level("Normal", "The usual setting for this blower or turbo.", ""),
      level("High", "More overdrive or boost: much more power; use race fuel or less timing.", "high"),
  };
  st.headline = [](const Editor& e, const geometry&) -> std::string {
    const std::string& kind = e.spec->Induction;
    if (kind.empty() || kind == "none") return "No power adder is fitted yet, so this changes nothing until you choose one.";
    return "";
  };
  return st;
}

std::optional<GuideStep> nitrousStep(const Script& sc) {
  GuideStep st;
  st.Name = "Nitrous";
  st.Help =
      "A bottle of nitrous oxide for a big hit of power while you hold the nitrous button at full throttle, with a "
      "hiss. Wet kits spray their own fuel; dry kits use the engine's injectors. The number is the horsepower the "
      "jets are rated for.";
  st.StockIdx = 0;
  if (callsMethod(sc, {"add_nitrous"})) {
    st.Options.push_back(kit("As the engine came", "The nitrous kit written in the engine file.", "", 0));
    st.Options.push_back(kit("None", "Take the nitrous off.", "none", 0));
  } else {
    st.Options.push_back(kit("None", "No nitrous.", "", 0));
  }
  struct row {
    const char* kind;
    double shot;
    const char* desc;
  };
  const row kits[] = {
      {"dry", 100, "A small dry kit: a gentle shove and a hiss."},
      {"dry", 150, "The biggest dry kit: a firm shove."},
      {"wet", 100, "A small wet kit: a gentle shove."},
      {"wet", 150, "A wet kit: a solid hit of power."},
      {"wet", 250, "A big wet kit: a hard hit that pulls timing to stay safe."},
      {"wet", 500, "A huge race kit: a violent hit, from 4500 RPM up."},
  };
  for (const row& k : kits) {
    const std::string name = std::string(k.kind == std::string_view("dry") ? "Dry " : "Wet ") +
                             FormatNumber(k.shot, 0) + " shot";
    st.Options.push_back(kit(name, k.desc, k.kind, k.shot));
  }
  return st;
}

std::optional<GuideStep> timingStep(const Script& sc) {
  std::vector<const Setting*> timing;
  for (const auto& s : sc.Settings)
    if (!s->isVirtual && (s->kind == KindLiteral || s->kind == KindFormula) && s->metaKind == "timing" &&
        s->ID.find(":input:") == std::string::npos)
      timing.push_back(s.get());
  if (timing.empty()) return std::nullopt;
  double sum = 0;
  for (const Setting* s : timing) sum += siValue(stockSpec(), *s).first;
  // Some scripts write their advance as negative numbers: shift away from zero either way.
  const double sign = sum < 0 ? -1 : 1;
  const double four = 4 * std::numbers::pi / 180;
  GuideStep st;
  st.Name = "Ignition timing";
  st.Help =
      "When the spark fires. More advance makes the engine crisper and stronger, up to a point; less is softer and "
      "safer for a real engine.";
  st.StockIdx = 1;
  auto shifted = [timing, sign](double by) {
    return [timing, sign, by](CarSpec& car) {
      setEach(car, timing, [sign, by](bool, double x) {
        const double v = std::max(0.0, sign * x + by);
        return v == 0 ? 0.0 : sign * v;  // no negative zero in the script
      });
    };
  };
  st.Options = {
      {"Safe", "Four degrees less spark everywhere: softer and a little lazier.", shifted(-four)},
      {"Street", "The timing the engine came with.",
       [timing](CarSpec& car) {
         for (const Setting* s : timing) resetLinked(car, *s);
       }},
      {"Aggressive", "Four degrees more spark everywhere: crisper and punchier.", shifted(four)},
  };
  return st;
}

std::optional<GuideStep> volumeStep(const Script&) {
  GuideStep st;
  st.Name = "Volume";
  st.Help = "How loud the engine plays. It changes only the sound, not the engine.";
  st.StockIdx = 1;
  st.Options = {
      volume("Quiet", "Quieter than normal.", 0.6),
      volume("Normal", "Pistara's normal level.", 1.0),
      volume("Loud", "Louder than normal.", 1.4),
      volume("Very loud", "Much louder; may distort at full throttle.", 2.0),
  };
  return st;
}

}  // namespace vuveru
