// One seeded generator per instance, so a run repeats exactly.
#pragma once
#include <cmath>
#include <cstdint>

namespace pistara::engine {

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;

  // The seed goes through the mixer first: the generator walks one long cycle a fixed step at a
  // time, so a plainly scaled seed starts each seed one draw along from the one before, and
  // runs with neighbouring seeds draw the same numbers a few draws apart.
  explicit Rng(uint64_t seed = 1) {
    s = seed;
    s = next();
  }

  uint64_t next() {  // splitmix64
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  double normal() {  // Box-Muller, one of the pair
    double u1 = uniform(), u2 = uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
};

}  // namespace pistara::engine
