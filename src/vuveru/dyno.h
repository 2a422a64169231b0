#pragma once
// What a dyno sheet's torque curve says about a car's setup: torque between the measured points,
// where to shift, and the rear gear that finishes just past the power peak.
#include <array>
#include <vector>

namespace vuveru {

struct DynoPoint {
  double RPM = 0;
  double LbFt = 0;
};

// Points in increasing RPM.
struct Curve {
  std::vector<DynoPoint> Points;

  // Torque at the RPM, straight between points; 0 off either end of the curve.
  double Torque(double rpm) const;
};

// The rear gears a shop stocks, lowest first.
inline constexpr std::array<double, 16> standardRearGears = {2.73, 3.08, 3.23, 3.42, 3.55, 3.73, 3.90, 4.10,
                                                             4.30, 4.56, 4.88, 5.13, 5.38, 5.57, 5.83, 6.20};

// One upshift RPM per pair of adjacent gears, rounded to 50: the first RPM from the torque peak up
// at which the next gear gives more torque at the wheels, else the curve's top RPM. None for a
// curve of fewer than 3 points or fewer than 2 gears.
std::vector<double> ShiftPoints(const Curve& c, const std::vector<double>& ratios);

// The stocked rear gear nearest the ratio that puts the engine just past its power peak at the
// trap speed in top gear; the lower of two equally near. 0 when an input is 0 or less.
double RearGearFor(double powerPeakRPM, double topRPM, double trapMph, double tireDiameterIn, double topGearRatio);

}  // namespace vuveru
