#pragma once
// The computer racers who race in the other lane, and their three skill levels.
#include <array>
#include <string_view>

namespace racing {

struct racer {
  std::string_view name;
  std::string_view engine;  // the engine script's file name, matched against the end of engine identifiers
  std::string_view carClass;
  double qtr = 0;  // quarter-mile ET, the starting estimate
};

inline constexpr std::array<racer, 12> racers = {{
    {"Rava Vovizud", "starfire350.mr", "street pickup, stock 350 small block", 16.0},
    {"Tammy Rourke", "frontier289_hipo.mr", "pony car, high-performance 289, 4-speed", 13.4},
    {"Ray Dunbar", "bb454_built.mr", "muscle car, built 454 big block", 13.2},
    {"Marcus Bell", "genfour62.mr", "sports coupe, LS3-style 6.2, 6-speed", 12.5},
    {"Danny Vega", "starfire383_stroker.mr", "muscle car, 383 stroker small block", 12.3},
    {"Lonnie Pratt", "bb598_twin_turbo.mr", "heavy street car, twin-turbo 598 on methanol", 9.2},
    {"Jolene Carver", "bb540_bracket.mr", "bracket dragster, 540 big block", 8.45},
    {"Wes Holloway", "bb500_prostock.mr", "Pro Stock, 500 inch", 7.25},
    {"Mike Tolliver", "bb820_mountain.mr", "mountain motor Pro Stock, 820 inch", 6.6},
    {"Carla Ruiz", "bb959_promod_nitrous.mr", "Pro Mod, nitrous big block", 6.35},
    {"Dewayne Sutter", "dome526_screw_zoomies.mr", "Pro Mod, screw-blown hemi with zoomies", 6.22},
    {"Ronnie Jessup", "dome572_twin_turbo.mr", "Pro Mod, twin-turbo hemi", 6.1},
}};

// What a driver of a skill level does at the tree and when the tyres spin.
struct skillTraits {
  std::string_view name;
  double rtMean = 0, rtSD = 0;  // reaction time, seconds
  double lift = 0;              // throttle while lifting for wheelspin
  double liftFor = 0;           // seconds of a lift
  double stayIn = 0;            // chance of staying on the throttle when the tyres spin
  double shiftTime = 0;         // seconds of a manual shift
  double dialPad = 0;           // seconds added to the expected ET for a bracket dial-in
};

inline constexpr std::array<skillTraits, 3> skills = {{
    {"rookie", 0.2, 0.08, 0, 0.8, 0.5, 0.45, 0.05},
    {"club racer", 0.09, 0.045, 0.35, 0.45, 0.15, 0.28, 0.02},
    {"pro", 0.04, 0.02, 0.6, 0.22, 0, 0.16, 0.01},
}};

// The ET of a quarter-mile time scaled to the race length (0 quarter, 1 1000 ft, 2 eighth).
inline constexpr std::array<double, 3> etScale = {1, 0.845, 0.645};

}  // namespace racing
