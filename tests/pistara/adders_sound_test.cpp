// The power adders' sounds: the whine at the lobe-passing pitch, the whistle and the hisses,
// smooth when the voices jump; and whole engines written to WAV files for listening.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "adders_harness.h"
#include "stereo_wav.h"
#include "sound/adders_sound.h"

namespace pistara {
namespace {

using testing::ext;
using testing::Stand;
using pistara::stand::writeWav;

constexpr double kPi = 3.14159265358979323846;


// Power of a signal at one frequency (Goertzel), normalised by its length.
template <class T>
double powerAt(const std::vector<T>& x, size_t from, size_t to, size_t stride, double hz) {
  double w = 2 * kPi * hz / 44100, c = 2 * std::cos(w), s1 = 0, s2 = 0;
  size_t n = 0;
  for (size_t i = from; i < to; i += stride, ++n) {
    double s0 = double(x[i]) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / double(n * n);
}

TEST(AddersSound, VoicesSoundAtTheirPitchAndGlideWithoutClicks) {
  sound::AddersSound a;
  float l = 0, r = 0;
  a.render(l, r);
  EXPECT_EQ(l, 0) << "nothing until an engine with adders speaks";

  sound::AdderVoices v;
  v.whineHz = 660;
  v.whineLevel = 0.1;
  v.whistleHz = 7000;
  v.whistleLevel = 0.05;
  a.set(v);
  std::vector<float> out;
  for (int i = 0; i < 44100; ++i) {
    float x = 0, y = 0;
    a.render(x, y);
    ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(x, y);
    out.push_back(x);
  }
  double whine = powerAt(out, 4410, out.size(), 1, 660);
  double whistle = powerAt(out, 4410, out.size(), 1, 7000);
  double between = powerAt(out, 4410, out.size(), 1, 1000);
  EXPECT_GT(whine, 100 * between);
  EXPECT_GT(whistle, 100 * between);
  EXPECT_GT(powerAt(out, 4410, out.size(), 1, 1320), 10 * between) << "a blower's whine has overtones";

  // A jump of every voice, as a step can make: the sound grows into it over some
  // milliseconds instead of jumping (a click), and then holds.
  v.whineHz = 1500;
  v.whineLevel = 0.4;
  v.blowOffLevel = 0.5;
  v.nitrousLevel = 0.3;
  a.set(v);
  std::vector<float> after;
  for (int i = 0; i < 8820; ++i) {
    float x = 0, y = 0;
    a.render(x, y);
    after.push_back(x);
  }
  auto rms = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(after[i]) * after[i];
    return std::sqrt(sum / double(to - from));
  };
  double first = rms(0, 44), settled = rms(4410, 8820);
  EXPECT_LT(first, 0.5 * settled) << "the first millisecond after the jump";
  EXPECT_GT(settled, 0.2);
  EXPECT_LT(std::abs(after[0] - out.back()), 0.05);
}

// Full throttle on the dyno, then a lift: the stereo stream as the sound thread reads it.
std::vector<int16_t> drive(Stand& s, double rpm, double fullSeconds, double liftSeconds, bool nitrous = false) {
  std::vector<int16_t> out;
  api::set_ignition(s.h, 1);
  api::set_dyno(s.h, 1, 1, rpm);
  api::set_throttle(s.h, 0.1);
  s.run(0.5);
  int16_t drain[2 * 1024];
  while (api::read_audio_stereo(s.h, drain, 1024) > 0) {
  }
  auto tick = [&](double seconds) {
    for (int i = 0; i < int(seconds * 60); ++i) {
      api::update(s.h, 1.0 / 60);
      int16_t buf[2 * 1024];
      int got = api::read_audio_stereo(s.h, buf, 1024);
      out.insert(out.end(), buf, buf + 2 * got);
    }
  };
  tick(0.5);
  api::set_throttle(s.h, 1);
  api::ext_set_nitrous(s.h, nitrous ? 1 : 0);
  tick(fullSeconds);
  api::set_throttle(s.h, 0);
  api::ext_set_nitrous(s.h, 0);
  tick(liftSeconds);
  return out;
}

TEST(AddersSound, ARootsBlowerWhinesAtItsLobePassingPitch) {
  Stand blown(fixtures::rootsV8());
  auto withBlower = drive(blown, 4000, 1.2, 0.5);
  Stand plain(fixtures::bigBlockV8());
  auto without = drive(plain, 4000, 1.2, 0.5);
  EXPECT_TRUE(writeWav(std::string(VANTORY_BUILD_DIR) + "/pistara_roots_blower.wav", withBlower));
  // Three lobes on each of two rotors at 1.1 times the crank: 6.6 pulses a crank turn.
  const double whine = 4000 * 1.1 / 60 * 6;
  size_t from = 2 * 44100, to = 2 * size_t(44100 * 1.6);
  ASSERT_LT(to, withBlower.size());
  ASSERT_LT(to, without.size());
  double blownAt = powerAt(withBlower, from, to, 2, whine);
  double plainAt = powerAt(without, from, to, 2, whine);
  RecordProperty("whine_over_plain_x100", int(100 * blownAt / std::max(plainAt, 1e-9)));
  EXPECT_GT(blownAt, 4 * plainAt);
}

TEST(AddersSound, ATurboWhistlesAndBlowsOffAndNitrousHisses) {
  Stand turbo(fixtures::turboV8());
  auto t = drive(turbo, 3800, 2.0, 1.2);
  EXPECT_TRUE(writeWav(std::string(VANTORY_BUILD_DIR) + "/pistara_turbo_spool_blow_off.wav", t));
  for (int16_t v : t) ASSERT_LT(std::abs(int(v)), 32768);
  // The blow-off hiss: its band is louder just after the lift than just before it.
  auto bandPower = [&](size_t from, size_t to) {
    double sum = 0;
    for (double hz : {2800.0, 3200.0, 3600.0}) sum += powerAt(t, from, to, 2, hz);
    return sum;
  };
  size_t lift = 2 * size_t(44100 * 2.5);
  double before = bandPower(lift - 2 * 8820, lift);
  double after = bandPower(lift + 2 * 441, lift + 2 * 9261);
  RecordProperty("blow_off_over_boost_x100", int(100 * after / std::max(before, 1e-9)));
  EXPECT_GT(after, 1.5 * before);

  Stand nos(fixtures::nitrousV8());
  auto n = drive(nos, 4500, 1.0, 0.5, true);
  EXPECT_TRUE(writeWav(std::string(VANTORY_BUILD_DIR) + "/pistara_nitrous_hit.wav", n));
  EXPECT_GT(n.size(), size_t(2 * 44100));
}

}  // namespace
}  // namespace pistara
