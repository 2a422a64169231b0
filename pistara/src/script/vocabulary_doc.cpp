// The vocabulary section of pistara/README.md, written from the table so the two agree.
#include <fmt/format.h>

#include <cmath>

#include "script/vocabulary.h"

namespace pistara::script {

namespace {

// Decimals shrink as the value grows, so cells stay short: 123.456 becomes 123.5, 2.5 is first
// printed as 2.500 and then trimmed. Below 0.01 six decimals remain, so anything that rounds away
// there prints as a zero.
std::string number(double v) {
  if (v == 0) return "0";
  double a = std::fabs(v);
  int dec = a >= 100 ? 1 : a >= 1 ? 3 : a >= 0.01 ? 4 : 6;
  std::string s = fmt::format("{:.{}f}", v, dec);
  // Trimming is tied to the decimal point, so the zeros of a whole number survive: 450.0 loses its
  // last zero and the point, and stays 450.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string kindText(const ArgSpec& a) {
  switch (a.kind) {
    case ArgKind::Number:
      if (a.unit == "k_carb") return "flow, `k_carb(CFM)`";
      if (a.unit == "k_28inH2O") return "flow, `k_28inH2O(CFM)`";
      if (a.unit == "cfm") return "number, CFM";
      // Cutting after the first space drops the article, so "a length" reads "length". With no
      // space, find gives npos, and npos + 1 wraps to 0, which keeps the whole text.
      if (a.unit.empty()) return a.dim.plain() ? "number" : describeDim(a.dim).substr(describeDim(a.dim).find(' ') + 1);
      return fmt::format("{}, `{}`", describeDim(a.dim).substr(describeDim(a.dim).find(' ') + 1), a.unit);
    case ArgKind::AnyNumber: return "number, any unit";
    case ArgKind::Integer: return "whole number";
    case ArgKind::Flag: return "true/false";
    case ArgKind::Text: return "text";
    case ArgKind::Choice: {
      std::string s = "one of";
      size_t i = 0;
      const std::string& w = a.accepts;
      // Splits on single spaces. The last word has no space after it, so j is set to the end and i
      // then steps past it, ending the loop. A doubled space would give an empty entry.
      while (i < w.size()) {
        size_t j = w.find(' ', i);
        if (j == std::string::npos) j = w.size();
        s += fmt::format(" \"{}\"", w.substr(i, j - i));
        i = j + 1;
      }
      return s;
    }
    case ArgKind::Object: {
      std::string s;
      size_t i = 0;
      const std::string& w = a.accepts;
      while (i < w.size()) {
        size_t j = w.find(' ', i);
        if (j == std::string::npos) j = w.size();
        if (!s.empty()) s += " or ";
        s += fmt::format("`{}`", w.substr(i, j - i));
        i = j + 1;
      }
      return s;
    }
  }
  return "";
}

// The order of the tests decides: refused hides everything else, and a required argument never
// shows a default even if it has one.
std::string defaultText(const ArgSpec& a) {
  if (a.refused) return "refused";
  if (a.required) return "**required**";
  if (!a.hasDefault) return "-";
  switch (a.kind) {
    case ArgKind::Text:
    case ArgKind::Choice: return fmt::format("\"{}\"", a.text);
    case ArgKind::Flag: return a.number != 0 ? "true" : "false";
    case ArgKind::Integer: return number(a.number);
    default: break;
  }
  // Defaults are stored in SI and divided back into the documented unit: 0.0508 with unit inch
  // gives 2, printed as "2 inch".
  double v = a.number / docUnitFactor(a.unit);
  if (a.unit == "k_carb" || a.unit == "k_28inH2O") return fmt::format("{}({})", a.unit, number(v));
  if (a.unit.empty() || a.unit == "cfm") return number(v);
  return fmt::format("{} {}", number(v), a.unit);
}

void table(std::string& out, const std::vector<ArgSpec>& args) {
  if (args.empty()) {
    out += "No arguments.\n\n";
    return;
  }
  out += "| Argument | Kind | Default | Meaning |\n| --- | --- | --- | --- |\n";
  for (const ArgSpec& a : args)
    out += fmt::format("| `{}` | {} | {} | {} |\n", a.name, kindText(a), defaultText(a), a.doc);
  out += "\n";
}

}  // namespace

std::string renderVocabularyMarkdown() {
  std::string out;
  std::string section;
  for (const TypeSpec& t : vocabulary()) {
    // A heading is written whenever the section changes, so types of one section must stand
    // together in the table or the heading repeats.
    if (t.section != section) {
      section = t.section;
      out += fmt::format("### {}\n\n", section);
    }
    const char* what = t.role == TypeRole::Function ? "function" : "type";
    out += fmt::format("#### `{}` ({}{})\n\n", t.name, what, t.kind.empty() ? "" : ", part kind " + t.kind);
    if (!t.presetOf.empty()) {
      out += fmt::format("{} Takes the arguments of `{}`; these defaults differ:\n\n", t.doc, t.presetOf);
      const TypeSpec* base = findType(t.presetOf);
      out += "| Argument | Default |\n| --- | --- |\n";
      for (size_t i = 0; i < t.args.size(); i++) {
        const ArgSpec& a = t.args[i];
        // Arguments are paired by position, so a preset must list its arguments in the base type's
        // order and with no more of them, and presetOf must name a type in the table.
        const ArgSpec& b = base->args[i];
        if (a.hasDefault != b.hasDefault || a.number != b.number || a.text != b.text || a.required != b.required)
          out += fmt::format("| `{}` | {} |\n", a.name, defaultText(a));
      }
      out += "\n";
      continue;
    }
    out += t.doc + "\n\n";
    if (t.role == TypeRole::Units) {
      out += "Members:";
      for (const std::string& u : unitNames()) out += fmt::format(" `{}`", u);
      out += ".\n\n";
      continue;
    }
    if (t.role == TypeRole::Library) {
      out += "Members:";
      for (const std::string& r : recordingNames()) out += fmt::format(" `{}`", r);
      out += ".\n\n";
      continue;
    }
    // Constants and parameter types end with their description; no argument table is written for
    // them.
    if (t.role == TypeRole::Constants) continue;
    if (t.role == TypeRole::Parameters) continue;
    table(out, t.args);
    for (const MethodSpec& m : t.methods) {
      out += fmt::format("Method `.{}(...)`: {}\n\n", m.name, m.doc);
      table(out, m.args);
    }
  }
  return out;
}

}  // namespace pistara::script
