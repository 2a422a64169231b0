#include "vuveru/dyno.h"

#include <gtest/gtest.h>

#include <vector>

namespace vuveru {
namespace {

Curve curve(std::vector<DynoPoint> pts) { return Curve{std::move(pts)}; }

TEST(DynoCurve, TorqueBetweenAndOffTheEnds) {
  const Curve c = curve({{2000, 300}, {3000, 400}, {3000, 410}, {4000, 350}});
  struct Case {
    double rpm, lbFt;
  };
  for (Case k : std::vector<Case>{
           {2000, 300},    // the first point exactly
           {1999, 0},      // below the curve
           {4001, 0},      // above it
           {4000, 350},    // the last point
           {2500, 350},    // halfway between two points
           {2250, 325},
           {3000, 400},    // the first point at that RPM
           {3500, 380},    // from the second of two points at one RPM
       })
    EXPECT_DOUBLE_EQ(c.Torque(k.rpm), k.lbFt) << k.rpm;
  EXPECT_EQ(Curve{}.Torque(3000), 0);
}

TEST(DynoCurve, ShiftWhereTheNextGearPullsHarder) {
  // A peak at 4,000 and a 2.0 to 1.5 split: the second gear wins at the wheels from 6,468 RPM, so
  // the 25-RPM search stops at 6,475, which rounds up to 6,500.
  const Curve peaked = curve({{2000, 300}, {3000, 350}, {4000, 400}, {5000, 380}, {6000, 320}, {7000, 250}});
  // Falling from its first point: the search starts there, and a close 1.1 to 1.0 split wins from
  // 5,238 RPM.
  std::vector<DynoPoint> falling;
  for (double rpm = 1000; rpm <= 7000; rpm += 1000) falling.push_back({rpm, 1000 - 0.1 * rpm});
  // The next gear lands below the curve until past the top (6,530), so the shift is at the top,
  // rounded to 50.
  const Curve wide = curve({{2000, 300}, {4000, 400}, {6530, 400}});
  struct Case {
    const char* what;
    Curve c;
    std::vector<double> ratios, want;
  };
  for (const Case& k : std::vector<Case>{
           {"peaked", peaked, {2.0, 1.5}, {6500}},
           {"falling", curve(falling), {1.1, 1.0}, {5250}},
           {"never better", wide, {3.0, 1.0}, {6550}},
           {"three gears, the second pair never better", peaked, {2.0, 1.5, 1.5}, {6500, 7000}},
           {"one gear", peaked, {2.0}, {}},
           {"two points", curve({{2000, 300}, {6000, 300}}), {2.0, 1.5}, {}},
       })
    EXPECT_EQ(ShiftPoints(k.c, k.ratios), k.want) << k.what;
}

TEST(DynoCurve, TheNearestStockedRearGear) {
  struct Case {
    const char* what;
    double peak, top, trap, tire, topGear, want;
  };
  for (const Case& k : std::vector<Case>{
           // 6,420 at the finish on 28-inch tires at 120 mph: 4.458 is nearest 4.56.
           {"past the power peak", 6000, 7000, 120, 28, 1.0, 4.56},
           // 0.97 of a 6,200 top is below 1.07 of the peak: 6,014 makes 4.176, nearest 4.10.
           {"short of the top", 6000, 6200, 120, 28, 1.0, 4.10},
           // 4,494 on 32-inch tires at 107 mph is 4.00 exactly; as doubles 4.10 is the nearer.
           {"nearer as computed", 4200, 9000, 107, 32, 1.0, 4.10},
           // 7,115.5 on 36-inch tires, a 1.25 top gear, 107 mph: 5.70 exactly, as far from 5.57 as
           // from 5.83, so the lower.
           {"a true tie takes the lower", 6650, 9000, 107, 36, 1.25, 5.57},
           {"past the deepest", 8000, 9000, 60, 34, 1.0, 6.20},
           {"below the tallest", 4000, 9000, 200, 24, 1.0, 2.73},
           {"no trap speed", 6000, 7000, 0, 28, 1.0, 0},
           {"no power peak", 0, 7000, 120, 28, 1.0, 0},
           {"no tire", 6000, 7000, 120, 0, 1.0, 0},
           {"no top gear", 6000, 7000, 120, 28, -1, 0},
       })
    EXPECT_EQ(RearGearFor(k.peak, k.top, k.trap, k.tire, k.topGear), k.want) << k.what;
}

}  // namespace
}  // namespace vuveru
