/*
 * Drives the cue mixer block by block and checks the samples it adds to interleaved stereo
 * buffers, along with a few of its public fields. Cues are queued or given a level first, and time
 * passes only as blocks are mixed, so durations are reached by counting blocks of 1024 frames,
 * about 23.2 ms each. The mixer keeps its state between calls, so a second render on the same
 * object continues where the first stopped.
 */
#include "spatial/cues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/wav.h"

namespace {

constexpr int rate = 44100;
constexpr std::size_t frames = 1024;

std::vector<float> silence(std::size_t n = frames) { return std::vector<float>(2 * n, 0.0f); }

// Each block starts from zeros because mix adds to what the buffer holds; the result is the cues
// alone, end to end.
std::vector<float> render(spatial::cues& c, std::size_t blocks) {
  std::vector<float> all;
  for (std::size_t b = 0; b < blocks; ++b) {
    auto block = silence();
    c.mix(block);
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

float peak(const std::vector<float>& v, std::size_t channel) {
  float p = 0;
  for (std::size_t i = channel; i < v.size(); i += 2) p = std::max(p, std::fabs(v[i]));
  return p;
}

// Hashes the bit pattern of each sample, low byte first by shifting, so the byte order of the
// machine does not matter and even 0.0 and -0.0 give different results.
std::uint64_t fnv(const std::vector<float>& v) {
  std::uint64_t h = 1469598103934665603ull;
  for (float f : v) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) {
      h ^= (bits >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

std::string buildPath(const std::string& name) { return std::string(VANTORY_BUILD_DIR) + "/" + name; }

TEST(Cues, MixWithNothingActiveLeavesTheBlockBitForBit) {
  spatial::cues c(rate);
  std::vector<float> block(2 * frames);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(0.37f * static_cast<float>(i)) * 3.0f;
  // These values catch a mixer that adds zero instead of leaving the block alone: -0.0f + 0.0f
  // becomes +0.0f. The NaN is also why the check compares bytes, since NaN never equals itself.
  block[5] = std::numeric_limits<float>::quiet_NaN();
  block[6] = -0.0f;
  block[7] = std::numeric_limits<float>::denorm_min();
  auto before = block;
  c.mix(block);
  EXPECT_EQ(0, std::memcmp(before.data(), block.data(), block.size() * sizeof(float)));

  // Everything ends: a short beep, a click, a burst, the clunk, squeal and road noise let down.
  c.beep(880, 0.05, 0.3);
  c.tick();
  c.noise(true, 0.05, 0.2);
  c.settle(1);
  c.setSqueal(0.5);
  c.setRoad(0.5, 0.5, 0.5);
  render(c, 20);
  c.setSqueal(0);
  c.setRoad(0, 0, 0);
  render(c, 200);  // 4.6 s: every following level has died away
  block = before;
  c.mix(block);
  EXPECT_EQ(0, std::memcmp(before.data(), block.data(), block.size() * sizeof(float)));
}

TEST(Cues, NinthBeepIsDroppedButATimedToneStillPlays) {
  auto eight = [](spatial::cues& c) {
    for (int i = 0; i < 8; ++i) c.beep(300 + 50 * i, 1.0, 0.05);
  };
  // All three get the same first eight tones, so any difference in the output comes from the
  // ninth.
  spatial::cues plain(rate), ninthBeep(rate), ninthTone(rate);
  eight(plain);
  eight(ninthBeep);
  ninthBeep.beep(3000, 1.0, 0.3);
  eight(ninthTone);
  ninthTone.toneAt(3000, 1.0, 0.3, false, nullptr);
  EXPECT_EQ(ninthBeep.tones.size(), 8u);
  EXPECT_EQ(ninthTone.tones.size(), 9u);
  auto a = render(plain, 4), b = render(ninthBeep, 4), t = render(ninthTone, 4);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, t);

  // Once the beeps end there is room again.
  render(plain, 50);
  // By now 54 blocks, or 1.25 s, have been mixed, so the eight 1 s beeps have left the list and
  // this one is alone in it.
  plain.beep(500, 0.1, 0.1);
  EXPECT_EQ(plain.tones.size(), 1u);
}

TEST(Cues, StartCallbackRunsOnceAtTheFirstMixedSample) {
  spatial::cues c(rate);
  int calls = 0;
  bool blockUntouched = false;
  std::vector<float> block = silence();
  c.toneAt(1000, 0.1, 0.5, false, [&] {
    ++calls;
    // Called before the tone's first sample is added: nothing of this block is written yet.
    blockUntouched = std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; });
  });
  EXPECT_EQ(calls, 0);  // queuing alone does not start it
  c.mix(block);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(blockUntouched);
  // Ten more blocks run past the end of the 0.1 s tone, so finishing must not call it again
  // either.
  render(c, 10);
  EXPECT_EQ(calls, 1);

  // A tone of zero or negative length never starts, so its callback must not run.
  int never = 0;
  c.toneAt(1000, 0, 0.5, false, [&] { ++never; });
  c.toneAt(1000, -1, 0.5, true, [&] { ++never; });
  render(c, 3);
  EXPECT_EQ(never, 0);
  EXPECT_TRUE(c.tones.empty());
}

TEST(Cues, PannedAndSquareTonesHaveTheirLevels) {
  spatial::cues centred(rate), left(rate), right(rate), square(rate);
  centred.beep(1000, 0.2, 0.5);
  left.beepPan(1000, 0.2, 0.5, -1);
  right.beepPan(1000, 0.2, 0.5, 1);
  square.toneAt(441, 0.2, 0.5, true, nullptr);
  // Eight blocks are 0.186 s, inside the 0.2 s tones, so the peaks are taken while they still
  // sound.
  auto c = render(centred, 8), l = render(left, 8), r = render(right, 8), s = render(square, 8);

  EXPECT_EQ(peak(l, 1), 0.0f);  // exactly silent
  EXPECT_LT(peak(r, 0), 1e-12f);  // cos(pi/2) is not exactly 0
  EXPECT_NEAR(peak(c, 0), 0.5, 0.002);
  // The pan keeps power constant: a centred tone peaks at 0.5 in both channels, one hard to a side
  // at about 0.707 there.
  EXPECT_NEAR(peak(l, 0) / peak(c, 0), std::sqrt(2.0), 0.01);
  EXPECT_NEAR(peak(r, 1) / peak(c, 1), std::sqrt(2.0), 0.01);
  EXPECT_NEAR(peak(s, 0), 0.78 * 0.5, 0.005);
  EXPECT_EQ(c[0], c[1]);
}

TEST(Cues, SquealTargetIsClamped) {
  spatial::cues five(rate), one(rate), negative(rate);
  five.setSqueal(5);
  one.setSqueal(1);
  negative.setSqueal(-1);
  EXPECT_EQ(render(five, 10), render(one, 10));
  // The render above already advanced this object by ten blocks, so this is its eleventh, with the
  // level risen.
  EXPECT_GT(peak(render(one, 1), 0), 0.05f);
  auto block = silence();
  negative.mix(block);
  EXPECT_EQ(peak(block, 0), 0.0f);
  EXPECT_EQ(negative.level, 0.0);  // nothing ran at all
}

TEST(Cues, SettleLastsNineTenthsOfASecondAndRestarts) {
  spatial::cues c(rate);
  c.settle(1);
  auto first = render(c, 10);
  // Ten blocks are only 0.23 s, so the first clunk is still running when this sets its clock back
  // to zero.
  c.settle(1);
  EXPECT_EQ(c.settleT, 0.0);
  // 0.9 s is 38.8 blocks; the 40th block is beyond the clunk.
  render(c, 39);
  EXPECT_LT(c.settleT, 0);
  auto block = silence();
  c.mix(block);
  EXPECT_EQ(peak(block, 0), 0.0f);
  EXPECT_GT(peak(first, 0), 0.05f);
}

TEST(Cues, TenSecondsOfAFixedScriptAreTheSameOnEveryRun) {
  auto script = [] {
    spatial::cues c(rate);
    std::vector<float> all;
    for (std::size_t b = 0; b < 431; ++b) {  // 10 s
      switch (b) {
        case 0: c.beep(880, 0.12, 0.3); break;
        case 10: c.beepPan(660, 0.2, 0.3, -0.6); break;
        case 20: c.toneAt(1200, 0.5, 0.25, true, nullptr); break;
        case 40: c.tick(); c.tick(); c.tick(); break;
        case 50: c.noise(true, 0.3, 0.3); c.noise(false, 0.4, 0.4); break;
        // Starts at 1.63 s and is over by about block 109, before the squeal comes in.
        case 70: c.settle(0.8); break;
        case 120: c.setSqueal(0.7); break;
        case 170: c.setSqueal(0); c.setRoad(0.6, 0.4, 0.3); break;
        case 300: c.setRoad(0, 0, 0); break;
        case 350: c.beepPan(440, 0.3, 0.3, 0.8); break;
        default: break;
      }
      auto block = silence();
      c.mix(block);
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  };
  auto a = script();
  auto b = script();
  EXPECT_EQ(fnv(a), fnv(b));
  // Pins the exact bits, so any change to the arithmetic or to the order of random draws shows
  // here, even an inaudible one.
  EXPECT_EQ(fnv(a), 0xadcfb12f9b5f1123ull) << std::hex << fnv(a);
  // The checks above do not stop the test, so the file is written even when the hash differs.
  platform::WriteWav(buildPath("cues_script.wav"), a, rate);
}

}  // namespace
