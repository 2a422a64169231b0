// The other lane's sound buffer on the sound thread: it stays silent until a block and a margin
// are in hand, falls silent on a short read until it has refilled, and through its positional
// source is heard louder on its own side.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/lane.h"

namespace {

constexpr size_t block = 1024;  // frames

// A reader with a budget of frames: each call delivers what is asked, up to what is left.
struct budgetReader {
  int64_t left = 0;
  int64_t asked = 0;
  int16_t value = 8192;
  int64_t operator()(std::span<int16_t> b) {
    const int64_t frames = int64_t(b.size() / 2);
    asked = frames;
    const int64_t n = std::min(frames, left);
    for (int64_t i = 0; i < 2 * n; i++) b[size_t(i)] = value;
    left -= n;
    return n;
  }
};

// Frames at the front of the block that carry the lane's sound; the rest must be silent.
size_t heardFrames(const std::vector<float>& out, float want) {
  size_t n = 0;
  while (n < out.size() / 2 && out[2 * n] == want && out[2 * n + 1] == want) n++;
  for (size_t i = 2 * n; i < out.size(); i++)
    if (out[i] != 0) return size_t(-1);
  return n;
}

}  // namespace

TEST(LaneSound, SilentUntilPrimedAndAfterAShortReadUntilRefilled) {
  app::laneAudio audio;
  budgetReader r;
  const float mono = float((8192 + 8192) * 0x1.0p-16);
  struct Step {
    int64_t arrive;  // frames the instance has ready before this block
    size_t heard;    // frames of this block that carry the lane
  } steps[] = {
      {1000, 0},     // 1000 in hand: not a block and 768 more
      {791, 0},      // 1791: one short
      {1, block},    // 1792: heard, 768 left
      {0, 768},      // a short read: the 768 are played, then silence
      {1500, 0},     // rebuffering: 1500 < 1792
      {300, block},  // 1800: heard again
      {5000, block},
      {5000, block},
  };
  for (const Step& s : steps) {
    r.left += s.arrive;
    std::vector<float> out(2 * block, 0.f);
    audio.mix(std::ref(r), out, nullptr, true);
    EXPECT_EQ(heardFrames(out, mono), s.heard) << "after " << s.arrive << " more frames";
    EXPECT_LE(audio.aRes.size(), 16384u);
  }
  // It asks for a block and 1536 frames more than it holds, never more than two blocks and 1536.
  audio.clear();
  r.left = 100000;
  std::vector<float> out(2 * block, 0.f);
  audio.mix(std::ref(r), out, nullptr, true);
  EXPECT_EQ(r.asked, int64_t(block) + 1536);
  EXPECT_EQ(audio.aRes.size(), 1536u);
  audio.aRes.clear();
  audio.mix(std::ref(r), out, nullptr, true);
  EXPECT_EQ(r.asked, int64_t(block) + 1536);
}

// The player in the left lane hears the other car to the right, and in the right lane to the left.
TEST(LaneSound, TheLaneIsLouderOnItsSide) {
  for (double side : {25.0, -25.0}) {
    app::laneAudio audio;
    auto src = spatial::New(44100);
    src->SetPosition(0, side);
    // Broadband noise, as an engine's sound is, the same on both channels of the instance.
    uint32_t seed = 12345;
    auto tone = [&](std::span<int16_t> b) {
      const int64_t frames = int64_t(b.size() / 2);
      for (int64_t i = 0; i < frames; i++) {
        seed = seed * 1664525u + 1013904223u;
        auto v = int16_t(int32_t(seed >> 16) - 32768) / 4;
        b[size_t(2 * i)] = b[size_t(2 * i + 1)] = int16_t(v);
      }
      return frames;
    };
    double left = 0, right = 0;
    for (int k = 0; k < 40; k++) {
      std::vector<float> out(2 * block, 0.f);
      audio.mix(tone, out, src.get(), false);
      if (k < 10) continue;  // the source settles on its place
      for (size_t i = 0; i < block; i++) {
        left += double(out[2 * i]) * out[2 * i];
        right += double(out[2 * i + 1]) * out[2 * i + 1];
      }
    }
    ASSERT_GT(left + right, 0) << "the lane is heard";
    const double db = 10 * std::log10(right / left);
    if (side > 0)
      EXPECT_GT(db, 6) << "to the right";
    else
      EXPECT_LT(db, -6) << "to the left";
  }
}
