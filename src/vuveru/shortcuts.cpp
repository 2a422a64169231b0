/*
 * Finds the idle governors and rev limiters of a script and sets, resets or reads them in RPM. The
 * work is done on groups of settings in SI units, and a setting whose text refers to a label is
 * followed to that label by linkedLabel. setRPM either undoes such a group through resetLinked or
 * writes it through setEach, and firstRPM converts back for reading. The lists hold plain pointers
 * to settings the script owns, so the script must outlive them.
 */
#include "vuveru/shortcuts.h"

#include <set>

#include "vuveru/car_spec.h"
#include "vuveru/format_number.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

double rpmFactor() {
  const auto& table = unitTable();
  auto it = table.find("rpm");
  return it == table.end() ? 1 : it->second;
}

std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// `seen` ends the walk in a ring of labels that name each other.
void resetLinked(CarSpec& car, const Setting& s, std::set<const Setting*>& seen) {
  if (!seen.insert(&s).second) return;
  // The label has to be found before the erase below, since linkedLabel reads the current text,
  // which may come from that very override.
  if (const Setting* label = linkedLabel(car, s)) resetLinked(car, *label, seen);
  car.Overrides.erase(s.ID);
}

std::vector<const Setting*> shortcutSettings(const Script& sc, bool idle) {
  std::vector<const Setting*> out;
  for (const auto& s : sc.Settings) {
    if (s->isVirtual || (s->kind != KindLiteral && s->kind != KindFormula)) continue;
    // Idle wants the engine's own argument, while a rev limit counts on any kind of node unless it
    // is an input default.
    if (idle ? (s->metaKind == "engine" && s->argName == "idle_screw_rpm")
             : (s->argName == "rev_limit" && s->ID.find(":input:") == std::string::npos))
      out.push_back(s.get());
  }
  return out;
}

Result<std::string> setRPM(const std::vector<const Setting*>& settings, CarSpec& car, double rpm,
                           std::string_view missing, std::string_view asBuilt, std::string_view phrase) {
  // An empty list fails before the car is touched.
  if (settings.empty()) return fail(std::string(missing));
  if (rpm <= 0) {
    for (const Setting* s : settings) resetLinked(car, *s);
    return std::string(asBuilt);
  }
  // 900 RPM is stored as 900 * 0.104719755 = 94.2477795 in SI units.
  setEach(car, settings, setAbs(rpm * rpmFactor()));
  return std::string(phrase) + " " + FormatNumber(rpm, 0) + " RPM.";
}

double firstRPM(const std::vector<const Setting*>& settings, const CarSpec& car) {
  auto [v, known] = firstSI(car, settings);
  return known ? v / rpmFactor() : 0;
}

}  // namespace

const CarSpec& stockSpec() {
  static const CarSpec stock;
  return stock;
}

std::vector<const Setting*> idleGovernorSettings(const Script& sc) { return shortcutSettings(sc, true); }
std::vector<const Setting*> revLimiterSettings(const Script& sc) { return shortcutSettings(sc, false); }

valueFunc setAbs(double x) {
  return [x](bool, double) { return x; };
}

const Setting* linkedLabel(const CarSpec& car, const Setting& s) {
  if (s.kind == KindLiteral || !s.sc) return nullptr;
  auto toks = lex(trimmed(s.Text(car)));
  if (!toks) return nullptr;
  const auto& t = *toks;
  // Follows only two shapes, counting the end token: a lone name, or a name, one token and a
  // number, as in "name * 2". A longer formula links to nothing.
  bool bare = t.size() == 2 && t[0].kind == tokIdent && t[1].kind == tokEnd;
  bool scaled = t.size() == 4 && t[0].kind == tokIdent && t[2].kind == tokNumber && t[3].kind == tokEnd;
  if (!bare && !scaled) return nullptr;
  const std::string scope = s.node.empty() ? "_" : s.node;
  // The setting's own node is searched first, so a label there hides a global one of the same
  // name.
  for (const std::string& id : {scope + ":label:" + t[0].s, "_:label:" + t[0].s})
    if (auto it = s.sc->byID.find(id); it != s.sc->byID.end()) return it->second.get();
  return nullptr;
}

void resetLinked(CarSpec& car, const Setting& s) {
  std::set<const Setting*> seen;
  resetLinked(car, s, seen);
}

void setEach(CarSpec& car, const std::vector<const Setting*>& settings, const valueFunc& f) {
  std::set<std::string> written;
  for (const Setting* s : settings) {
    // Reads the engine file's value, not the car's, so applying a change twice does not add it up.
    auto [v, known] = siValue(stockSpec(), *s);
    setLinked(car, *s, written, f(known, v));
  }
}

Result<std::string> SetIdleRPM(const Script& sc, CarSpec& car, double rpm) {
  return setRPM(idleGovernorSettings(sc), car, rpm, "this engine has no idle governor to set", "Idle as built.",
                "Idle");
}

Result<std::string> SetRevLimit(const Script& sc, CarSpec& car, double rpm) {
  return setRPM(revLimiterSettings(sc), car, rpm, "this engine's rev limiter can't be set", "Rev limiter as built.",
                "Rev limiter");
}

double IdleRPM(const Script& sc, const CarSpec& car) { return firstRPM(idleGovernorSettings(sc), car); }
double RevLimit(const Script& sc, const CarSpec& car) { return firstRPM(revLimiterSettings(sc), car); }

}  // namespace vuveru
