/*
 * Interpolates torque along a measured curve and derives shift speeds and a rear gear from it.
 * ShiftPoints compares wheel torque through Torque, which needs the points in increasing RPM.
 * RearGearFor works alone, from peak figures and tire size.
 */
#include "vuveru/dyno.h"

#include <algorithm>
#include <cmath>

#include "vuveru/format_number.h"

namespace vuveru {

double Curve::Torque(double rpm) const {
  if (Points.empty() || rpm < Points.front().RPM || rpm > Points.back().RPM) return 0;
  auto b = std::lower_bound(Points.begin(), Points.end(), rpm,
                            [](const DynoPoint& p, double r) { return p.RPM < r; });
  // An RPM equal to the first point has no point before it to interpolate from.
  if (b == Points.begin()) return b->LbFt;
  auto a = std::prev(b);
  if (a->RPM == b->RPM) return b->LbFt;
  return a->LbFt + (rpm - a->RPM) * (b->LbFt - a->LbFt) / (b->RPM - a->RPM);
}

std::vector<double> ShiftPoints(const Curve& c, const std::vector<double>& ratios) {
  std::vector<double> out;
  if (c.Points.size() < 3 || ratios.size() < 2) return out;
  double peakRPM = c.Points.front().RPM, peak = c.Points.front().LbFt;
  for (const DynoPoint& p : c.Points)
    if (p.LbFt > peak) {
      peak = p.LbFt;
      peakRPM = p.RPM;
    }
  const double top = c.Points.back().RPM;
  for (size_t g = 0; g + 1 < ratios.size(); g++) {
    const double r1 = ratios[g], r2 = ratios[g + 1];
    double at = top;
    // The shift drops the engine by r2 / r1: 6000 RPM from 2.5 to 1.5 lands on 3600.
    for (double rpm = peakRPM; rpm <= top; rpm += 25)
      if (c.Torque(rpm * r2 / r1) * r2 > c.Torque(rpm) * r1) {
        at = rpm;
        break;
      }
    out.push_back(roundTo(0, at / 50) * 50);
  }
  return out;
}

double RearGearFor(double powerPeakRPM, double topRPM, double trapMph, double tireDiameterIn, double topGearRatio) {
  if (powerPeakRPM <= 0 || trapMph <= 0 || tireDiameterIn <= 0 || topGearRatio <= 0) return 0;
  const double target = std::min(1.07 * powerPeakRPM, 0.97 * topRPM);
  // Peak 5500, top 6500: target 5885. With 28 inch tires, 120 mph and ratio 1, ideal is about
  // 4.09, so 4.10 wins.
  const double ideal = target * tireDiameterIn / (topGearRatio * 336 * trapMph);
  double best = standardRearGears.front();
  for (double g : standardRearGears)
    if (std::abs(g - ideal) < std::abs(best - ideal)) best = g;
  return best;
}

}  // namespace vuveru
