/*
 * Keeps a recorded pass as text and plays it back at any moment. ghostText writes key=value lines
 * followed by comma-separated rows, and parseGhost takes the same form back, telling the two kinds
 * of line apart by the equals sign. The parsed rows are what at() searches and blends between, so
 * it depends on their time order.
 */
#include "racing/ghost.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "racing/number.h"

namespace racing {

namespace {

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// The whole field as a number; 0 when it is not one.
double number(std::string_view s) { return finiteNumber(trim(s)).value_or(0); }

// A length in whole feet; 0, as for a field that is not a number, when no int holds it.
int feet(std::string_view s) {
  const double x = number(s);
  // Tested before the cast because converting a double outside int's range is undefined behaviour.
  if (!(x >= double(INT_MIN) && x <= double(INT_MAX))) return 0;
  return int(x);
}

}  // namespace

ghostRow ghostRun::at(double x) const {
  const ghostRow& first = rows.front();
  const ghostRow& last = rows.back();
  if (x <= first.t) return first;
  if (x >= last.t) return {last.t, last.ft, 0, last.rpm, 0};
  // Finds the first row later than x. The two returns above ensure that it exists and has a row
  // before it. With rows at 1.0 and 1.2 s, x = 1.05 gives f = 0.25, a quarter of the way along.
  auto r1 = std::upper_bound(rows.begin(), rows.end(), x, [](double v, const ghostRow& r) { return v < r.t; });
  const ghostRow& b = *r1;
  const ghostRow& a = *(r1 - 1);
  const double f = (x - a.t) / std::max(1e-6, b.t - a.t);
  auto mix = [f](double p, double q) { return p + (q - p) * f; };
  return {x, mix(a.ft, b.ft), mix(a.mph, b.mph), mix(a.rpm, b.rpm), mix(a.thr, b.thr)};
}

std::string ghostText(const ghostRun& g) {
  std::string s = "# Vantory ghost: the best clean pass for this car at this length.\r\n";
  s += fmt::format("car={}\r\nfeet={}\r\nrt={:.4f}\r\net={:.4f}\r\nmph={:.2f}\r\ndate={}\r\n", g.car, g.feet, g.rtn,
                   g.et, g.mph, g.date);
  s += "# seconds from the green, feet, mph, rpm, throttle\r\n";
  // Values are rounded here, rpm to a whole number, so a run read back need not equal the one
  // saved.
  for (const ghostRow& r : g.rows) s += fmt::format("{:.4f},{:.2f},{:.2f},{:.0f},{:.3f}\r\n", r.t, r.ft, r.mph, r.rpm, r.thr);
  return s;
}

std::expected<ghostRun, std::string> parseGhost(std::string_view text) {
  ghostRun g;
  size_t at = 0;
  while (at <= text.size()) {
    size_t lf = text.find('\n', at);
    // Lines are split at LF alone; trim removes the CR left in front of it.
    std::string_view line = trim(text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at));
    // One past the size ends the loop after a last line that has no LF.
    at = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    if (line.empty() || line.front() == '#') continue;
    if (size_t eq = line.find('='); eq != std::string_view::npos) {
      std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "car") g.car = std::string(value);
      else if (key == "date") g.date = std::string(value);
      else if (key == "feet") g.feet = feet(value);
      else if (key == "rt") g.rtn = number(value);
      else if (key == "et") g.et = number(value);
      else if (key == "mph") g.mph = number(value);
      // Unknown keys are passed over, and a key left out keeps its default.
      continue;
    }
    double f[5];
    int n = 0;
    size_t p = 0;
    while (p <= line.size()) {
      size_t c = line.find(',', p);
      std::string_view field = line.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p);
      // Fields past the fifth are counted but not stored, so a longer row is still accepted while
      // one with fewer than five is dropped. A field that is not a number becomes 0 and its row
      // stays.
      if (n < 5) f[n] = number(field);
      n++;
      if (c == std::string_view::npos) break;
      p = c + 1;
    }
    if (n > 4) g.rows.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  if (g.rows.size() < ghostMinRows || g.et <= 0) return std::unexpected(std::string("not a ghost file"));
  return g;
}

}  // namespace racing
