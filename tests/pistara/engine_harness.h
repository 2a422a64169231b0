// Drives an instance the way the game does: through the library's functions, one
// 1/60 s tick at a time.
#pragma once
#include <cmath>
#include <functional>
#include <memory>

#include "api.h"
#include "engine_fixtures.h"
#include "instance.h"

namespace pistara::testing {

struct Readings {
  double rpm = 0, redline = 0, manifoldKPa = 0, dynoTorqueNm = 0, speedKmh = 0, throttle = 0, litres = 0;
  double gear = 0, gears = 0, cylinders = 0, latency = 0, physicsTime = 0, ignition = 0, starter = 0, dyno = 0;
};

struct Stand {
  pz_handle h = 0;
  Instance* in = nullptr;  // for the figures the readings do not carry

  explicit Stand(const EngineDescription& d, uint64_t seed = 1) {
    auto made = Instance::create(d, seed);
    if (made) {
      in = made->get();
      h = api::adopt(std::move(*made));
    }
  }
  ~Stand() { api::destroy(h); }
  Stand(const Stand&) = delete;
  Stand& operator=(const Stand&) = delete;

  Readings read() const {
    double v[15] = {};
    api::get_readings(h, v, 15);
    Readings r;
    double* f[15] = {&r.rpm, &r.redline, &r.manifoldKPa, &r.dynoTorqueNm, &r.speedKmh, &r.throttle, &r.litres,
                     &r.gear, &r.gears, &r.cylinders, &r.latency, &r.physicsTime, &r.ignition, &r.starter, &r.dyno};
    for (int i = 0; i < 15; ++i) *f[i] = v[i];
    return r;
  }

  // Runs for seconds in 1/60 s ticks; each tick calls tick(time) before the update.
  void run(double seconds, const std::function<void(double, const Readings&)>& tick = {}) {
    int n = int(std::lround(seconds * 60));
    for (int i = 0; i < n; ++i) {
      if (tick) tick(elapsed, read());
      api::update(h, 1.0 / 60);
      elapsed += 1.0 / 60;
    }
  }
  // Switched on and cranked for seconds at a touch of throttle, then let go with the pedal shut.
  void crank(double seconds, double throttle = 0.15) {
    api::set_ignition(h, 1);
    api::set_starter(h, 1);
    api::set_throttle(h, throttle);
    run(seconds);
    api::set_starter(h, 0);
    api::set_throttle(h, 0);
  }
  double elapsed = 0;
};

}  // namespace pistara::testing
