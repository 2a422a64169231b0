/*
 * Rewrites how exhaust systems name their sound: a plain library sample can be wrapped in a
 * pipe_exhaust_sound call, unwrapped again, or have the call's arguments set. Each operation
 * parses the text afresh, gathers edits and applies them in one pass, returning the text unchanged
 * when there is nothing to edit. Wrapping keeps the old sample as the legacy argument, which is
 * what lets unwrapping restore it. ApplyPipeChoice chains two of these steps, and the second
 * parses the output of the first.
 */
#include "parts/pipes.h"

#include <algorithm>
#include <set>

namespace parts {

namespace {

// The pointer refers into args, so the list has to stay alive and unmodified while the result is
// used.
const arg* findArg(const std::vector<arg>& args, std::string_view name) {
  for (const arg& a : args)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

std::vector<pipeCall> pipeCalls(const script& sc) {
  std::vector<pipeCall> out;
  for (int64_t i = 0; i + 1 < sc.count(); i++) {
    if (!(sc.tok(i).isIdent() && sc.tok(i).s == "pipe_exhaust_sound" && sc.tok(i + 1).s == "(")) continue;
    // The library's own definition of the node is no call.
    if (i > 0 && sc.tok(i - 1).s == "node") continue;
    // An unclosed call is still listed, with close at -1, so callers must check that before making
    // an edit. Calls nested inside another are listed too.
    out.push_back(pipeCall{i, i + 1, sc.matchParen(i + 1)});
  }
  return out;
}

// A pipe call inside another would give overlapping edits, which applyEdits refuses. Sorted by
// start, the outer one comes first: after [10, 50) is kept, [20, 30) is dropped and [50, 60)
// stays.
std::vector<edit> outermost(std::vector<edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const edit& a, const edit& b) { return a.start < b.start; });
  std::vector<edit> kept;
  for (edit& e : edits)
    if (kept.empty() || e.start >= kept.back().end) kept.push_back(std::move(e));
  return kept;
}

Result<std::string> ConvertToPipes(std::string_view src) {
  auto parsed = parseScript(src);
  if (!parsed) return std::unexpected(parsed.error());
  const script& sc = *parsed;
  std::set<std::string> libs;
  for (const decl& d : sc.findDecls({"impulse_response_library"})) libs.insert(d.name);
  if (libs.empty()) return std::string(src);
  std::vector<edit> edits;
  for (const decl& d : sc.findDecls({"exhaust_system"})) {
    for (const arg& a : sc.callArgs(d.open)) {
      // Three tokens are exactly "library.sample". A value already wrapped has more, so converting
      // twice does not wrap twice.
      if (a.name != "impulse_response" || a.tValEnd - a.tValStart != 3) continue;
      const token &lib = sc.tok(a.tValStart), &dot = sc.tok(a.tValStart + 1), &name = sc.tok(a.tValStart + 2);
      if (!lib.isIdent() || !libs.contains(lib.s) || !dot.isPunct(".") || !name.isIdent()) continue;
      edits.push_back(edit{a.valStart, a.valEnd, "pipe_exhaust_sound(legacy: " + std::string(sc.bytes(a.valStart, a.valEnd)) + ")"});
    }
  }
  if (edits.empty()) return std::string(src);
  return applyEdits(src, std::move(edits));
}

Result<std::string> UnwrapPipes(std::string_view src) {
  auto parsed = parseScript(src);
  if (!parsed) return std::unexpected(parsed.error());
  const script& sc = *parsed;
  std::string fallback;
  // A call without a legacy argument has no sample to go back to, so it gets default_0 of the
  // first library declared. With no library either, the call is left as it is.
  if (auto libs = sc.findDecls({"impulse_response_library"}); !libs.empty()) fallback = libs.front().name;
  std::vector<edit> edits;
  for (const pipeCall& p : pipeCalls(sc)) {
    if (p.close < 0) continue;
    std::string replacement;
    const std::vector<arg> args = sc.callArgs(p.open);
    if (const arg* legacy = findArg(args, "legacy")) {
      replacement = std::string(sc.bytes(legacy->valStart, legacy->valEnd));
    } else if (!fallback.empty()) {
      replacement = fallback + ".default_0";
    } else {
      continue;
    }
    edits.push_back(edit{sc.tok(p.name).start, sc.tok(p.close).end, std::move(replacement)});
  }
  edits = outermost(std::move(edits));
  if (edits.empty()) return std::string(src);
  return applyEdits(src, std::move(edits));
}

// Values are pasted in as script source, so a string must arrive already quoted. An argument the
// call has is overwritten in place, and the others are appended at the end.
Result<std::string> SetPipeArgs(std::string_view src, const std::map<std::string, std::string>& values) {
  if (values.empty()) return std::string(src);
  auto parsed = parseScript(src);
  if (!parsed) return std::unexpected(parsed.error());
  const script& sc = *parsed;
  std::vector<edit> edits;
  for (const pipeCall& p : pipeCalls(sc)) {
    if (p.close < 0) continue;  // an unclosed call has nowhere to take arguments
    const std::vector<arg> args = sc.callArgs(p.open);
    std::string added;
    for (const auto& [name, value] : values) {  // the map keeps names in byte order
      if (const arg* a = findArg(args, name)) {
        edits.push_back(edit{a->valStart, a->valEnd, value});
      } else {
        // New arguments are joined into one text because appendArgument picks its leading comma
        // from the call as parsed and knows nothing of other pending insertions.
        if (!added.empty()) added += ", ";
        added += name + ": " + value;
      }
    }
    if (!added.empty()) edits.push_back(appendArgument(sc, p.close, args, std::move(added)));
  }
  if (edits.empty()) return std::string(src);
  return applyEdits(src, std::move(edits));
}

// Saves the present muffler value, or "auto" if there is none, as level_muffler on calls that
// carry a legacy sample. A call that already has level_muffler is skipped, so later muffler
// changes keep the first saved value.
Result<std::string> markLevelMuffler(std::string_view src) {
  auto parsed = parseScript(src);
  if (!parsed) return std::unexpected(parsed.error());
  const script& sc = *parsed;
  std::vector<edit> edits;
  for (const pipeCall& p : pipeCalls(sc)) {
    if (p.close < 0) continue;
    const std::vector<arg> args = sc.callArgs(p.open);
    if (!findArg(args, "legacy") || findArg(args, "level_muffler")) continue;
    std::string level = "\"auto\"";
    if (const arg* m = findArg(args, "muffler")) level = std::string(sc.bytes(m->valStart, m->valEnd));
    edits.push_back(appendArgument(sc, p.close, args, "level_muffler: " + level));
  }
  if (edits.empty()) return std::string(src);
  return applyEdits(src, std::move(edits));
}

// An empty text or a length or amount of zero or less leaves that argument untouched.
Result<std::string> ApplyPipeChoice(std::string_view src, const PipeChoice& c) {
  std::map<std::string, std::string> values;
  std::string text(src);
  if (!c.Header.empty()) values["header"] = quote(c.Header);
  std::string muffler = c.Muffler == "open" ? "none" : c.Muffler == "straight" ? "glasspack" : c.Muffler;
  if (!muffler.empty()) {
    values["muffler"] = quote(muffler);
    // Has to run before SetPipeArgs overwrites the muffler, or the new value would be saved in
    // place of the old one.
    auto marked = markLevelMuffler(text);
    if (!marked) return marked;
    text = std::move(*marked);
  }
  // Any choice other than "h" or "x" is written as "none", whereas an empty one changes nothing.
  if (!c.Crossover.empty()) values["crossover"] = quote(c.Crossover == "h" || c.Crossover == "x" ? c.Crossover : "none");
  if (!c.Outlet.empty()) values["outlet"] = quote(c.Outlet);
  // A length of 24 is written as "24.0 * units.inch", an expression and therefore not quoted.
  if (c.PipeLength > 0) values["pipe_length"] = f(c.PipeLength) + " * units.inch";
  if (c.TailLength > 0) values["tail_length"] = f(c.TailLength) + " * units.inch";
  if (c.Amount > 0) values["pipe_amount"] = f(c.Amount);
  return SetPipeArgs(text, values);
}

}  // namespace parts
