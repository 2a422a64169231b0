// The injected engines on the overrun. A port- or throttle-body-injected engine idles on its
// idle air with the throttle plate shut, so the engine computer knows a lift-off from an idle
// and stops the injectors until the revs come down; a carburettor's plate rests cracked and
// its circuits feed on. Each engine: left to idle, two seconds to the limiter, the pedal lifted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_files.h"

namespace {

using namespace engines_test;

constexpr int kExtFuelGps = 28;  // the extension readings' fuel flow

// Engines whose kind is port- or throttle-body-injected, by their path under engines/.
const char* const kInjected[] = {
    "builtin/0-drag/genfour48_truck.mr",    "builtin/0-drag/genfour53_truck.mr",  "builtin/0-drag/genfour57.mr",
    "builtin/0-drag/genfour62.mr",          "builtin/0-drag/genfour70_titanium.mr", "builtin/0-drag/genfour440_turbo.mr",
    "builtin/0-drag/frontier50_ho.mr",      "builtin/0-drag/frontier50_fourcam.mr", "builtin/0-drag/ridgeline57_dome.mr",
    "builtin/0-drag/ridgeline64_dome.mr",   "builtin/0-drag/starfire327_fuelie.mr", "builtin/rvl-video-2/07_gm_ls.mr",
    "builtin/chevrolet/chev_truck_454.mr",  "builtin/0-drag/bb598_twin_turbo.mr", "builtin/0-drag/dome572_twin_turbo.mr",
};

struct Overrun {
  std::string error;
  double idleRpm = 0, idleFuelGps = 0, overrunFuelGps = 0, overrunS = 0, backRpm = 0;
};

double fuelGps(Stand& s) {
  double ext[PZ_EXT_READINGS] = {};
  s.m.pz_ext_get_readings(s.h, ext, PZ_EXT_READINGS);
  return ext[kExtFuelGps];
}

Overrun measure(const fs::path& file) {
  Overrun o;
  Stand s(library(), file, kProgram);
  o.error = startFailure(s);
  if (!o.error.empty()) return o;
  s.run(3);
  const int second = int(std::lround(1 / kTick));
  for (int i = 0; i < second; ++i) s.tick(), o.idleRpm += s.rpm() / second, o.idleFuelGps += fuelGps(s) / second;
  s.m.pz_set_throttle(s.h, 1);
  s.run(2);
  s.m.pz_set_throttle(s.h, 0);
  // From a fifth of a second after the lift, once the last injected charges have gone in, for
  // up to 0.6 s while the revs are above twice the idle: lower down the injectors come back to
  // catch the idle, and a big engine on a light flywheel falls that far in half a second.
  s.run(0.2);
  const int most = int(std::lround(0.6 / kTick));
  int watched = 0;
  double fuel = 0;
  for (; watched < most && s.rpm() > 2 * o.idleRpm; ++watched) s.tick(), fuel += fuelGps(s);
  o.overrunS = watched * kTick;
  o.overrunFuelGps = watched > 0 ? fuel / watched : 0;
  s.run(2.8 - 0.2 - o.overrunS);
  for (int i = 0; i < second; ++i) s.tick(), o.backRpm += s.rpm() / second;
  return o;
}

TEST(InjectedEngines, StopTheirFuelOnTheOverrunAndIdleAgain) {
  const size_t n = std::size(kInjected);
  std::vector<Overrun> rows(n);
  parallel(n, [&](size_t i) { rows[i] = measure(kEngines / kInjected[i]); });
  std::printf("%-40s %6s %8s %10s %9s %6s\n", "engine", "idle", "idle g/s", "overrun g/s", "watched s", "back");
  for (size_t i = 0; i < n; ++i) {
    const Overrun& o = rows[i];
    std::printf("%-40s %6.0f %8.2f %10.2f %9.2f %6.0f\n", kInjected[i], o.idleRpm, o.idleFuelGps, o.overrunFuelGps,
                o.overrunS, o.backRpm);
    SCOPED_TRACE(kInjected[i]);
    ASSERT_TRUE(o.error.empty()) << o.error;
    EXPECT_GE(o.overrunS, 0.2) << "fell to twice its idle before the overrun was watched";
    EXPECT_LT(o.overrunFuelGps, 0.05 * o.idleFuelGps) << "the injectors feed it on the overrun";
    EXPECT_NEAR(o.backRpm, o.idleRpm, 0.1 * o.idleRpm) << "not back at its idle 3 s after the lift";
  }
}

}  // namespace
