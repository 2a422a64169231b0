/*
 * Builds a car's script by passing the engine text through stages: overrides, fuel, exhaust and
 * pipes, induction, nitrous, a main node, and the drivetrain. Byte offsets fit only the text they
 * were parsed from, so a stage collects its edits against one text and applyEdits writes them in a
 * single pass. applyFuel parses again because the overrides have already moved the text. The first
 * stage that fails ends the run with its error.
 */
#include "vuveru/generate.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "parts/drivetrain_block.h"
#include "parts/exhaust.h"
#include "parts/nitrous.h"
#include "parts/pipes.h"
#include "vuveru/car_spec.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/fuels.h"
#include "vuveru/script.h"

namespace vuveru {

namespace {

// Returns the leading blanks of the line that holds pos. The search starts one byte earlier, so a
// newline at pos itself counts as the end of this line. In "a\n    b" with pos at the b, the line
// starts at byte 2 and four spaces come back.
std::string indentAt(std::string_view text, int64_t pos) {
  size_t from = 0;
  if (pos > 0)
    if (size_t nl = text.rfind('\n', size_t(pos - 1)); nl != std::string_view::npos) from = nl + 1;
  size_t to = from;
  while (to < text.size() && (text[to] == ' ' || text[to] == '\t')) to++;
  return std::string(text.substr(from, to - from));
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The default car a bare engine runs in: a mid-size sedan with a six-speed.
constexpr std::string_view defaultMain =
    "\n\n"
    "// Added by the Tarvex garage so this engine runs on its own.\n"
    "public node main {\n"
    "    set_engine(%s())\n"
    "    set_vehicle(vehicle(\n"
    "        mass: 1614.0,\n"
    "        drag_coefficient: 0.3,\n"
    "        cross_sectional_area: 2.3226,\n"
    "        diff_ratio: 3.42,\n"
    "        tire_radius: 0.4064,\n"
    "        rolling_resistance: 200.0))\n"
    "    set_transmission(\n"
    "        transmission(max_clutch_torque: 813.5)\n"
    "            .add_gear(2.97)\n"
    "            .add_gear(2.07)\n"
    "            .add_gear(1.43)\n"
    "            .add_gear(1.00)\n"
    "            .add_gear(0.71)\n"
    "            .add_gear(0.57))\n"
    "}\n"
    "\n"
    "main()\n";

}  // namespace

std::string applyEdits(std::string_view text, std::vector<edit> edits) {
  // An insertion ends where it starts, so it sorts before a replacement at the same offset: on
  // "abcd", inserting X at 1 and replacing [1, 2) with Y gives "aXYcd".
  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::string out;
  out.reserve(text.size());
  int64_t at = 0;
  for (const edit& e : edits) {
    // With overlapping edits this length would go negative and wrap to a huge one, so callers must
    // rule overlaps out first.
    out.append(text.substr(size_t(at), size_t(e.start - at)));
    out += e.text;
    at = e.end;
  }
  out.append(text.substr(size_t(at)));
  return out;
}

// Works all or nothing: every id that has no setting, or only a virtual one, is collected first,
// so the error names them together and no partly changed text is returned.
Result<std::string> ApplyOverrides(const Script& sc, const Overrides& overrides) {
  std::vector<std::string> mismatched;
  std::vector<edit> edits;
  // Parameters inserted into one call, by offset: the first of a call without arguments
  // stands alone, every other one needs its comma.
  std::map<int64_t, std::vector<std::pair<const Setting*, std::string>>> inserted;
  for (const auto& [id, text] : overrides) {
    auto it = sc.byID.find(id);
    if (it == sc.byID.end() || it->second->isVirtual) {
      mismatched.push_back(id);
      continue;
    }
    const Setting& s = *it->second;
    if (s.insert)
      inserted[s.start].push_back({&s, s.insName + ": " + text});
    else
      edits.push_back({s.start, s.end, text});
  }
  if (!mismatched.empty()) {
    std::sort(mismatched.begin(), mismatched.end());
    return fail("these changes do not match the engine file any more: " + joined(mismatched, ", "));
  }
  // Insertions at one offset are merged into one edit, so the commas come out right. Two
  // parameters for an empty call become "a: 1, b: 2"; in a call that has arguments each one starts
  // with a comma and a new line, indented like the line of the insertion point.
  for (auto& [at, params] : inserted) {
    std::string text;
    bool first = true;
    for (const auto& [s, param] : params) {
      if (s->insFirst && first)
        text += param;
      else if (s->insFirst)
        text += ", " + param;
      else
        text += ",\n" + indentAt(sc.Src, at) + param;
      first = false;
    }
    edits.push_back({at, at, std::move(text)});
  }
  // applyEdits sorts its own copy, but the overlap check below needs this list in order as well.
  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  // Once sorted, comparing neighbours is enough to find an overlap. Edits that merely touch, such
  // as [3, 5) and [5, 8), pass.
  for (size_t i = 1; i < edits.size(); i++)
    if (edits[i].start < edits[i - 1].end) return fail(fmt::format("two changes overlap at byte {}", edits[i].start));
  return applyEdits(sc.Src, std::move(edits));
}

// Expects text that already holds the overrides, so the burn values it carries over are the
// player's changed ones.
Result<std::string> applyFuel(std::string_view text, const CarSpec& car) {
  const fuelNode* fuel = fuelNodeByID(car.Fuel);
  if (!fuel) return fail("unknown fuel " + quote(car.Fuel));
  auto parsed = ParseScript(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Script& sc = **parsed;
  std::vector<edit> edits;
  for (size_t ci = 0; ci < sc.Calls.size(); ci++) {
    const Call& c = sc.Calls[ci];
    // Skips method calls and engine calls outside a node.
    if (c.Method || c.Callee != "engine" || c.Node.empty()) continue;
    const Arg* fuelArg = nullptr;
    for (const Arg& a : c.Args)
      if (a.Name == "fuel") fuelArg = &a;
    std::vector<std::string> kept;
    if (fuelArg) {
      for (const Call& inner : sc.Calls) {
        // Accepts only a call that begins the fuel argument, with its parenthesis right after the
        // first token. Calls nested deeper have another parent, and a fuel given as a plain name
        // keeps no inputs.
        if (inner.Parent != int64_t(ci) || inner.ParentArg != "fuel" || inner.Open != fuelArg->Start + 1) continue;
        // The argument's text is copied as written, so formulas survive. With pump87, a fuel call
        // holding max_turbulence_effect: 2.5 and an argument not in the list becomes
        // gasoline_87(max_turbulence_effect: 2.5).
        for (const Arg& a : inner.Args)
          for (const std::string& name : fuel->inputs)
            if (a.Name == name) kept.push_back(a.Name + ": " + std::string(sc.text(a.Start, a.End)));
      }
    }
    std::string value = fuel->node + "(" + joined(kept, ", ") + ")";
    // An existing fuel argument is replaced whole; otherwise the new one goes after the last
    // argument with a comma, or directly before the closing parenthesis of an empty call.
    if (fuelArg) {
      edits.push_back({sc.byteStart(fuelArg->Start), sc.byteEnd(fuelArg->End), value});
    } else if (!c.Args.empty()) {
      int64_t at = sc.byteEnd(c.Args.back().End);
      edits.push_back({at, at, ",\n        fuel: " + value});
    } else {
      int64_t at = sc.tok(c.Close).start;
      edits.push_back({at, at, "fuel: " + value});
    }
  }
  return applyEdits(sc.Src, std::move(edits));
}

// A script that calls main needs nothing, and one that only defines it gets the call. Otherwise
// the last public node with an engine is wrapped in the default main, and without such a node
// nothing is added.
std::string standaloneSuffix(const Script& sc) {
  if (sc.CallsMain) return {};
  if (sc.Nodes.contains("main")) return "\nmain()\n";
  const NodeDef* last = nullptr;
  for (const NodeDef& n : sc.NodeList)
    if (n.Public && n.HasEngine && n.Name != "main") last = &n;
  if (!last) return {};
  std::string_view form(defaultMain);
  // The form is plain text, not a format string, so its braces need no escaping; the engine's name
  // is spliced in where "%s" stands.
  size_t at = form.find("%s");
  return std::string(form.substr(0, at)) + last->Name + std::string(form.substr(at + 2));
}

// The result indexes the three-element tables in inductionOptions, so it must stay within 0 to 2.
int inductionLevel(std::string_view word) {
  if (word.empty()) return 1;
  if (word == "high") return 2;
  return 0;
}

parts::InductionOptions inductionOptions(const CarSpec& car) {
  parts::InductionOptions o;
  o.Size = car.InductionSize;
  int level = inductionLevel(car.InductionLevel);
  // The columns are levels 0, 1 and 2: a twin screw at "high" gets Overdrive 20, roots without a
  // level word 10. An induction word that matches no branch leaves both fields at their defaults.
  static constexpr double roots[] = {3, 10, 25}, screw[] = {0, 5, 20}, boost[] = {8, 0, 22};
  if (car.Induction == "roots")
    o.Overdrive = roots[level];
  else if (car.Induction == "twin_screw")
    o.Overdrive = screw[level];
  else if (car.Induction == "turbo" || car.Induction == "twin_turbo" || car.Induction == "centrifugal")
    o.Boost = boost[level];
  return o;
}

Result<std::string> GenerateMR(const CarSpec& car, std::string_view engineText) {
  auto parsed = ParseScript(engineText);
  if (!parsed) return std::unexpected(parsed.error());
  // sc refers into parsed, which therefore has to live until the function returns.
  const Script& sc = **parsed;

  // Overrides must come first, because the settings' offsets fit only the untouched engine text.
  auto text = ApplyOverrides(sc, car.Overrides);
  if (!text) return text;
  // Stores a stage's result and tells whether it holds text, so "return text" after a failure
  // hands on that stage's error. The argument is computed before text is overwritten, so a stage
  // can read *text.
  auto step = [&text](Result<std::string> next) {
    text = std::move(next);
    return bool(text);
  };

  if (!car.Fuel.empty() && !step(applyFuel(*text, car))) return text;

  if (!car.PartsExhaust.empty()) {
    std::vector<parts::ExhaustType> types = parts::ExhaustTypes();
    auto type = std::find_if(types.begin(), types.end(),
                             [&](const parts::ExhaustType& t) { return t.Key == car.PartsExhaust; });
    if (type == types.end()) return fail("unknown exhaust " + quote(car.PartsExhaust));
    parts::ExhaustOptions opts;
    if (car.Pipes) {
      opts.Muffler = car.Pipes->Muffler;
      // The exhaust options take an empty string for no crossover, so the car's word "none" is
      // translated here.
      opts.Crossover = car.Pipes->Crossover == "none" ? "" : car.Pipes->Crossover;
    }
    if (!step(parts::ApplyExhaust(*text, *type, opts))) return text;
    if (car.Pipes) {
      // The layout wrote its own header, muffler and crossover sound; only the lengths
      // and the amount are the player's here.
      parts::PipeChoice lengths;
      lengths.PipeLength = car.Pipes->PipeLength;
      lengths.TailLength = car.Pipes->TailLength;
      lengths.Amount = car.Pipes->Amount;
      if (!step(parts::ApplyPipeChoice(*text, lengths))) return text;
    }
  } else if (car.Pipes) {
    if (!step(parts::ApplyPipeChoice(*text, *car.Pipes))) return text;
  }

  // Runs after both branches above, so it also sees the pipes they wrote.
  if (car.ExhaustSound == "recorded" && !step(parts::UnwrapPipes(*text))) return text;
  if (!car.Induction.empty() && !step(parts::ApplyInduction(*text, car.Induction, inductionOptions(car)))) return text;
  if (!car.NitrousKit.empty() && !step(parts::ApplyNitrous(*text, car.NitrousKit, car.NitrousShot))) return text;

  *text += standaloneSuffix(sc);
  // The suffix is already in, so the drivetrain step gets text that includes an added main. sc
  // still describes the engine file, and its offsets need not fit *text any more.
  if (!car.Drivetrain) return text;
  return applyDrivetrain(sc, *text, car);
}

}  // namespace vuveru
