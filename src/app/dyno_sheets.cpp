// The dyno sheets of the current car read back: the newest line by line, and the last two
// compared.
#include <fmt/format.h>

#include <fmt/chrono.h>

#include <cmath>
#include <ctime>

#include "app/app.h"
#include "career/prices.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

// The rounding comes before the cast, which by itself cuts the fraction off: 299.7 has to come out
// as 300, not 299.
int64_t rounded(double v) { return int64_t(vuveru::roundTo(0, v)); }

// The car's sheets, oldest first; only an exact name match is this car.
std::vector<const dynoPeaks*> carSheets(const dynoState& dy, const std::string& car) {
  // The pointers lead into dy.sheets, so they hold only while that list is left as it is. Use them
  // at once and don't keep them.
  std::vector<const dynoPeaks*> out;
  for (const dynoPeaks& s : dy.sheets)
    if (s.car == car) out.push_back(&s);
  return out;
}

// "7:09 PM", in local time.
std::string clockWords(std::chrono::system_clock::time_point when) {
  std::tm tm = fmt::localtime(std::chrono::system_clock::to_time_t(when));
  // Hour 0 becomes 12 AM, hour 12 stays 12 PM and hour 19 becomes 7 PM.
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{}:{:02} {}", hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
}

std::string changeWords(double now, double before) {
  int64_t d = rounded(now - before);
  if (d > 0) return fmt::format("up {}", d);
  if (d < 0) return fmt::format("down {}", -d);
  return "the same";
}

}  // namespace

std::string thousandsInt(double x) {
  // The digit grouping is borrowed from the money words, and the unit at their end is cut off by
  // its length.
  std::string s = career::Dollars(rounded(x));
  return s.substr(0, s.size() - std::string_view(" dollars").size());
}

vuveru::Curve dynoPeaks::curveOf() const {
  vuveru::Curve c;
  for (const auto& [rpm, lbFt] : curve) c.Points.push_back({double(rpm), lbFt});
  return c;
}

menu::Menu App::sheetMenu() {
  auto sheets = carSheets(dy, spec ? spec->Name : "");
  menu::Menu m;
  // This has to come before sheets.back(), which is undefined on an empty list.
  if (sheets.empty()) {
    m.Title = "Dyno sheet";
    m.Items.push_back({.Label = "No pull of this car yet. Run a dyno pull first."});
    return m;
  }
  const dynoPeaks& s = *sheets.back();
  m.Title = "Dyno sheet, " + clockWords(s.when);
  m.Items.push_back({.Label = s.words()});
  const vuveru::Curve c = s.curveOf();
  if (c.Points.empty()) return m;
  // Starts at the first multiple of 500 inside the curve and stops at the last one: a pull from
  // 1,730 to 6,200 RPM gives rows from 2,000 to 6,000. The curve is thus not asked for torque
  // beyond its ends.
  for (double rpm = std::ceil(c.Points.front().RPM / 500) * 500; rpm <= c.Points.back().RPM; rpm += 500) {
    double lbFt = c.Torque(rpm);
    // Horsepower comes from the unrounded torque: 300 pound feet at 4,000 RPM is 1,200,000 / 5252,
    // spoken as 228.
    m.Items.push_back({.Label = fmt::format("{} RPM: {} pound feet, {} horsepower", thousandsInt(rpm), rounded(lbFt),
                                            rounded(lbFt * rpm / 5252))});
  }
  return m;
}

void App::compareSheets() {
  auto sheets = carSheets(dy, spec ? spec->Name : "");
  if (sheets.size() < 2)
    return say("Two pulls of this car are needed to compare. Change a part and run another pull.");
  const dynoPeaks& n = *sheets.back();
  // The size check above keeps this subtraction from wrapping around.
  const dynoPeaks& p = *sheets[sheets.size() - 2];
  // Engine speeds are spoken to the nearest 50: 6,180 / 50 is 123.6, rounds to 124 and is read as
  // 6,200.
  say(fmt::format("Since the pull before: peak power {} horsepower, now {} at {} RPM. Peak torque {} pound feet, now "
                  "{} at {} RPM.",
                  changeWords(n.hp, p.hp), rounded(n.hp), thousandsInt(double(rounded(n.hpRPM / 50) * 50)),
                  changeWords(n.tq, p.tq), rounded(n.tq), thousandsInt(double(rounded(n.tqRPM / 50) * 50))));
}

// No sheet and a curve of fewer than four points give the same empty answer, so a caller can't
// tell them apart.
std::optional<vuveru::Curve> App::recCurve() {
  auto sheets = carSheets(dy, spec ? spec->Name : "");
  if (sheets.empty()) return std::nullopt;
  vuveru::Curve c = sheets.back()->curveOf();
  if (c.Points.size() < 4) return std::nullopt;
  return c;
}

}  // namespace app
