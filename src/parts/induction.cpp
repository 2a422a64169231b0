#include "parts/induction.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>

namespace parts {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

struct screw {
  double litres = 0;
  double drive = 0;
  double eff = 0;
  double ic = 0;
  int64_t lobes = 0;
};

struct cent {
  double mm = 0;
  double boost = 0;
  double eff = 0;
};

// The method a call text is attached with.
std::string_view methodFor(std::string_view callText) {
  if (callText.starts_with("turbocharger")) return "add_turbocharger";
  if (callText.starts_with("nitrous")) return "add_nitrous";
  return "add_supercharger";
}

// The instance a method chain ending at the "." dot is called on: the token of its
// first identifier, or -1 when the chain starts with a plain call and so has none.
int64_t chainHead(const script& sc, int64_t dot) {
  for (int64_t k = dot - 1; k >= 0;) {
    if (sc.tok(k).isIdent()) return k;
    if (!sc.tok(k).isPunct(")")) return -1;
    int64_t depth = 0, m = k;
    for (; m >= 0; m--) {
      if (sc.tok(m).isPunct(")")) depth++;
      else if (sc.tok(m).isPunct("(") && --depth == 0) break;
    }
    if (m < 2 || !sc.tok(m - 1).isIdent() || !sc.tok(m - 2).isPunct(".")) return -1;
    k = m - 3;
  }
  return -1;
}

}  // namespace

double nearest(double x) { return std::round(x); }

std::string commentSafe(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
  return out;
}

Result<std::string> rootsCall(const InductionOptions& o) {
  static const std::map<std::string, double, std::less<>> rootsSizes = {
      {"6-71", 411}, {"8-71", 548}, {"10-71", 685}, {"12-71", 822}, {"14-71", 959}};
  std::string size = o.Size.empty() ? "6-71" : o.Size;
  auto it = rootsSizes.find(size);
  if (it == rootsSizes.end()) return fail(fmt::format("unknown roots blower size {} (6-71 .. 14-71)", quote(size)));
  double cubicInches = it->second;
  double od = o.Overdrive == 0 ? 10 : o.Overdrive;
  bool big = cubicInches >= 822;
  bool bypass = !(o.NoBypass || (big && od >= 15));
  return fmt::format(
      "supercharger(\n"
      "            type: \"roots\",\n"
      "            displacement: {} * units.cubic_inches,\n"
      "            drive_ratio: {},\n"
      "            efficiency: {},\n"
      "            volumetric_efficiency: 0.86,\n"
      "            lobes: 3,\n"
      "            gear_teeth: {},\n"
      "            bypass_valve: {},\n"
      "            draw_through: true,\n"
      "            whine_volume: {})",
      f(cubicInches), f(od / 100 + 1), f(big ? 0.58 : 0.55), big ? 40 : 34, boolText(bypass), f(o.Volume));
}

Result<std::string> screwCall(const InductionOptions& o) {
  static const std::map<std::string, screw, std::less<>> screwSizes = {
      {"2.9L", {2.9, 2.6, 0.7, 0.6, 4}},
      {"4.0L", {4.0, 2.1, 0.7, 0.6, 4}},
      {"4.5L", {4.5, 1.8, 0.7, 0.6, 4}},
      {"promod", {16.4, 1.0, 0.68, 0, 5}},
  };
  std::string size = o.Size.empty() ? "2.9L" : o.Size;
  auto it = screwSizes.find(size);
  if (it == screwSizes.end())
    return fail(fmt::format("unknown twin-screw size {} (2.9L, 4.0L, 4.5L, promod)", quote(size)));
  const screw& s = it->second;
  double ic = (o.Intercooler && s.ic == 0) ? 0.6 : s.ic;
  // The race blower has no bypass valve to fit.
  bool bypass = !(o.NoBypass || size == "promod");
  return fmt::format(
      "supercharger(\n"
      "            type: \"twin_screw\",\n"
      "            displacement: {} * units.L,\n"
      "            drive_ratio: {},\n"
      "            efficiency: {},\n"
      "            volumetric_efficiency: 0.92,\n"
      "            lobes: {},\n"
      "            gear_teeth: 40,\n"
      "            bypass_valve: {},\n"
      "            intercooler_effectiveness: {},\n"
      "            whine_volume: {})",
      f(s.litres), f((o.Overdrive / 100 + 1) * s.drive), f(s.eff), s.lobes, boolText(bypass), f(ic), f(o.Volume));
}

Result<std::string> centrifugalCall(const InductionOptions& o) {
  static const std::map<std::string, cent, std::less<>> centrifugalSizes = {
      {"small", {88, 8, 0.72}}, {"medium", {100, 12, 0.74}}, {"large", {118, 20, 0.75}}, {"race", {135, 30, 0.76}}};
  std::string size = o.Size.empty() ? "medium" : o.Size;
  auto it = centrifugalSizes.find(size);
  if (it == centrifugalSizes.end())
    return fail(fmt::format("unknown centrifugal size {} (small, medium, large, race)", quote(size)));
  const cent& c = it->second;
  double maxBoost = o.Boost == 0 ? c.boost : o.Boost;
  return fmt::format(
      "supercharger(\n"
      "            type: \"centrifugal\",\n"
      "            impeller_diameter: {} * units.mm,\n"
      "            drive_ratio: {},\n"
      "            efficiency: {},\n"
      "            max_boost: {} * units.psi_lbf,\n"
      "            intercooler_effectiveness: {},\n"
      "            whine_volume: {})",
      f(c.mm), f((o.Overdrive / 100 + 1) * 10.5), f(c.eff), f(maxBoost), f(o.Intercooler ? 0.7 : 0), f(o.Volume));
}

std::string turboCall(std::string_view kind, const InductionOptions& o) {
  int count = kind == "twin_turbo" ? 2 : 1;
  double d = o.Inducer != 0 ? o.Inducer : (count == 2 ? 88 : 76);
  double spring = o.Boost == 0 ? 12 : o.Boost;
  double wheel = nearest(1.08 * d);
  double ar = nearest((0.96 + 0.016 * (d - 76)) * 100) / 100;
  // Two turbos share the engine's exhaust, so each gate flows more.
  double gate = count == 2 ? nearest((46 + 0.9 * (d - 76)) * 1.36) : nearest(46 + 0.9 * (d - 76));
  return fmt::format(
      "turbocharger(\n"
      "            count: {},\n"
      "            compressor_inducer: {} * units.mm,\n"
      "            turbine_wheel: {} * units.mm,\n"
      "            turbine_ar: {},\n"
      "            wastegate_spring: {} * units.psi_lbf,\n"
      "            wastegate_diameter: {} * units.mm,\n"
      "            blow_off_valve: {},\n"
      "            intercooler_effectiveness: {},\n"
      "            whistle_volume: {},\n"
      "            bov_volume: {})",
      count, f(d), f(wheel), f(ar), f(spring), f(gate), boolText(!o.NoBlowOff), f(o.Intercooler ? 0.7 : 0),
      f(o.Volume), f(o.Volume));
}

Result<std::string> removeCalls(std::string_view src, const std::vector<std::string>& methods,
                                std::string_view marker) {
  auto sc = parseScript(src);
  if (!sc) return std::unexpected(sc.error());
  std::vector<edit> edits;
  for (int64_t j = 1; j + 2 < sc->count(); j++) {
    if (!sc->tok(j).isPunct(".") || !sc->tok(j - 1).isIdent() || !sc->tok(j + 2).isPunct("(")) continue;
    if (std::find(methods.begin(), methods.end(), sc->tok(j + 1).s) == methods.end()) continue;
    int64_t close = sc->matchParen(j + 2);
    if (close < 0) return fail(fmt::format("{} call not closed at byte {}", sc->tok(j + 1).s, sc->tok(j + 1).start));
    edits.push_back(edit{lineStart(src, sc->tok(j - 1).start), lineEnd(src, sc->tok(close).end), ""});
  }
  size_t calls = edits.size();
  for (size_t at = src.find(marker); !marker.empty() && at != std::string_view::npos;) {
    int64_t a = lineStart(src, int64_t(at)), b = lineEnd(src, int64_t(at));
    bool overlaps = false;
    for (size_t k = 0; k < calls && !overlaps; k++) overlaps = a < edits[k].end && edits[k].start < b;
    if (!overlaps) edits.push_back(edit{a, b, ""});
    if (b >= int64_t(src.size())) break;
    at = src.find(marker, size_t(b));
  }
  return applyEdits(src, std::move(edits));
}

Result<std::string> insertAfterCrankshaft(std::string_view src, std::string_view markerLine,
                                          std::string_view callText) {
  auto sc = parseScript(src);
  if (!sc) return std::unexpected(sc.error());
  std::string_view method = methodFor(callText);
  for (int64_t i = 1; i + 2 < sc->count(); i++) {
    if (!(sc->tok(i).isPunct(".") && sc->tok(i + 1).s == "add_crankshaft" && sc->tok(i + 2).isPunct("("))) continue;
    int64_t close = sc->matchParen(i + 2);
    if (close < 0) return fail(fmt::format("add_crankshaft call not closed at byte {}", sc->tok(i + 1).start));
    // A crankshaft added at the end of a chain goes on the chain's instance, so the
    // block is a call on a plain name that the next run can find and remove.
    int64_t head = chainHead(*sc, i);
    if (head < 0) return fail(fmt::format("no engine found to attach the {} to", method));
    const std::string& receiver = sc->tok(head).s;
    std::string ind = indentOf(src, sc->tok(i - 1).start);
    int64_t at = lineEnd(src, sc->tok(close).end);
    std::string block;
    // A crankshaft call on the last line with no line feed: the block must not share
    // that line, or the next run would remove the crankshaft with the marker.
    if (at > 0 && src[size_t(at - 1)] != '\n') block += '\n';
    block += fmt::format("{}{}{}{}.{}(\n{}        {})\n", ind, markerLine, ind, receiver, method, ind, callText);
    return applyEdits(src, {edit{at, at, std::move(block)}});
  }
  return fail(fmt::format("no add_crankshaft found to attach the {} to", method));
}

Result<std::string> ApplyInduction(std::string_view src, std::string_view kind, InductionOptions opts) {
  if (opts.Volume <= 0) opts.Volume = 1;
  std::string call;
  if (kind == "roots" || kind == "twin_screw" || kind == "centrifugal") {
    auto c = kind == "roots" ? rootsCall(opts) : kind == "twin_screw" ? screwCall(opts) : centrifugalCall(opts);
    if (!c) return std::unexpected(c.error());
    call = std::move(*c);
  } else if (kind == "turbo" || kind == "twin_turbo") {
    call = turboCall(kind, opts);
  } else if (!kind.empty() && kind != "none") {
    return fail(fmt::format("unknown induction {}", quote(kind)));
  }
  auto removed = removeCalls(src, {"add_supercharger", "add_turbocharger"}, inductionMarker);
  if (!removed || call.empty()) return removed;
  // The size of a turbo is not checked against a table, so it may hold anything.
  std::string markerLine = fmt::format("{}{} {}\n", inductionMarker, kind, commentSafe(opts.Size));
  return insertAfterCrankshaft(*removed, markerLine, call);
}

}  // namespace parts
