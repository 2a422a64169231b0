/*
 * Turns numbers and script text into words for speech, and unit names back into script text.
 * FormatNumber rounds through roundTo before it prints. speakable works in two passes, first
 * replacing symbols and then looking up whole words as units, so the first pass has to leave unit
 * names standing alone between spaces.
 */
#include "vuveru/format_number.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <sstream>
#include <utility>

#include "vuveru/script.h"
#include "vuveru/units.h"

namespace vuveru {

// With d = 1, 0.25 becomes 2.5, rounds to 3 and returns 0.3.
double roundTo(int64_t d, double x) {
  double p = std::pow(10.0, double(d));
  return std::round(x * p) / p;
}

std::string FormatNumber(double x, int64_t d) {
  if (d < 0) d = 0;
  // Formatting alone would print an exact half such as 0.25 as "0.2", hence the rounding first.
  std::string s = fmt::format("{:.{}f}", roundTo(d, x), d);
  // Zeros are cut only behind a decimal point; otherwise "100" would shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.04 at one decimal prints "-0.0" and is trimmed to "-0", which
  // would be spoken as "minus 0".
  if (s == "-0") s = "0";
  if (!s.empty() && s[0] == '-') s = "minus " + s.substr(1);
  return s;
}

std::string speakable(std::string_view text) {
  static const std::array<std::pair<std::string_view, std::string_view>, 12> pairs = {{
      {"*", " times "},
      {"/", " divided by "},
      {"+", " plus "},
      {" - ", " minus "},
      {"(", " "},
      {")", " "},
      {"\"", ""},
      {"_", " "},
      {"units.", ""},
      {"constants.", ""},
      {",", ", "},
      {":", " "},
  }};
  std::string replaced;
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    // The first pair that matches wins. The minus needs its spaces to match here, so the sign in
    // "-3" survives for the word pass below.
    for (auto& [from, to] : pairs) {
      if (text.substr(i, from.size()) == from) {
        replaced += to;
        i += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) replaced += text[i++];
  }
  const auto& spoken = spokenUnits();
  std::string out;
  std::istringstream words(replaced);
  for (std::string w; words >> w;) {
    if (auto it = spoken.find(w); it != spoken.end())
      w = it->second.plural;
    else if (w.size() > 1 && w[0] == '-')
      w = "minus " + w.substr(1);
    if (w.empty()) continue;
    if (!out.empty()) out += ' ';
    out += w;
  }
  // A plural can be empty or hold spaces of its own: collapse once more.
  std::string collapsed;
  for (char c : out) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += c;
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

std::string unitExpr(const Script& sc, std::string_view unit) {
  if (unit.empty() || unit == "k_carb" || unit == "k_28inH2O" || unit == "percent") return "";
  std::string inst = "units";
  // The first top-level instance of type "units" gives the prefix; without one the name "units" is
  // assumed.
  for (const auto& [name, type] : sc.TopInsts) {
    if (type == "units") {
      inst = name;
      break;
    }
  }
  std::string out;
  char op = '*';
  for (size_t i = 0;;) {
    size_t j = unit.find_first_of("*/", i);
    // "kg/L" gives " * units.kg / units.L": each piece takes the operator that stood before it,
    // and the first takes the multiplication.
    std::string_view piece = unit.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    out += op == '/' ? " / " : " * ";
    out += inst;
    out += '.';
    out += piece;
    if (j == std::string_view::npos) break;
    op = unit[j];
    i = j + 1;
  }
  return out;
}

}  // namespace vuveru
