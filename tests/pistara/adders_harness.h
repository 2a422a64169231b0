// The extension readings as the game reads them, and a full-throttle dyno hold.
#pragma once
#include <array>

#include "adders_fixtures.h"
#include "engine_harness.h"

namespace pistara::testing {

inline constexpr double kKPaToPsi = 0.1450377438972831;

// The address-sanitizer build runs the engine many times slower: measurements of seconds of
// engine run in the release build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

struct Ext {
  std::array<double, 32> v{};
  double boostPsi() const { return v[kBoostKPa] * kKPaToPsi; }
  double operator[](int i) const { return v[size_t(i)]; }
};

inline Ext ext(const Stand& s) {
  Ext e;
  e.v.fill(0);
  e.v[kFuelSupply] = 1;
  api::ext_get_readings(s.h, e.v.data(), 32);
  return e;
}

// Holds rpm at full throttle for settle seconds, then averages the dyno torque and boost
// over measure seconds.
struct HoldResult {
  double torqueNm = 0, boostPsi = 0, kW = 0;
  Ext last;
};

inline HoldResult holdFull(Stand& s, double rpm, double settle, double measure = 0.3) {
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, 1);
  api::set_dyno(s.h, 1, 1, rpm);
  s.run(settle);
  HoldResult r;
  int n = 0;
  s.run(measure, [&](double, const Readings& rd) {
    r.torqueNm += rd.dynoTorqueNm;
    r.boostPsi += ext(s).boostPsi();
    ++n;
  });
  r.torqueNm /= n;
  r.boostPsi /= n;
  r.kW = r.torqueNm * rpm * 2 * 3.14159265358979 / 60 / 1000;
  r.last = ext(s);
  return r;
}

}  // namespace pistara::testing
