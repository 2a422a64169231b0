#include <gtest/gtest.h>

#include <random>

#include "parts/exhaust.h"
#include "parts/pipes.h"
#include "test_util.h"

using namespace parts;
using namespace testutil;

// Every engine file that is read goes through the pipe conversion first, so broken
// text of any shape must come back as a value or an error, never as a crash.
TEST(PartsRobustness, DamagedScriptsNeverBreakThePatcher) {
  std::mt19937 rng(20240611);
  const std::string pieces[] = {"(", ")", "{", "}", "[", "]", ",", ".", ":", "\"", "/*", "*/", "//", "\n",
                                "pipe_exhaust_sound(", "legacy:", "exhaust_system e(", "node ", "add_cylinder(",
                                "cylinder_bank b0(", "impulse_response: ", "lib.x", "1e+", "=>", "=="};
  const auto types = ExhaustTypes();
  PipeChoice choice{.Header = "h", .Muffler = "straight", .Crossover = "x", .PipeLength = 3, .Amount = 1};
  int worked = 0;
  for (const auto& name : fixtureEngines()) {
    const std::string src = fixture(name);
    for (int round = 0; round < 150; round++) {
      std::string text = src;
      for (int k = 0, n = 1 + int(rng() % 4); k < n; k++) {
        size_t at = rng() % (text.size() + 1);
        if (rng() % 2) {
          text.erase(at, rng() % 40);
        } else {
          text.insert(at, pieces[rng() % std::size(pieces)]);
        }
      }
      if (auto r = ConvertToPipes(text)) worked++;
      (void)UnwrapPipes(text);
      (void)ApplyPipeChoice(text, choice);
      if (auto r = ApplyExhaust(text, types[rng() % types.size()], {.Crossover = "h"})) worked++;
    }
  }
  EXPECT_GT(worked, 0);
}
