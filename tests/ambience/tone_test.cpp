/*
 * Runs sine tones through the bass and treble control and compares level or exact samples before
 * and after. Set only posts a pair of gains; the next Process call takes them over, clamped and
 * cut to tenths of a dB. Each test therefore calls Set, then Process, then looks at the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "ambience/tone.h"

using namespace ambience;

namespace {

std::vector<int16_t> sine(double freq, int n, double amp = 8000) {
  std::vector<int16_t> s(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) s[size_t(i)] = int16_t(amp * std::sin(2 * std::numbers::pi * freq * i / 44100));
  return s;
}

// Skips the first samples, where the filters are still settling; 4410 is a tenth of a second.
double rms(const std::vector<int16_t>& s, size_t from) {
  double sum = 0;
  for (size_t i = from; i < s.size(); i++) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(s.size() - from));
}

}  // namespace

TEST(Tone, RequestsAreClampedAndTruncatedToTenths) {
  struct Case {
    double bass, treble, wantBass, wantTreble;
  } cases[] = {
      {20, -20, 12, -12}, {1.55, -1.55, 1.5, -1.5}, {0, 0, 0, 0}, {-12, 12, -12, 12}, {3.99, 0.04, 3.9, 0},
  };
  for (const auto& c : cases) {
    Tone t(44100);
    t.Set(c.bass, c.treble);
    EXPECT_EQ(t.bassDB, 0) << "nothing changes before the next block";
    std::vector<int16_t> block(16);
    t.Process(block);
    EXPECT_DOUBLE_EQ(t.bassDB, c.wantBass) << c.bass;
    EXPECT_DOUBLE_EQ(t.trebleDB, c.wantTreble) << c.treble;
    // The rounded values decide: a treble of 0.04 alone becomes 0 and would leave the filters off.
    EXPECT_EQ(t.on, c.wantBass != 0 || c.wantTreble != 0);
  }
  EXPECT_DOUBLE_EQ(clampTone(std::nan("")), 0);
}

TEST(Tone, FlatPassesBitForBit) {
  auto t = NewTone(44100);
  t->Set(6, 0);
  std::vector<int16_t> warm = sine(100, 512);
  // A boosted block first leaves the filters charged, so the flat block shows that nothing of it
  // leaks through.
  t->Process(warm);
  t->Set(0, 0);
  std::vector<int16_t> in = sine(440, 1024, 30000);
  in[7] = 32767;
  in[9] = -32768;
  std::vector<int16_t> out = in;
  t->Process(out);
  EXPECT_EQ(out, in);
}

TEST(Tone, ShelvesLiftTheirOwnBand) {
  // +12 dB bass lifts 50 Hz by nearly 4x and leaves 8 kHz nearly alone; treble the reverse.
  for (auto [bass, treble, lowGainMin, highGainMax] : {std::tuple{12.0, 0.0, 3.3, 1.15}}) {
    Tone t(44100);
    t.Set(bass, treble);
    auto lowIn = sine(50, 44100, 4000), highIn = sine(8000, 44100, 4000);
    auto lowOut = lowIn, highOut = highIn;
    t.Process(lowOut);
    // A second Tone starts with empty filters, so the low tone cannot colour the high one.
    Tone t2(44100);
    t2.Set(bass, treble);
    t2.Process(highOut);
    EXPECT_GT(rms(lowOut, 4410) / rms(lowIn, 4410), lowGainMin);
    EXPECT_LT(rms(highOut, 4410) / rms(highIn, 4410), highGainMax);
  }
  Tone t(44100);
  t.Set(0, -12);
  auto in = sine(8000, 44100, 4000), out = in;
  t.Process(out);
  // -12 dB is a factor of about 0.25.
  EXPECT_LT(rms(out, 4410) / rms(in, 4410), 0.3);
}

TEST(Tone, OutputClampsInsteadOfWrapping) {
  Tone t(44100);
  t.Set(12, 12);
  auto in = sine(60, 8820, 32000), out = in;
  t.Process(out);
  int16_t peak = 0;
  for (auto s : out) peak = std::max<int16_t>(peak, int16_t(std::abs(int(s))));
  EXPECT_GE(peak, 32766) << "a +12 dB boost of a near full-scale tone hits the clamp";
}

TEST(Tone, SetFromAnotherThreadTakesACompletePair) {
  Tone t(44100);
  std::thread writer([&] {
    // The gains are opposite in both pairs, so a mix of two requests, such as 6 and 6, breaks the
    // check below.
    for (int i = 0; i < 2000; i++) t.Set(i % 2 ? 6 : -6, i % 2 ? -6 : 6);
  });
  std::vector<int16_t> block(64);
  for (int i = 0; i < 2000; i++) {
    t.Process(block);
    ASSERT_DOUBLE_EQ(t.bassDB, -t.trebleDB);
  }
  writer.join();
}
