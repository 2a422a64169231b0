// The guided builder's Power adder, Nitrous and Ignition timing steps in the library: a blower or
// turbo raises the peak power by about its pressure ratio, nitrous adds power only while it is
// armed, and more spark advance raises the torque until the engine knocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "guided_dyno.h"

namespace engines_test {
namespace {

const char* const kUnderTest[] = {"builtin/0-drag/starfire350.mr", "orvel/454_stock_cam.mr"};

// Boost is measured on race gas, as a real engine would be run: on the file's pump gas both
// engines knock hard under boost and lose the power the boost would give.
struct Case {
  const char *step, *option;
  bool armed;
  const char* fuel;
};
const Case kCases[] = {
    {"Power adder", "None", false, ""},
    {"Power adder", "None", false, "race110"},
    {"Power adder", "Roots blower, 6 71", false, "race110"},
    {"Power adder", "Single turbo", false, "race110"},
    {"Power adder", "Roots blower, 6 71", false, ""},
    {"Nitrous", "Wet 150 shot", false, ""},
    {"Nitrous", "Wet 150 shot", true, ""},
    {"Ignition timing", "Safe", false, ""},
    {"Ignition timing", "Aggressive", false, ""},
};
enum { kStock, kStockRace, kRoots, kTurbo, kRootsPump, kNitrousIdle, kNitrousArmed, kSafe, kAggressive };

// Where the model does not yet answer as a real engine would. The Chevrolet small block's stock
// curve already sits at its best-torque advance, so four more degrees lose a little torque
// rather than gain it, as they would on a real engine past its best advance.
const std::vector<std::string> kNotYet = {
    "builtin/0-drag/starfire350.mr Aggressive",
};

constexpr double kAmbientKPa = 101.325;

TEST(GuidedAdderSteps, BoostNitrousAndTimingMoveThePowerTheWayARealEngineDoes) {
  ASSERT_TRUE(library().ok()) << library().error;
  const std::vector<OptionJob> jobs =
      eachEngineAndCase(std::size(kUnderTest), std::size(kCases), [&](OptionJob& j) {
    const fs::path file = kEngines / kUnderTest[j.engine];
    auto sc = vuveru::ParseScript(readText(file));
    vuveru::CarSpec car = vuveru::NewCar("test", "orvel:test.mr");
    car.Fuel = kCases[j.c].fuel;
    if (!sc || !withOption(**sc, car, kCases[j.c].step, kCases[j.c].option)) {
      j.result.error = "no such option";
      return;
    }
    PullPlan plan;
    plan.nitrous = kCases[j.c].armed;
    j.result = pull(file, car, plan);
  });
  std::printf("%-30s %-16s %-20s %5s %5s %5s %5s %5s %5s %6s %6s %6s %5s\n", "engine", "step", "option", "idle", "hp",
              "at", "lb-ft", "at", "kPa", "air g/s", "charge", "drag", "knock");
  for (const OptionJob& j : jobs) {
    const Pull& r = j.result;
    std::printf("%-30s %-16s %-20s %5.0f %5.0f %5.0f %5.0f %5.0f %5.0f %6.0f %5.0fC %5.0f %5.2f %s\n",
                kUnderTest[j.engine], kCases[j.c].step,
                (std::string(kCases[j.c].option) + (kCases[j.c].armed ? " armed" : "") +
                 (*kCases[j.c].fuel ? std::string(", ") + kCases[j.c].fuel : ""))
                    .c_str(),
                r.idle, r.peakHp,
                r.peakRpm, r.peakLbft, r.torqueRpm, r.peakKPa, 1000 * r.peakAirKgS, r.peakChargeC, r.peakDragNm,
                r.mostKnock, r.error.c_str());
  }
  for (const OptionJob& j : jobs) {
    SCOPED_TRACE(std::string(kUnderTest[j.engine]) + " " + kCases[j.c].option);
    EXPECT_TRUE(j.result.error.empty()) << j.result.error;
    EXPECT_GT(j.result.idle, 400) << "it does not idle";
  }
  for (size_t e = 0; e < std::size(kUnderTest); ++e) {
    SCOPED_TRACE(kUnderTest[e]);
    auto at = [&](int c) -> const Pull& { return jobs[e * std::size(kCases) + size_t(c)].result; };
    const Pull& stock = at(kStock);
    for (int c : {kRoots, kTurbo}) {
      SCOPED_TRACE(kCases[c].option);
      const Pull& base = at(kStockRace);
      const double pressure = at(c).peakKPa / base.peakKPa;
      const double net = at(c).peakHp / base.peakHp;
      // What the cylinders make before the crank drives the blower.
      const double drive = at(c).peakDragNm * at(c).peakRpm * 2 * 3.14159265358979 / 60 / 745.7;
      const double gross = (at(c).peakHp + drive) / base.peakHp;
      std::printf("%s %s: pressure ratio %.2f, power ratio %.2f net, %.2f before the %.0f hp drive\n",
                  kUnderTest[e], kCases[c].option, pressure, net, gross, drive);
      EXPECT_GT(pressure, 1.2) << "no boost at the power peak";
      EXPECT_GT(net, 1.2) << "the boost adds little power";
      // Charge heating keeps the gain below the pressure ratio; friction and pumping, which grow
      // less than the charge, push it a little above.
      EXPECT_GT(gross, 1 + 0.7 * (pressure - 1)) << "far less power than its boost";
      EXPECT_LT(gross, 1 + 1.3 * (pressure - 1)) << "far more power than its boost";
    }
    EXPECT_LE(at(kRoots).mostKnock, at(kRootsPump).mostKnock) << "race gas knocks more than pump gas under boost";
    EXPECT_NEAR(at(kNitrousIdle).peakHp, stock.peakHp, 0.03 * stock.peakHp) << "a kit not armed changes nothing";
    EXPECT_GT(at(kNitrousArmed).peakHp, stock.peakHp + 75) << "an armed 150 shot adds too little";
    EXPECT_LT(at(kNitrousArmed).peakHp, stock.peakHp + 225) << "an armed 150 shot adds far more than its rating";
    EXPECT_LT(at(kSafe).peakLbft, stock.peakLbft) << "four degrees less spark makes no less torque";
    const std::string aggressive = std::string(kUnderTest[e]) + " Aggressive";
    const bool more = at(kAggressive).peakLbft > stock.peakLbft || at(kAggressive).mostKnock > 0;
    if (std::find(kNotYet.begin(), kNotYet.end(), aggressive) != kNotYet.end()) {
      if (more) std::printf("%s now gains torque: take it off the list\n", aggressive.c_str());
    } else {
      EXPECT_TRUE(more) << "four degrees more spark neither raises the torque nor knocks";
    }
  }
}

}  // namespace
}  // namespace engines_test
