/*
 * Sorts a range of script tokens into an on/off word, a recording, a number with an optional unit,
 * or a formula; a default exprClass means none of these. classifyTokens tries them in that order,
 * and simpleNumberTokens also reports where the number lies and what its unit is. Ranges are token
 * indices with the end excluded. classify, simpleNumber and formulaClass apply them to the
 * script's own tokens, while isSimpleNumber lexes a text of its own and uses the script only for
 * names.
 */
#include "vuveru/expression_classes.h"

#include <algorithm>

#include "vuveru/units.h"

namespace vuveru {

namespace {

// An index outside the list, negative ones too, gives the last token, so neighbours can be read
// without a check. The list must not be empty.
const token& at(const std::vector<token>& toks, int64_t i) {
  return (i >= 0 && i < int64_t(toks.size())) ? toks[i] : toks.back();
}

bool isFlowFunction(const token& t) { return t.kind == tokIdent && (t.s == "k_carb" || t.s == "k_28inH2O"); }

bool isUnitsInstance(const Script& names, const token& t) {
  if (t.kind != tokIdent) return false;
  if (t.s == "units") return true;
  auto it = names.TopInsts.find(t.s);
  return it != names.TopInsts.end() && it->second == "units";
}

bool isLabelName(const Script& names, std::string_view name) {
  return std::any_of(names.Labels.begin(), names.Labels.end(), [&](const Label& l) { return l.Name == name; });
}

// Matches the inputs of all the nodes, not just those of the node that holds the expression.
bool isInputName(const Script& names, std::string_view name) {
  for (const auto& n : names.NodeList)
    if (std::find(n.Inputs.begin(), n.Inputs.end(), name) != n.Inputs.end()) return true;
  return false;
}

// Refuses a text token or a call to a function outside formulaFuncs. Other names pass unchecked,
// so a formula may still fail to evaluate.
exprClass formulaTokens(const std::vector<token>& toks, int64_t start, int64_t end) {
  exprClass out;
  for (int64_t i = start; i < end; i++) {
    const token& t = at(toks, i);
    if (t.kind == tokText) return out;
    if (t.kind == tokIdent && i + 1 < end && at(toks, i + 1).isPunct("(")) {
      const auto& allowed = formulaFuncs();
      if (std::find(allowed.begin(), allowed.end(), t.s) == allowed.end()) return out;
    }
  }
  out.cls = exprFormula;
  return out;
}

}  // namespace

// Keep in step with evaluator::call: a name added here alone would be classed as a formula that
// cannot be computed.
const std::vector<std::string_view>& formulaFuncs() {
  static const std::vector<std::string_view> names = {"k_carb", "k_28inH2O", "circle_area", "disk_moment_of_inertia",
                                                      "rod_moment_of_inertia"};
  return names;
}

// The index open must be that of the bracket itself. In k_carb(1) * (2) the result is the first
// closing bracket; -1 means none closes it before end.
int64_t closingParen(const std::vector<token>& toks, int64_t open, int64_t end) {
  int64_t level = 0;
  for (int64_t i = open; i < end; i++) {
    const token& t = at(toks, i);
    if (t.isPunct("(")) level++;
    if (t.isPunct(")") && --level == 0) return i;
  }
  return -1;
}

// Accepts one number, units multiplied or divided onto it, and node inputs that multiply it. In -5
// * units.a / units.b the sign is token 0, so numStart is 0, numEnd is 2 and the unit is "a/b".
exprClass simpleNumberTokens(const Script& names, const std::vector<token>& toks, int64_t start, int64_t end) {
  const exprClass refused;
  int64_t number = -1;
  exprClass out;
  char pending = '*';  // the operator before the next operand; 0 when none
  const auto& units = unitTable();
  for (int64_t i = start; i < end; i++) {
    const token& t = at(toks, i);
    if (t.kind == tokNumber) {
      if (number >= 0 || pending == '/') return refused;  // nothing may be divided by the number
      number = i;
      out.numStart = (i > start && at(toks, i - 1).isPunct("-")) ? i - 1 : i;
      // 12 is whole; 12.0 and 1e3 are not.
      out.whole = t.s.find_first_of(".eE") == std::string::npos;
      pending = 0;
      continue;
    }
    if (t.isPunct("-")) {
      // Only a sign written directly on the number.
      bool signsNumber = i + 1 < end && at(toks, i + 1).kind == tokNumber;
      // The sign must stand at the start or just after an opening bracket, so a subtraction such
      // as 5 - 3 is refused.
      if (!signsNumber || !(i == start || at(toks, i - 1).isPunct("("))) return refused;
      continue;
    }
    if (t.isPunct("(") || t.isPunct(")")) continue;
    if (t.isPunct("*") || t.isPunct("/")) {
      pending = t.s[0];
      continue;
    }
    if (isUnitsInstance(names, t)) {
      if (i + 2 >= end || !at(toks, i + 1).isPunct(".")) return refused;
      const token& name = at(toks, i + 2);
      if (name.kind != tokIdent || !units.contains(name.s)) return refused;
      if (out.unit.empty()) {
        if (pending == '/') return refused;
        out.unit = name.s;
      } else {
        out.unit += pending == '/' ? '/' : '*';
        out.unit += name.s;
      }
      pending = 0;
      i += 2;
      continue;
    }
    if (t.kind == tokIdent && number >= 0 && pending == '*') {
      // A node input that scales the number stays in the text; a label does not.
      if (isLabelName(names, t.s)) return refused;
      if (!isInputName(names, t.s)) return refused;
      if (i + 1 < end && (at(toks, i + 1).isPunct(".") || at(toks, i + 1).isPunct("("))) return refused;
      pending = 0;
      continue;
    }
    return refused;
  }
  if (number < 0) return refused;
  out.cls = exprNumber;
  out.numEnd = number + 1;
  return out;
}

exprClass classifyTokens(const Script& names, const std::vector<token>& toks, int64_t start, int64_t end) {
  if (start >= end) return {};
  if (end - start == 1) {
    const token& t = at(toks, start);
    if (t.kind == tokText) return {};
    if (t.kind == tokIdent && (t.s == "true" || t.s == "false")) {
      exprClass out;
      out.cls = exprOnOff;
      return out;
    }
  }
  if (end - start == 3 && at(toks, start).kind == tokIdent && names.IRLibs.contains(at(toks, start).s) &&
      at(toks, start + 1).is(".")) {
    exprClass out;
    out.cls = exprRecording;
    return out;
  }
  int64_t from = start, to = end;
  std::string wrapper;
  // Looks inside a flow function only when it spans the whole range: the last bracket must close
  // the first, which k_carb(1) * (2) fails.
  if (isFlowFunction(at(toks, start)) && end - start >= 4 && at(toks, start + 1).is("(") && at(toks, end - 1).is(")") &&
      closingParen(toks, start + 1, end) == end - 1) {
    from = start + 2;
    to = end - 1;
    wrapper = at(toks, start).s;
  }
  exprClass num = simpleNumberTokens(names, toks, from, to);
  if (num.cls == exprNumber) {
    if (wrapper.empty()) return num;
    // The wrapper takes the unit's place: k_carb(650) is 650 with unit k_carb. With a unit inside
    // as well, the expression goes on to the formula check.
    if (num.unit.empty()) {
      num.unit = wrapper;
      num.wrapper = wrapper;
      return num;
    }
  }
  return formulaTokens(toks, start, end);
}

exprClass classify(const Script& sc, int64_t start, int64_t end) { return classifyTokens(sc, sc.toks, start, end); }

exprClass simpleNumber(const Script& sc, int64_t start, int64_t end) {
  return simpleNumberTokens(sc, sc.toks, start, end);
}

exprClass formulaClass(const Script& sc, int64_t start, int64_t end) { return formulaTokens(sc.toks, start, end); }

bool isSimpleNumber(const Script& sc, std::string_view text) {
  auto toks = lex(text);
  if (!toks) return false;
  int64_t n = int64_t(toks->size()) - 1;  // tokens before the end token
  // An empty text has only the end token and is refused. k_carb(650) has four tokens before it, so
  // the range below becomes 2 to 3, just the number.
  if (n <= 0) return false;
  int64_t from = 0, to = n;
  const auto& t = *toks;
  if (isFlowFunction(t[0]) && n >= 4 && t[1].is("(") && t[n - 1].is(")")) {
    from = 2;
    to = n - 1;
  }
  return simpleNumberTokens(sc, t, from, to).cls == exprNumber;
}

}  // namespace vuveru
