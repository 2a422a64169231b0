// Every option of every guided step after the cam, on a big block and a small block: the car it
// makes generates a script that the library loads, that starts and that idles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "guided_dyno.h"

namespace engines_test {
namespace {

const char* const kUnderTest[] = {"orvel/454_stock_cam.mr", "builtin/0-drag/starfire350.mr"};

// Options whose car the model does not yet idle; each is printed when it starts idling.
const std::vector<std::string> kNotYet = {};

struct Outcome {
  std::string error;
  double idle = 0;
};

Outcome idleOf(const fs::path& file, const vuveru::CarSpec& car) {
  Outcome out;
  out.error = onStand(file, car, [&](Stand& s) { out.idle = s.idle(3, 1).mean; });
  return out;
}

TEST(GuidedSteps, EveryOptionsCarLoadsStartsAndIdles) {
  ASSERT_TRUE(library().ok()) << library().error;
  struct Job {
    size_t engine;
    std::string step, option;
    vuveru::CarSpec car;
    Outcome result;
  };
  std::vector<Job> jobs;
  for (size_t e = 0; e < std::size(kUnderTest); ++e) {
    auto sc = vuveru::ParseScript(readText(kEngines / kUnderTest[e]));
    ASSERT_TRUE(sc) << kUnderTest[e];
    for (const auto& st : vuveru::buildGuide(**sc)) {
      // The cam levels have their own test, with the levels the model does not yet idle.
      if (st->Name == "Cam") continue;
      for (const auto& o : st->Options) {
        vuveru::CarSpec car = vuveru::NewCar("test", "orvel:test.mr");
        o.apply(car);
        jobs.push_back({e, st->Name, o.Name, std::move(car), {}});
      }
    }
  }
  parallel(jobs.size(), [&](size_t i) { jobs[i].result = idleOf(kEngines / kUnderTest[jobs[i].engine], jobs[i].car); });
  for (const Job& j : jobs) {
    const std::string what = std::string(kUnderTest[j.engine]) + " " + j.step + ": " + j.option;
    SCOPED_TRACE(what);
    const bool ok = j.result.error.empty() && j.result.idle > 400;
    if (!ok || std::find(kNotYet.begin(), kNotYet.end(), what) != kNotYet.end())
      std::printf("%-60s idle %5.0f %s\n", what.c_str(), j.result.idle, j.result.error.c_str());
    if (std::find(kNotYet.begin(), kNotYet.end(), what) != kNotYet.end()) {
      if (ok) std::printf("%s now idles: take it off the list\n", what.c_str());
      continue;
    }
    EXPECT_TRUE(j.result.error.empty()) << j.result.error;
    EXPECT_GT(j.result.idle, 400) << "it does not idle";
  }
  std::printf("%zu cars from every option of every step\n", jobs.size());
}

}  // namespace
}  // namespace engines_test
