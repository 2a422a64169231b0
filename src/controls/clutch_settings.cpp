/*
 * Holds the clutch settings to their ranges, changes one of them by a step and words the result
 * for speech. Adjust finds the field and its rule by the same setting number, writes the new value
 * back and describes it, while clamp repairs a whole record at once.
 */
#include "controls/clutch_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace controls {

namespace {

double hundredths(double v) { return std::round(v * 100) / 100; }

struct stepRule {
  double step, lo, hi;
};
// Indexed by setting number, so the rows follow the order of ClutchSetting. The bounds repeat
// those in clamp and must change together with them.
constexpr stepRule rules[] = {{0.1, 0.1, 2}, {0.05, 0, 1}, {0.05, 0.3, 0.8}};

double& field(Settings& s, int setting) {
  if (setting == ReleaseTime) return s.ClutchRelease;
  if (setting == BitePause) return s.SlipHold;
  return s.BitePoint;
}

std::string percentWords(double bite) { return fmt::format("{}", int64_t(std::round(bite * 100))); }

}  // namespace

std::string secondsWords(double s) {
  if (s == 1) return "1 second";
  // 0.8 prints as "0.80" and loses its last zero. The decimal point stops the loop, so 0 ends as
  // "0" and not as an empty text.
  std::string t = fmt::format("{:.2f}", hundredths(s));
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t + " seconds";
}

void Settings::clamp() {
  // Zero is tested before the range, which would otherwise turn it into 0.1. A SlipHold of 0 is
  // left alone because it means no pause.
  if (ClutchRelease == 0) ClutchRelease = 0.8;
  if (BitePoint == 0) BitePoint = 0.55;
  // A value that is not a number counts as out of range on the low side.
  auto hold = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  ClutchRelease = hold(ClutchRelease, 0.1, 2);
  SlipHold = hold(SlipHold, 0, 1);
  BitePoint = hold(BitePoint, 0.3, 0.8);
}

std::string Settings::Adjust(int setting, double direction) {
  if (setting < 0 || setting > 2) return "";
  const stepRule& r = rules[setting];
  double s = direction > 0 ? 1 : direction < 0 ? -1 : 0;
  double& a = field(*this, setting);
  // Lands on a multiple of the step: 0.83 raised by 0.1 becomes 0.9, not 0.93. Rounding to
  // hundredths removes the floating-point residue of a product such as 6 * 0.05, so the bound
  // tests below match exactly.
  double v = hundredths(std::round((a + s * r.step) / r.step) * r.step);
  std::string suffix;
  if (v <= r.lo) {
    v = r.lo;
    suffix = ", the lowest";
  } else if (v >= r.hi) {
    v = r.hi;
    suffix = ", the highest";
  }
  a = v;
  switch (setting) {
    case ReleaseTime:
      return "Clutch release " + secondsWords(v) + suffix + ".";
    case BitePause:
      if (v == 0) return "Bite point pause off.";
      return "Bite point pause " + secondsWords(v) + suffix + ".";
    default:
      return "Bite point " + percentWords(v) + " percent of pedal travel" + suffix + ".";
  }
}

std::string Settings::Describe(int setting) const {
  switch (setting) {
    case ReleaseTime:
      return "Clutch release " + secondsWords(ClutchRelease) +
             ". How long letting go of the clutch key takes to let the pedal all the way up.";
    case BitePause:
      if (SlipHold == 0) return "Bite point pause off.";
      return "Bite point pause " + secondsWords(SlipHold) +
             ". The pedal waits this long just past the bite point while the car starts moving.";
    case BitePointSetting:
      return "Bite point " + percentWords(BitePoint) + " percent of pedal travel. Where the clutch starts to grab.";
    default:
      return "";
  }
}

}  // namespace controls
