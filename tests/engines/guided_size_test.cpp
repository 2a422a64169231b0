// The guided builder's Engine size and Compression steps in the library: every car they make
// loads and idles, a stroker crank raises the torque and higher compression raises the power.
#include <gtest/gtest.h>

#include <cstdio>

#include "guided_dyno.h"

namespace engines_test {
namespace {

const char* const kUnderTest[] = {"orvel/454_stock_cam.mr", "builtin/0-drag/starfire350.mr"};

struct Case {
  const char* step;
  const char* option;
};
const Case kCases[] = {
    {"Engine size", "Stock"},         {"Engine size", "Bored 60 over"}, {"Engine size", "Long stroker"},
    {"Engine size", "Big-bore stroker"}, {"Compression", "Low, 8.5 to 1"}, {"Compression", "High, 11 to 1"},
};

TEST(GuidedSizeSteps, EveryCarIdlesAndAStrokerRaisesTheTorque) {
  ASSERT_TRUE(library().ok()) << library().error;
  const std::vector<OptionJob> jobs =
      eachEngineAndCase(std::size(kUnderTest), std::size(kCases), [&](OptionJob& j) {
    const fs::path file = kEngines / kUnderTest[j.engine];
    auto sc = vuveru::ParseScript(readText(file));
    vuveru::CarSpec car = vuveru::NewCar("test", "orvel:test.mr");
    if (!sc || !withOption(**sc, car, kCases[j.c].step, kCases[j.c].option)) {
      j.result.error = "no such option";
      return;
    }
    j.result = pull(file, car, PullPlan{});
  });
  std::printf("%-32s %-12s %-18s %6s %6s %6s %6s %6s\n", "engine", "step", "option", "idle", "hp", "at", "lb-ft",
              "at");
  for (const OptionJob& j : jobs)
    std::printf("%-32s %-12s %-18s %6.0f %6.0f %6.0f %6.0f %6.0f %s\n", kUnderTest[j.engine], kCases[j.c].step,
                kCases[j.c].option, j.result.idle, j.result.peakHp, j.result.peakRpm, j.result.peakLbft,
                j.result.torqueRpm, j.result.error.c_str());
  for (const OptionJob& j : jobs) {
    SCOPED_TRACE(std::string(kUnderTest[j.engine]) + " " + kCases[j.c].option);
    EXPECT_TRUE(j.result.error.empty()) << j.result.error;
    EXPECT_GT(j.result.idle, 400) << "it does not idle";
  }
  for (size_t e = 0; e < std::size(kUnderTest); ++e) {
    SCOPED_TRACE(kUnderTest[e]);
    const Pull& stock = jobs[e * std::size(kCases) + 0].result;
    const Pull& stroker = jobs[e * std::size(kCases) + 2].result;
    const Pull& biggest = jobs[e * std::size(kCases) + 3].result;
    const Pull& low = jobs[e * std::size(kCases) + 4].result;
    const Pull& high = jobs[e * std::size(kCases) + 5].result;
    EXPECT_GT(stroker.peakLbft, stock.peakLbft * 1.04) << "a 12 percent longer stroke barely moves the torque";
    EXPECT_GT(biggest.peakLbft, stroker.peakLbft) << "a bigger bore on the stroker adds nothing";
    EXPECT_GT(high.peakHp, low.peakHp) << "higher compression makes no more power";
  }
}

}  // namespace
}  // namespace engines_test
