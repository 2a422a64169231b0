// Setup advice from the car's newest dyno sheet: shift points, a rear gear and a tire pressure,
// each shown in the Dyno menu and put on the car on Enter.
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

int64_t rounded(double v) { return int64_t(vuveru::roundTo(0, v)); }

// Where each compound grips best, psi.
double bestPressure(const std::string& compound) {
  if (compound == "slick") return 10;
  if (compound == "drag_radial") return 16;
  return 32;
}

// The gear the car finishes in: overdrives below 0.99 are cruising gears, passed over.
double topGearRatio(const std::vector<double>& ratios) {
  if (ratios.empty()) return 1;
  for (size_t g = ratios.size(); g-- > 0;)
    if (ratios[g] >= 0.99) return ratios[g];
  return ratios.front();
}

}  // namespace

std::string App::shiftAdvice() {
  auto c = recCurve();
  if (!c || !spec || !spec->Drivetrain) return "run a dyno pull first";
  auto points = vuveru::ShiftPoints(*c, spec->Drivetrain->Ratios());
  if (points.empty()) return "one gear, no shifts";
  std::string s;
  for (size_t i = 0; i < points.size(); i++)
    s += fmt::format("{}{} to {} at {}", i ? ", " : "", vuveru::GearWords(int64_t(i)), vuveru::GearWords(int64_t(i) + 1),
                     thousandsInt(points[i]));
  return s;
}

gearAim App::gearTarget() {
  auto c = recCurve();
  if (!c || !spec || !spec->Drivetrain) return {};
  const vuveru::DrivetrainSpec& d = *spec->Drivetrain;
  double peakRPM = 0, peakHp = 0;
  for (const vuveru::DynoPoint& p : c->Points)
    if (double hp = p.RPM * p.LbFt / 5252; hp > peakHp) {
      peakHp = hp;
      peakRPM = p.RPM;
    }
  gearAim aim{.from = "your last pass", .trapMph = lastDT.Trap1320};
  if (aim.trapMph < 30) {
    // No pass to time it: the speed a car of this power and weight traps at.
    double massLb = d.Value("car/mass").value_or(0);
    aim.from = "an estimate from the power and weight";
    aim.trapMph = peakHp > 0 && massLb > 0 ? 224 * std::cbrt(peakHp / massLb) : 0;
  }
  aim.gear = vuveru::RearGearFor(peakRPM, c->Points.back().RPM, aim.trapMph, d.Value("tires/diameter").value_or(0),
                                 topGearRatio(d.Ratios()));
  return aim;
}

std::string App::gearAdvice() {
  gearAim aim = gearTarget();
  if (aim.gear == 0) return "run a dyno pull first";
  double now = spec->Drivetrain->RearGear();
  return fmt::format("{:.2f}, for {} miles an hour from {}; now {:.2f}{}", aim.gear, rounded(aim.trapMph), aim.from, now,
                     std::abs(now - aim.gear) < 0.005 ? ", already right" : "");
}

std::string App::tireAdvice() {
  if (!spec || !spec->Drivetrain) return "no tires yet";
  const vuveru::DrivetrainSpec& d = *spec->Drivetrain;
  double best = bestPressure(d.String("tires/compound"));
  auto own = d.Values.find("tires/pressure");
  if (own == d.Values.end() || own->second == 0 || std::abs(own->second - best) <= 0.1)
    return oneDec(best) + " psi, already set";
  return oneDec(best) + " psi; now " + oneDec(own->second);
}

}  // namespace app
