// The rings' leak: charge that gets past the piston rings into the crankcase does no work.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "engine_harness.h"

namespace pistara {
namespace {

using testing::Stand;

struct Held {
  double torqueNm = 0;
};

// Held at rpm on the dyno at a throttle for settle seconds, then averaged over a second.
Held hold(Stand& s, double throttle, double rpm, double settle) {
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, throttle);
  api::set_dyno(s.h, 1, 1, rpm);
  s.run(settle);
  Held r;
  int n = 0;
  s.run(1.0, [&](double, const testing::Readings& read) {
    r.torqueNm += read.dynoTorqueNm;
    ++n;
  });
  r.torqueNm /= n;
  return r;
}

// Worn rings let the charge by: power and compression fall as the gap opens, and a healthy ring
// pack loses about a percent of the charge.
TEST(EngineLosses, BlowbyLeaksPastTheRingsAndCostsPower) {
  std::vector<double> leak, torque;
  for (double blowby : {0.0, 1.0, 4.0}) {
    EngineDescription d = fixtures::bigBlockV8();
    for (Cylinder& c : d.cylinders) c.blowby = blowby;
    Stand s(d);
    Held h = hold(s, 1.0, 3000, 1.0);
    leak.push_back(s.in->engine.fig.blowbyKgS / s.in->engine.fig.airKgS);
    torque.push_back(h.torqueNm);
  }
  EXPECT_EQ(leak[0], 0);
  EXPECT_GT(leak[1], 0.003);
  EXPECT_LT(leak[1], 0.02);
  EXPECT_GT(leak[2], 3 * leak[1]);
  EXPECT_LT(torque[1], torque[0]);
  EXPECT_LT(torque[2], torque[1] * 0.99);
}


}  // namespace
}  // namespace pistara
