// The guided builder's Fuel, Intake and Heads steps in the library: every car they make loads and
// idles, and a bigger carburetor or better heads raise the power at the top of the rev range.
#include <gtest/gtest.h>

#include <cstdio>

#include "guided_dyno.h"

namespace engines_test {
namespace {

const char* const kUnderTest[] = {"orvel/454_stock_cam.mr", "builtin/0-drag/starfire350.mr"};

struct Case {
  const char *step, *option;
};
const Case kCases[] = {
    {"Intake", "Stock"}, {"Intake", "Dual four-barrel carburetors"}, {"Intake", "Race intake"},
    {"Heads", ""}, {"Fuel", "E85"},
};

// The power at the highest point of the pull.
double topPower(const Pull& p) { return p.points.empty() ? 0 : hpAt(p.points.back()); }

TEST(GuidedIntakeSteps, MoreAirRaisesTheTopEndPower) {
  ASSERT_TRUE(library().ok()) << library().error;
  const std::vector<OptionJob> jobs =
      eachEngineAndCase(std::size(kUnderTest), std::size(kCases), [&](OptionJob& j) {
    const fs::path file = kEngines / kUnderTest[j.engine];
    auto sc = vuveru::ParseScript(readText(file));
    vuveru::CarSpec car = vuveru::NewCar("test", "orvel:test.mr");
    // The small block's throttle body makes its middle option "Big throttle body".
    std::string option = kCases[j.c].option;
    if (sc && option == "Dual four-barrel carburetors" && !withOption(**sc, car, "Intake", option))
      option = "Big throttle body";
    // The best heads the engine offers: its last option, ported or a library part.
    if (sc && option.empty())
      for (const auto& st : vuveru::buildGuide(**sc))
        if (st->Name == "Heads") option = st->Options.back().Name;
    if (!sc || !withOption(**sc, car, kCases[j.c].step, option)) {
      j.result.error = option.empty() ? "no heads to change" : "no such option";
      return;
    }
    j.result = pull(file, car, PullPlan{});
  });
  std::printf("%-32s %-8s %-30s %5s %6s %6s %6s %6s %8s\n", "engine", "step", "option", "idle", "hp", "at", "lb-ft",
              "at", "top hp");
  for (const OptionJob& j : jobs)
    std::printf("%-32s %-8s %-30s %5.0f %6.0f %6.0f %6.0f %6.0f %8.0f %s\n", kUnderTest[j.engine], kCases[j.c].step,
                *kCases[j.c].option ? kCases[j.c].option : "the best", j.result.idle, j.result.peakHp, j.result.peakRpm, j.result.peakLbft,
                j.result.torqueRpm, topPower(j.result), j.result.error.c_str());
  for (const OptionJob& j : jobs) {
    SCOPED_TRACE(std::string(kUnderTest[j.engine]) + " " + kCases[j.c].option);
    if (j.result.error == "no heads to change") continue;
    EXPECT_TRUE(j.result.error.empty()) << j.result.error;
    EXPECT_GT(j.result.idle, 400) << "it does not idle";
  }
  for (size_t e = 0; e < std::size(kUnderTest); ++e) {
    SCOPED_TRACE(kUnderTest[e]);
    auto at = [&](size_t c) -> const Pull& { return jobs[e * std::size(kCases) + c].result; };
    EXPECT_GT(topPower(at(1)), topPower(at(0))) << "a bigger carburetor adds no top-end power";
    EXPECT_GT(topPower(at(2)), topPower(at(1)) * 1.03) << "the race intake adds little over the bigger one";
    if (at(3).error.empty()) {
      EXPECT_GT(topPower(at(3)), topPower(at(0)) * 1.03) << "better heads add little top-end power";
    }
  }
}

}  // namespace
}  // namespace engines_test
