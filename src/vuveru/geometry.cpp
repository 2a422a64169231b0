/*
 * Works out displacement, clearance and compression from a script's settings as the car changes
 * them, and words them as a spoken report. The geometry constructor gathers its inputs through
 * group and firstSI, which convert to SI units, so lengths here are metres and volumes cubic
 * metres. report checks ok before it uses any result. setLinked goes the other way and stores an
 * SI value in the car, under the setting or the label behind it.
 */
#include "vuveru/geometry.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "vuveru/car_spec.h"
#include "vuveru/format_number.h"
#include "vuveru/script.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

// A quarter of pi, so that the bore can be squared without halving it first.
constexpr double quarterPi = 0.7853981633974483;

// An unknown unit counts as factor 1, which leaves a value unscaled.
double unitSI(std::string_view name) {
  const auto& table = unitTable();
  auto it = table.find(name);
  return it == table.end() ? 1 : it->second;
}

std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// The whole text must be one finite number: "12mm" and "inf" fail. out may already be changed when
// the result is false.
bool readNumber(const std::string& text, double& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(out);
}

// The label a setting's text names, written as the bare name or as the name divided
// or multiplied by a number; the multiplier turns the setting's value into the label's.
struct labelRef {
  std::string name;
  double multiplier = 1;
};

// The token counts include the end token. "stroke / 2" gives the multiplier 2, so a setting of
// 0.05 means a label of 0.1; "stroke * 0.5" gives the same.
std::optional<labelRef> writableLabelRef(const std::string& text) {
  auto toks = lex(trimmed(text));
  if (!toks) return std::nullopt;
  const auto& t = *toks;
  if (t.size() == 2 && t[0].kind == tokIdent && t[1].kind == tokEnd) return labelRef{t[0].s, 1};
  if (t.size() == 4 && t[0].kind == tokIdent && (t[1].isPunct("/") || t[1].isPunct("*")) && t[2].kind == tokNumber &&
      t[3].kind == tokEnd) {
    double n = 0;
    if (!readNumber(t[2].s, n)) return std::nullopt;
    if (t[1].isPunct("/")) return labelRef{t[0].s, n};
    return labelRef{t[0].s, n == 0 ? 1 : 1 / n};
  }
  return std::nullopt;
}

}  // namespace

// Keeps the script's order, which decides what firstSI picks. The pointers belong to sc and must
// not outlive it. Labels and node inputs are recognised by their ID and left out.
std::vector<const Setting*> group(const Script& sc, std::string_view kind, std::string_view arg) {
  std::vector<const Setting*> out;
  for (const auto& s : sc.Settings) {
    if (s->isVirtual || s->insert || s->metaKind != kind || s->argName != arg) continue;
    if (s->ID.find(":label:") != std::string::npos || s->ID.find(":input:") != std::string::npos) continue;
    if (s->kind != KindLiteral && s->kind != KindFormula) continue;
    out.push_back(s.get());
  }
  return out;
}

// 4 inches with a factor of 0.0254 gives 0.1016. The second member is false when the car's value
// can't be worked out, and the 0 beside it then means nothing.
std::pair<double, bool> siValue(const CarSpec& car, const Setting& s) {
  auto [v, known] = s.Value(car);
  if (!known) return {0, false};
  // A value read through a flow function, or in a unit without a factor, is already
  // the script's own number.
  if (!s.wrapper.empty() || (s.factor == 0 && s.kind != KindLiteral)) return {v, true};
  return {v * s.factor, true};
}

std::pair<double, bool> firstSI(const CarSpec& car, const std::vector<const Setting*>& settings) {
  for (const Setting* s : settings)
    if (auto v = siValue(car, *s); v.second) return v;
  return {0, false};
}

const std::vector<std::pair<std::string_view, double>>& headChambers() {
  static const std::vector<std::pair<std::string_view, double>> heads = {
      {"chevy_bbc_peanut_port_head", 118},
      {"edelbrock_6055_rectangle_port", 118},
      {"generic_small_engine_head", 100},
  };
  return heads;
}

// Tries the sources in order of trust: a chamber_volume in a public engine node, a head known by
// name, a chamber_volume anywhere else, and at last 118 cc. It walks the settings itself instead
// of using group, so labels, inputs and parameters not yet written in the script can count too.
double chamberVolume(const Script& sc, const CarSpec& car) {
  std::set<std::string, std::less<>> engineNodes;
  for (const auto& n : sc.NodeList)
    if (n.Public && n.HasEngine && n.Name != "main") engineNodes.insert(n.Name);
  std::vector<const Setting*> others;
  for (const auto& s : sc.Settings) {
    if (s->isVirtual || s->argName != "chamber_volume") continue;
    if (engineNodes.contains(s->node))
      if (auto [v, known] = siValue(car, *s); known) return v;
    others.push_back(s.get());
  }
  for (const auto& c : sc.Calls)
    for (const auto& [head, cc] : headChambers())
      if (c.Callee == head) return cc * unitSI("cc");
  if (auto [v, known] = firstSI(car, others); known) return v;
  return 118 * unitSI("cc");
}

geometry::geometry(const Script& sc, const CarSpec& car) {
  auto first = [&](std::string_view kind, std::string_view arg) { return firstSI(car, group(sc, kind, arg)); };
  auto [b, hasBore] = first("bank", "bore");
  auto [t, hasThrow] = first("crankshaft", "throw");
  auto [r, hasRod] = first("rod", "length");
  auto [d, hasDeck] = first("bank", "deck_height");
  bore = b;
  crankThrow = t;
  rod = r;
  deck = d;
  ch = first("piston", "compression_height").first;
  pdisp = first("piston", "displacement").first;
  // Only these four are required; a missing compression height, piston displacement or redline
  // counts as 0.
  ok = hasBore && hasThrow && hasRod && hasDeck;
  // Counts the add_cylinder calls written in the script, in whatever node they stand.
  for (const auto& c : sc.Calls)
    if (c.Method && c.Callee == "add_cylinder") cylinders++;
  redline = first("engine", "redline").first;
  chamber = chamberVolume(sc, car);
}

double geometry::area() const { return quarterPi * bore * bore; }

// The gap left above the piston at the top of its travel, times the bore area, plus the chamber
// and minus the piston's own displacement. With deck 0.24, throw 0.05, rod 0.15 and compression
// height 0.04 the gap is zero and only chamber minus displacement remains. A negative result means
// the parts collide.
double geometry::clearance() const { return (deck - crankThrow - rod - ch) * area() + chamber - pdisp; }

double geometry::compression() const {
  double c = clearance();
  // Written as a negation so that NaN is caught too; 0 stands for no usable ratio. A swept volume
  // of 500 cc over 50 cc of clearance gives 11.
  if (!(c > 0)) return 0;
  return (area() * stroke() + c) / c;
}

// Takes x in SI units. A setting that merely names a label passes the value on to it, so
// everything else that uses the label follows: for "stroke / 2" and x = 0.05 the label stroke
// receives 0.1.
void setLinked(CarSpec& car, const Setting& s, std::set<std::string>& written, double x) {
  // The set also ends a ring of labels that name each other.
  if (!written.insert(s.ID).second) return;
  if (s.kind == KindLiteral) {
    double v = s.factor != 0 ? x / s.factor : x;
    s.storeText(car, s.formatPrec(sigDecimals(v), v));
    return;
  }
  if (auto ref = writableLabelRef(s.Text(car)); ref && s.sc) {
    const std::string scope = s.node.empty() ? "_" : s.node;
    // The node's own label comes before the script-wide one under "_", as the nearer name wins.
    for (const std::string& id : {scope + ":label:" + ref->name, "_:label:" + ref->name}) {
      auto it = s.sc->byID.find(id);
      // When neither label can be written, the code below puts a plain number into the setting
      // itself, which cuts its tie to the label.
      if (it == s.sc->byID.end() || it->second->kind == KindReadOnly) continue;
      setLinked(car, *it->second, written, x * ref->multiplier);
      return;
    }
  }
  // Without a factor the text stays as it is, so written can hold the ID of a setting that did not
  // change.
  if (s.factor == 0) return;
  double v = x / s.factor;
  s.storeText(car, s.numberExprPrec(sigDecimals(v), v));
}

// Gives at least six significant digits down to the cap of 15 decimals. The constant turns a
// natural logarithm into a decimal one: 0.00123 has a floor of -3 and gets 8 decimals, while 4
// would get 5 and is raised to 6.
int64_t sigDecimals(double x) {
  if (x == 0) return 6;
  double lg = std::log(std::fabs(x)) * 0.4342944819032518;
  int64_t d = 5 - int64_t(std::floor(lg));
  if (d < 6) d = 6;
  if (d > 15) d = 15;
  return d;
}

std::string warning(const geometry& g) {
  if (!(g.clearance() > 0))
    return "Warning: the piston would hit the head. Lower the stroke, rod length or compression height, or raise the "
           "deck height.";
  // The gap may be negative while the clearance is still positive, because the chamber takes up
  // the piston. The limits are in metres: 6.35 mm out of the block and 12.7 mm below its top.
  double gap = g.deck - g.crankThrow - g.rod - g.ch;
  if (gap < -0.00635) return "Warning: the piston comes far out of the block.";
  if (gap > 0.0127) return "Warning: there is a large gap between the piston and the head, so compression is very low.";
  return {};
}

// Starts with a space so it can follow another sentence, and is empty when a required dimension is
// missing. An impossible compression is left out, and the warning then says why.
std::string report(const Script& sc, const CarSpec& car) {
  geometry g(sc, car);
  if (!g.ok) return {};
  double disp = g.displacement();
  std::string out = fmt::format(" {} cubic inches, {} liters.", FormatNumber(disp / unitSI("cubic_inches"), 0),
                                FormatNumber(disp / unitSI("L"), 1));
  if (double cr = g.compression(); cr > 0) out += fmt::format(" Compression {} to 1.", FormatNumber(cr, 1));
  if (std::string w = warning(g); !w.empty()) out += fmt::format(" {}", w);
  return out;
}

}  // namespace vuveru
