/*
 * Evaluates an expression text while parsing it, by recursive descent: expr handles sums, term
 * products, unary signs, and primary numbers, names, units and calls. env::eval lexes the text and
 * runs one evaluator over it; a bare name goes back through env::lookup, which finds a label or
 * input and calls eval on its text in turn. Failure travels up as a false flag in the result pair,
 * so callers test second before using first. The nesting count bounds recursion inside one text,
 * and env's depth bounds it from text to text.
 */
#include "vuveru/evaluator.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "vuveru/script.h"
#include "vuveru/units.h"

namespace vuveru {

namespace {

using value = std::pair<double, bool>;
constexpr value none{0, false};

struct evaluator {
  env& e;
  const std::vector<token>& toks;
  size_t pos = 0;
  std::string node;
  int nesting = 0;

  // Past the end both readers give the last token, so looking ahead needs no bounds check. The
  // list must hold at least one token.
  const token& cur() const { return pos < toks.size() ? toks[pos] : toks.back(); }
  const token& peek(size_t k) const { return pos + k < toks.size() ? toks[pos + k] : toks.back(); }

  bool punct(std::string_view s) const { return cur().kind == tokPunct && cur().s == s; }

  // Counts one level for as long as it lives, so early returns also give the level back.
  struct nest {
    evaluator& v;
    explicit nest(evaluator& ev) : v(ev) { v.nesting++; }
    ~nest() { v.nesting--; }
  };

  value expr() {
    nest guard(*this);
    if (nesting > maxNesting) return none;
    value a = term();
    if (!a.second) return none;
    while (punct("+") || punct("-")) {
      bool plus = cur().s == "+";
      pos++;
      value b = term();
      if (!b.second) return none;
      a.first = plus ? a.first + b.first : a.first - b.first;
    }
    return a;
  }

  value term() {
    value a = unary();
    if (!a.second) return none;
    // Works left to right, so 12 / 2 * 3 gives 18. A zero divisor is not caught here: eval refuses
    // a result that ends up infinite or not a number.
    while (punct("*") || punct("/")) {
      bool times = cur().s == "*";
      pos++;
      value b = unary();
      if (!b.second) return none;
      a.first = times ? a.first * b.first : a.first / b.first;
    }
    return a;
  }

  value unary() {
    // Signs recurse without passing through expr, so a long run of them needs its own count.
    nest guard(*this);
    if (nesting > maxNesting) return none;
    if (punct("-")) {
      pos++;
      value v = unary();
      return v.second ? value{-v.first, true} : none;
    }
    if (punct("+")) {
      pos++;
      return unary();
    }
    return primary();
  }

  bool isUnitsInstance(const std::string& name) const {
    if (name == "units") return true;
    if (!e.sc) return false;
    auto it = e.sc->TopInsts.find(name);
    return it != e.sc->TopInsts.end() && it->second == "units";
  }
  bool isConstantsInstance(const std::string& name) const {
    if (name == "constants") return true;
    if (!e.sc) return false;
    auto it = e.sc->TopInsts.find(name);
    return it != e.sc->TopInsts.end() && it->second == "constants";
  }

  value primary() {
    const token& t = cur();
    if (t.kind == tokNumber) {
      double v = 0;
      const char* first = t.s.data();
      const char* last = first + t.s.size();
      auto [p, ec] = std::from_chars(first, last, v, std::chars_format::general);
      if (ec != std::errc() || p != last) return none;
      pos++;
      return {v, true};
    }
    if (t.kind == tokPunct && t.s == "(") {
      pos++;
      value v = expr();
      if (!v.second || !punct(")")) return none;
      pos++;
      return v;
    }
    if (t.kind != tokIdent) return none;
    std::string name = t.s;
    // A name before a bracket is a call and one before a dot a member, so only a bare name reaches
    // lookup.
    if (peek(1).kind == tokPunct && peek(1).s == "(") {
      pos += 2;
      return call(name);
    }
    if (peek(1).kind == tokPunct && peek(1).s == "." && peek(2).kind == tokIdent) {
      std::string member = peek(2).s;
      pos += 3;
      if (isUnitsInstance(name)) {
        const auto& table = unitTable();
        auto it = table.find(member);
        return it == table.end() ? none : value{it->second, true};
      }
      if (isConstantsInstance(name) && member == "pi") return {pi, true};
      return none;
    }
    pos++;
    return e.lookup(name, node);
  }

  // Arguments are read after the "(": named ones and positional ones, a trailing comma allowed.
  value call(const std::string& fn) {
    std::vector<std::pair<std::string, double>> named;
    std::vector<double> positional;
    for (;;) {
      if (punct(")")) {
        pos++;
        break;
      }
      std::string argName;
      if (cur().kind == tokIdent && peek(1).kind == tokPunct && peek(1).s == ":") {
        argName = cur().s;
        pos += 2;
      }
      value v = expr();
      if (!v.second) return none;
      if (argName.empty())
        positional.push_back(v.first);
      else
        named.emplace_back(argName, v.first);
      if (punct(",")) {
        pos++;
        continue;
      }
      if (!punct(")")) return none;
    }
    // A named argument wins over a positional one, and the first of two with the same name wins.
    auto arg = [&](std::string_view n, size_t position) -> value {
      for (auto& [k, v] : named)
        if (k == n) return {v, true};
      if (position < positional.size()) return {positional[position], true};
      return none;
    };
    // The flow functions hand back their argument unconverted: k_carb(650) gives 650.
    if (fn == "k_carb" || fn == "k_28inH2O") return arg("flow", 0);
    if (fn == "circle_area") {
      value r = arg("radius", 0);
      return r.second ? value{pi * r.first * r.first, true} : none;
    }
    // A mass of 0.6 and a length of 0.15 give 0.6 * 0.0225 / 12 = 0.001125.
    if (fn == "rod_moment_of_inertia") {
      value m = arg("mass", 0), l = arg("length", 1);
      return m.second && l.second ? value{m.first * l.first * l.first / 12, true} : none;
    }
    if (fn == "disk_moment_of_inertia") {
      value m = arg("mass", 0), r = arg("radius", 1);
      return m.second && r.second ? value{0.5 * m.first * r.first * r.first, true} : none;
    }
    return none;
  }
};

}  // namespace

std::pair<double, bool> env::eval(std::string_view text, std::string_view node) {
  auto toks = lex(text);
  if (!toks) return none;
  evaluator ev{.e = *this, .toks = *toks, .pos = 0, .node = std::string(node)};
  value v = ev.expr();
  // Tokens left over, as in "2 3", make the whole text fail instead of yielding its first part.
  if (!v.second || ev.cur().kind != tokEnd || !std::isfinite(v.first)) return none;
  return v;
}

std::pair<double, bool> env::lookup(std::string_view name, std::string_view node) {
  // The depth limit also ends labels that refer to each other in a ring.
  if (depth > 20 || !sc) return none;
  static const Overrides noOverrides;
  const Overrides& overrides = ov ? *ov : noOverrides;
  // Tells a missing setting from one that cannot be computed. A found one ends the search even
  // when its value is none, so a node label that fails does not fall through to a global one.
  auto evalSetting = [&](const std::string& id, std::string_view scope) -> std::pair<bool, value> {
    auto it = sc->byID.find(id);
    if (it == sc->byID.end()) return {false, none};
    depth++;
    value v = eval(it->second->fullText(overrides), scope);
    depth--;
    return {true, v};
  };
  std::string scope = node.empty() ? "_" : std::string(node);
  // For node n and name x the order is n:label:x, _:label:x, n:input:x. A global label's text is
  // evaluated with an empty node, so names in it resolve to global labels only.
  if (auto [found, v] = evalSetting(scope + ":label:" + std::string(name), node); found) return v;
  if (!node.empty())
    if (auto [found, v] = evalSetting("_:label:" + std::string(name), ""); found) return v;
  if (!node.empty())
    if (auto [found, v] = evalSetting(std::string(node) + ":input:" + std::string(name), node); found) return v;
  return none;
}

}  // namespace vuveru
