// The instance's random numbers: each seed its own run, repeatable.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/rng.h"

namespace pistara::engine {
namespace {

std::vector<uint64_t> draws(uint64_t seed, int n) {
  Rng r(seed);
  std::vector<uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(r.next());
  return out;
}

// Neighbouring seeds are what the tests and the game hand out (1, 2, 3 ...): a run with one must
// share no stretch of numbers with a run with another, or its cycles' burns repeat a few firings
// apart and five seeds are one run seen five times.
TEST(Rng, NeighbouringSeedsDrawUnrelatedNumbersAndOneSeedRepeats) {
  EXPECT_EQ(draws(3, 50), draws(3, 50));
  std::set<uint64_t> seen;
  for (uint64_t seed : {0, 1, 2, 3, 4, 5, 7, 8, 1000}) {
    for (uint64_t x : draws(seed, 10000)) EXPECT_TRUE(seen.insert(x).second) << "seed " << seed << " repeats another's draw";
  }
  Rng r(1);
  double sum = 0;
  for (int i = 0; i < 20000; ++i) sum += r.uniform();
  EXPECT_NEAR(sum / 20000, 0.5, 0.01);
}

}  // namespace
}  // namespace pistara::engine
