// A switching cam: the second lobes come in only above the head's speed, throttle and road
// speed, and the exhaust pulses (what the sound is made of) follow the lobes in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_harness.h"

namespace pistara {
namespace {

using namespace fixtures;

// The big-block with a second exhaust lobe 30 degrees longer on the same centre.
EngineDescription switching(double minRpm, double minThrottle, double minSpeedMs) {
  EngineDescription d = bigBlockV8();
  CylinderHead& head = d.heads[0];
  head.vtecMinRpm = minRpm;
  head.vtecMinThrottle = minThrottle;
  head.vtecMinSpeedMs = minSpeedMs;
  for (Cylinder& c : d.cylinders) {
    c.hasVtec = true;
    c.vtecIntakeLobe = c.intakeLobe;
    c.vtecExhaustLobe = lobe(254, 0.560, c.exhaustLobe.centerRad);
  }
  return d;
}

// Crank degrees after firing TDC at which cylinder 1's exhaust outflow passes a fifth of its
// peak: where its bark starts.
double barkStartsDeg(const EngineDescription& d, double rpm, double throttle) {
  auto made = Instance::create(d, 1);
  EXPECT_TRUE(made.has_value());
  Instance& in = **made;
  in.setIgnition(true);
  in.setThrottle(throttle);
  in.setDyno(true, true, rpm);
  for (int i = 0; i < 60; ++i) in.update(1.0 / 60);
  engine::Engine& e = in.engine;
  const double h = 1e-4;
  const int steps = int(2 * 4 * kPi / (rpm * 2 * kPi / 60) / h);  // two cycles
  std::vector<std::pair<double, double>> trace;
  for (int s = 0; s < steps; ++s) {
    e.step(h, in.controls);
    double phi = std::fmod(e.theta - e.fireAngle[0] + 8 * kPi, 4 * kPi);
    trace.push_back({phi, e.exhaustFlow()[0]});
  }
  double peak = 0;
  for (auto& [phi, f] : trace) peak = std::max(peak, f);
  double first = 1e9;
  for (size_t k = 1; k < trace.size(); ++k)
    if (trace[k].second > 0.2 * peak && trace[k - 1].second <= 0.2 * peak) first = std::min(first, trace[k].first);
  return first / kDeg;
}

TEST(EngineCamSwitch, TheSecondLobesComeInOnlyWhenEveryConditionIsMet) {
  struct Case {
    const char* what;
    double rpm, throttle, minSpeedMs;
    bool switched;
  };
  const Case cases[] = {
      {"above the speed at full throttle", 4000, 1.0, 0, true},
      {"below the speed", 2500, 1.0, 0, false},
      {"above the speed at a light throttle", 4000, 0.3, 0, false},
      {"a road speed asked for on the stand", 4000, 1.0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double fixed = barkStartsDeg(bigBlockV8(), c.rpm, c.throttle);
    const double withSwitch = barkStartsDeg(switching(3000, 0.5, c.minSpeedMs), c.rpm, c.throttle);
    ASSERT_LT(fixed, 720);
    if (c.switched) {
      // The longer lobe opens 15 degrees earlier; the pulse starts earlier with it.
      EXPECT_LT(withSwitch, fixed - 8);
    } else {
      EXPECT_NEAR(withSwitch, fixed, 1.0);
    }
  }
}

}  // namespace
}  // namespace pistara
