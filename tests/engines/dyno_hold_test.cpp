// The dyno's hold at full throttle through the library's C exports: asked for a speed straight
// from idle, it must settle there and read the power it reads when the engine is brought up
// to it through a lower hold, as a player's sheet is made either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_files.h"

namespace {

using namespace engines_test;

struct Hold {
  const char* file;
  double rpm;
  // What the run measured.
  std::string error = {};
  double fromIdleNm = 0, steppedNm = 0;
  double worstOffRpm = 0;  // furthest from the target after two seconds, from idle
};

// Started and idled, then held at full throttle: `via` first for a while when above 0.
// Gives the mean absorber torque over the last second and the furthest the speed strayed in it.
std::string hold(const fs::path& file, double target, double via, double& torqueNm, double& worstOff) {
  Stand s(library(), file, kProgram);
  if (!s.h) return "load: " + s.error.substr(0, s.error.find('\n'));
  if (!s.start()) return "does not start";
  s.idle(3, 1);
  if (via > 0) {
    s.m.pz_set_dyno(s.h, 1, 1, via);
    s.m.pz_set_throttle(s.h, 1);
    s.run(1.5);
  }
  s.m.pz_set_dyno(s.h, 1, 1, target);
  s.m.pz_set_throttle(s.h, 1);
  s.run(2.0);
  torqueNm = worstOff = 0;
  const int n = 60;
  for (int i = 0; i < n; ++i) {
    s.tick();
    auto r = s.readings();
    torqueNm += r[3] / n;
    worstOff = std::max(worstOff, std::abs(r[0] - target));
  }
  return "";
}

TEST(DynoHold, SettlesFromIdleAndReadsAsWhenReachedThroughALowerHold) {
  ASSERT_TRUE(library().ok()) << library().error;
  // A blown big-inch engine 1,000 RPM under its limiter on a light crank, a stock small
  // block, a light high-revving four.
  std::vector<Hold> holds = {{"0-drag/dome526_screw_zoomies.mr", 7000},
                             {"0-drag/starfire350.mr", 5000},
                             {"rvl-video-1/04_hayabusa.mr", 9000}};
  parallel(holds.size(), [&](size_t i) {
    Hold& h = holds[i];
    const fs::path file = kEngines / "builtin" / h.file;
    double off = 0;
    h.error = hold(file, h.rpm, 0, h.fromIdleNm, h.worstOffRpm);
    if (h.error.empty()) h.error = hold(file, h.rpm, h.rpm - 500, h.steppedNm, off);
  });
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.file);
    ASSERT_TRUE(h.error.empty()) << h.error;
    std::printf("%-34s %5.0f rpm: from idle %8.1f N m (%6.1f hp, off %4.0f rpm), stepped %8.1f N m (%6.1f hp)\n",
                h.file, h.rpm, h.fromIdleNm, h.fromIdleNm * h.rpm / 7120.9, h.worstOffRpm, h.steppedNm,
                h.steppedNm * h.rpm / 7120.9);
    EXPECT_LT(h.worstOffRpm, 0.01 * h.rpm) << "settled within two seconds";
    EXPECT_NEAR(h.fromIdleNm, h.steppedNm, 0.03 * h.steppedNm) << "the same reading either way";
  }
}

}  // namespace
