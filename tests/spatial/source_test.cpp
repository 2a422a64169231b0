#include "spatial/source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "platform/wav.h"

namespace {

constexpr double fs = 44100;
constexpr std::size_t block = 1024;
constexpr double pi = std::numbers::pi;

std::string buildPath(const std::string& name) { return std::string(VANTORY_BUILD_DIR) + "/" + name; }

// Runs mono through the source block by block; move(t) gives the position for the block ending at t.
template <typename Move>
std::vector<float> render(spatial::Source& s, const std::vector<float>& mono, Move move, double gain = 1) {
  std::vector<float> out(2 * mono.size(), 0.0f);
  for (std::size_t at = 0; at < mono.size(); at += block) {
    std::size_t n = std::min(block, mono.size() - at);
    auto [x, y] = move(static_cast<double>(at + n) / fs);
    s.SetPosition(x, y);
    s.Process(std::span(mono).subspan(at, n), std::span(out).subspan(2 * at, 2 * n), gain);
  }
  return out;
}

// Every filter of an ear passes DC unchanged, so an impulse response sums to the distance gain and its
// centroid is the travel delay plus the low-frequency delay of the air, head and rear filters.
struct measured {
  double delay, gain;
  spatial::earParams ear;
};

measured impulse(double x, double y, std::size_t channel, std::size_t length) {
  spatial::Source s(fs);
  const std::size_t at = 4 * block;  // after the first chunks have settled the place
  std::vector<float> mono(length, 0.0f);
  mono[at] = 1.0f;
  auto out = render(s, mono, [&](double) { return std::pair{x, y}; });
  double sum = 0, moment = 0;
  for (std::size_t k = 0; k < length; ++k) {
    sum += out[2 * k + channel];
    moment += out[2 * k + channel] * static_cast<double>(k);
  }
  const spatial::earParams& p = s.ears[channel].p;
  double filters = p.airA / (1 - p.airA) + p.shB1 / (p.shB0 + p.shB1) - p.shA1 / (1 + p.shA1) +
                   (1 - p.shelfG) * s.shelfA / (1 - s.shelfA);
  return {moment / sum - static_cast<double>(at) - filters, sum, p};
}

TEST(Source, ImpulseAtTheDefaultPlaceHasItsDelaysAndGains) {
  const std::size_t len = 8 * block;
  auto right = impulse(0, 25, 1, len);
  auto left = impulse(0, 25, 0, len);
  EXPECT_NEAR(right.delay, 968.6, 0.5);
  EXPECT_NEAR(left.delay, 991.4, 0.5);
  EXPECT_NEAR(right.gain, 1.012, 0.01 * 1.012);
  EXPECT_NEAR(left.gain, 0.989, 0.01 * 0.989);

  // High frequencies: the near ear doubles, the far one is shadowed to about 0.28.
  auto nyquist = [](const spatial::earParams& p) { return (p.shB0 - p.shB1) / (1 - p.shA1); };
  EXPECT_NEAR(nyquist(right.ear), 2.0, 1e-9);
  EXPECT_NEAR(nyquist(left.ear), 0.28, 0.005);
}

TEST(Source, NearAndFarLimits) {
  auto near = impulse(1, 0, 0, 8 * block);
  EXPECT_NEAR(near.gain, 25.0 / 3, 0.01 * 25 / 3);  // not 25

  // 3,000 feet: the delay stops at 1.8 s, the gain still falls with distance.
  const std::size_t len = 84 * block;
  auto far = impulse(3000, 0, 1, len);
  EXPECT_NEAR(far.delay, 1.8 * fs, 0.5);
  EXPECT_NEAR(far.gain, 25.0 / 3000, 0.01 * 25 / 3000);
}

std::vector<float> sine(double hz, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<float>(0.5 * std::sin(2 * pi * hz * static_cast<double>(k) / fs));
  return v;
}

// Frequency by interpolated upward zero crossings between two times.
double frequency(const std::vector<float>& out, std::size_t channel, double from, double to) {
  auto a = static_cast<std::size_t>(from * fs), b = static_cast<std::size_t>(to * fs);
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t k = a; k + 1 < b; ++k) {
    double y0 = out[2 * k + channel], y1 = out[2 * (k + 1) + channel];
    if (y0 < 0 && y1 >= 0) {
      double t = static_cast<double>(k) + y0 / (y0 - y1);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return (crossings - 1) / ((last - first) / fs);
}

TEST(Source, PassingAtOneHundredFeetPerSecondShiftsByDoppler) {
  const double v = 100;
  auto tone = sine(1000, static_cast<std::size_t>(8 * fs));
  spatial::Source s(fs);
  auto out = render(s, tone, [&](double t) { return std::pair{400 - v * t, 20.0}; });
  platform::WriteWav(buildPath("source_doppler.wav"), out, static_cast<int>(fs));
  const double approaching = 1000 * spatial::speedOfSoundFeet / (spatial::speedOfSoundFeet - v);
  const double receding = 1000 * spatial::speedOfSoundFeet / (spatial::speedOfSoundFeet + v);
  for (std::size_t ch : {0u, 1u}) {
    EXPECT_NEAR(frequency(out, ch, 1.0, 2.0), approaching, 0.01 * approaching) << ch;
    EXPECT_NEAR(frequency(out, ch, 6.5, 7.5), receding, 0.01 * receding) << ch;
  }
}

double rms(const std::vector<float>& out, std::size_t channel, std::size_t from) {
  double e = 0;
  std::size_t n = 0;
  for (std::size_t k = from; 2 * k + channel < out.size(); ++k, ++n) e += out[2 * k + channel] * out[2 * k + channel];
  return std::sqrt(e / static_cast<double>(n));
}

TEST(Source, BehindIsDarkerAboveThreeKilohertz) {
  auto level = [](double x, double hz) {
    spatial::Source s(fs);
    auto out = render(s, sine(hz, 8 * block), [&](double) { return std::pair{x, 0.0}; });
    return rms(out, 0, 2 * block);
  };
  double highDB = 20 * std::log10(level(-25, 10000) / level(25, 10000));
  double lowDB = 20 * std::log10(level(-25, 200) / level(25, 200));
  EXPECT_LT(highDB, -3);  // the split is gentle: -5 dB is where it tends
  EXPECT_GT(highDB, -5.01);
  EXPECT_NEAR(lowDB, 0, 0.5);
}

TEST(Source, SmallMovesGlideAndFarOnesJump) {
  struct move {
    double feet;
    bool jumps;
  };
  for (move m : {move{59, false}, move{61, true}}) {
    spatial::Source s(fs);
    std::vector<float> mono(block, 0.1f), out(2 * block);
    s.SetPosition(0, 25);
    s.Process(mono, out, 1);
    s.Process(mono, out, 1);
    s.SetPosition(m.feet, 25);
    EXPECT_EQ(s.jumpPending, m.jumps) << m.feet;
    s.Process(mono, out, 1);
    EXPECT_EQ(s.histCount, m.jumps ? 1u : 3u) << m.feet;
  }
}

TEST(Source, BadInputsAreHarmless) {
  spatial::Source s(fs);
  EXPECT_EQ(s.ring.size(), 131072u);
  s.SetPosition(10, 5);
  s.SetPosition(std::numeric_limits<double>::infinity(), 3);
  s.SetPosition(4, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(s.targetX, 10);
  EXPECT_EQ(s.targetY, 5);

  // A gain that is not a number fades the chunk to silence; after that nothing is added.
  auto tone = sine(500, 4 * block);
  std::vector<float> out(2 * block, 0.0f);
  s.Process(std::span(tone).subspan(0, block), out, 1);
  std::vector<float> faded(2 * block, 0.0f);
  s.Process(std::span(tone).subspan(block, block), faded, std::numeric_limits<double>::quiet_NaN());
  EXPECT_NE(faded[200], 0.0f);
  EXPECT_EQ(faded[2 * block - 1], 0.0f);
  std::vector<float> after(2 * block, 0.25f);
  s.Process(std::span(tone).subspan(2 * block, block), after, std::numeric_limits<double>::quiet_NaN());
  for (float v : after) ASSERT_EQ(v, 0.25f);

  // An output shorter than the mono block takes only the frames that fit.
  std::vector<float> shortOut(11, 0.0f);
  s.Process(std::span(tone).subspan(0, 100), shortOut, 1);
  EXPECT_EQ(shortOut[10], 0.0f);
}

TEST(Source, ResetStartsFromSilence) {
  spatial::Source s(fs);
  auto tone = sine(300, 8 * block);
  std::vector<float> out(2 * 4 * block, 0.0f);
  s.SetPosition(0, 25);
  s.Process(std::span(tone).subspan(0, 4 * block), out, 1);
  s.Reset();
  std::vector<float> quiet(8 * block, 0.0f), after(2 * block, 0.0f);
  s.Process(std::span(quiet).subspan(0, block), after, 1);
  for (float v : after) ASSERT_EQ(v, 0.0f);  // the old sound still in flight is gone
}

}  // namespace
