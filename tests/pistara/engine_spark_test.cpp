// The spark comes once a cycle to every cylinder, however the advance moves between steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine_harness.h"

namespace pistara {
namespace {

using namespace fixtures;

// The big block held at 3,000 RPM, then stepped on its own with the timing offset following
// advance(step): each cylinder's burns counted against the cycles the crank turned.
struct Sparks {
  double cycles = 0;
  std::vector<int> burns;
};

Sparks countSparks(const std::function<double(int)>& advanceDeg) {
  V8Options o;
  o.randomness = 0;
  auto in = std::move(*Instance::create(bigBlockV8(o), 1));
  in->setIgnition(true);
  in->setThrottle(1);
  in->setDyno(true, true, 3000);
  for (int i = 0; i < 45; ++i) in->update(1.0 / 60);
  engine::Engine& e = in->engine;
  const double h = 1.0 / in->simulationFrequency();
  Sparks s;
  s.burns.assign(size_t(e.cylinders), 0);
  std::vector<uint8_t> before = e.burning;
  for (int step = 0; step < 10000; ++step) {
    in->controls.timingOffsetRad = advanceDeg(step) * kDeg;
    e.step(h, in->controls);
    s.cycles += e.omega * h / (4 * kPi);
    for (size_t i = 0; i < before.size(); ++i) {
      if (e.burning[i] && !before[i]) ++s.burns[i];
      before[i] = e.burning[i];
    }
  }
  return s;
}

TEST(EngineSpark, EveryCylinderFiresOnceACycleWhileTheAdvanceMoves) {
  struct Case {
    const char* what;
    std::function<double(int)> advanceDeg;
  };
  const Case cases[] = {
      {"the curve's own advance", [](int) { return 0.0; }},
      // A pull up the timing curve: the spark point comes back towards the crank a little every
      // step, now and then onto it just as a step begins.
      {"advance growing 0.05 degrees a step, 10 degrees at a time", [](int k) { return 0.05 * (k % 200); }},
      {"advance falling 0.05 degrees a step, 10 degrees at a time", [](int k) { return 10 - 0.05 * (k % 200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sparks s = countSparks(c.advanceDeg);
    int all = 0;
    for (int n : s.burns) all += n;
    std::printf("%-58s %3d burns in %.1f cycles of %zu cylinders\n", c.what, all, s.cycles, s.burns.size());
    ASSERT_GT(s.cycles, 20);
    // In a stretch of n cycles and a bit, a spark a cycle comes n or n + 1 times.
    const int whole = int(std::floor(s.cycles));
    for (size_t i = 0; i < s.burns.size(); ++i) {
      EXPECT_GE(s.burns[i], whole) << "cylinder " << i + 1 << " lost a spark";
      EXPECT_LE(s.burns[i], whole + 1) << "cylinder " << i + 1 << " fired twice in a cycle";
    }
  }
}

}  // namespace
}  // namespace pistara
