// The first sound: the exhaust blow-down resampled to 44,100 Hz, leveled, into the ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "stereo_wav.h"
#include "sound/resampler.h"
#include "sound/ring.h"

namespace pistara {
namespace {

using testing::Stand;
using pistara::stand::writeWav;


struct Level {
  double rms = 0, clipped = 0;
};

Level level(const std::vector<int16_t>& s, size_t from, size_t to) {
  Level l;
  double sum = 0;
  size_t clip = 0;
  for (size_t i = from; i < to; ++i) {
    sum += double(s[i]) * s[i];
    clip += std::abs(s[i]) >= 32000;
  }
  l.rms = std::sqrt(sum / double(to - from));
  l.clipped = double(clip) / double(to - from);
  return l;
}

// Idle, a blip to full throttle and back, read the way the sound thread reads it.
TEST(EngineSound, IdleAndRevSoundLikeAnEngineAndAreWrittenForListening) {
  // On pump gas, whose evaporation cools the charge that the warm ports heat.
  EngineDescription d = fixtures::bigBlockV8();
  d.fuel.latentHeatJkg = 350e3;
  d.fuel.chargeCoolingFraction = 0.3;
  Stand s(d);
  s.crank(1.0);
  s.run(2.0);
  int16_t drain[4096];
  while (api::read_audio_stereo(s.h, drain, 2048) > 0) {
  }

  std::vector<int16_t> out;
  auto tick = [&](double seconds, double throttle) {
    api::set_throttle(s.h, throttle);
    for (int i = 0; i < int(seconds * 60); ++i) {
      api::update(s.h, 1.0 / 60);
      int16_t buf[2 * 1024];
      int got = api::read_audio_stereo(s.h, buf, 1024);
      ASSERT_GE(got, 700);  // one tick is 735 frames
      ASSERT_LE(got, 1024);
      out.insert(out.end(), buf, buf + 2 * got);
    }
  };
  tick(2.0, 0);
  size_t idleEnd = out.size();
  tick(0.6, 1.0);
  size_t revEnd = out.size();
  tick(1.5, 0);
  EXPECT_TRUE(writeWav(std::string(VANTORY_BUILD_DIR) + "/pistara_idle_rev.wav", out));

  Level idle = level(out, idleEnd / 2, idleEnd);
  Level rev = level(out, idleEnd, revEnd);
  RecordProperty("idle_rms", int(idle.rms));
  RecordProperty("rev_rms", int(rev.rms));
  EXPECT_GT(idle.rms, 300) << "idle is silent";
  EXPECT_GT(rev.rms, idle.rms * 1.5) << "a rev should be louder than idle";
  EXPECT_LT(rev.clipped, 0.01);
  // Both sides carry sound, and they differ: the banks sit left and right.
  double left = 0, right = 0, diff = 0;
  for (size_t i = 0; i + 1 < idleEnd; i += 2) {
    left += std::abs(out[i]);
    right += std::abs(out[i + 1]);
    diff += std::abs(out[i] - out[i + 1]);
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_GT(diff, 0.05 * (left + right));
  // No DC: the mean sits near zero.
  double mean = 0;
  for (size_t i = 0; i < idleEnd; ++i) mean += out[i];
  EXPECT_LT(std::abs(mean / double(idleEnd)), 0.02 * idle.rms + 20);
}

// A change of simulation rate mid-stream keeps the waveform continuous: no click.
TEST(EngineSound, ResamplerChangesRateWithoutAJump) {
  sound::Resampler rs;
  rs.configure(10000, 44100);
  const double tone = 220;
  double phase = 0;
  std::vector<float> out;
  auto feed = [&](double rate, double seconds) {
    rs.configure(rate, 44100);
    for (int i = 0; i < int(rate * seconds); ++i) {
      phase += 2 * 3.14159265358979 * tone / rate;
      rs.push(float(0.5 * std::sin(phase)), 0.f);
      float l, r;
      while (rs.pull(l, r)) out.push_back(l);
    }
  };
  feed(10000, 0.2);
  feed(4000, 0.2);
  feed(48000, 0.2);
  ASSERT_GT(out.size(), size_t(44100 * 0.55));
  // A 220 Hz sine at 0.5 moves at most about 0.016 a sample; where the rate changes the
  // filter briefly spans both rates, but a jump in the waveform would be far larger.
  float worst = 0;
  for (size_t i = 1000; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - out[i - 1]));
  EXPECT_LT(worst, 0.05f);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// The ring keeps the newest frames when the reader falls behind, and a reader on another
// thread sees every frame it gets in order.
TEST(EngineSound, RingDropsTheOldestAndReadsConcurrently) {
  sound::Ring ring(1024);
  std::vector<int16_t> frames;
  for (int i = 0; i < 3000; ++i) {
    frames.push_back(int16_t(i));
    frames.push_back(int16_t(-i));
  }
  ring.write(frames.data(), 3000);
  EXPECT_EQ(ring.available(), 1024u);
  int16_t got[2 * 8];
  ASSERT_EQ(ring.readStereo(got, 8), 8u);
  EXPECT_EQ(got[0], 3000 - 1024);
  EXPECT_EQ(got[1], -(3000 - 1024));
  int16_t mono[4];
  ASSERT_EQ(ring.readMono(mono, 4), 4u);
  EXPECT_EQ(mono[0], 0);  // (l + r) / 2 of a frame and its negative

  // Each frame carries its sequence number, low 15 bits left and the rest right, so order can be
  // checked however far the writer runs ahead of a reader that was put to sleep.
  sound::Ring shared(256);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int16_t block[2 * 64];
    for (int n = 0; n < 2000; ++n) {
      for (int i = 0; i < 64; ++i) {
        int seq = n * 64 + i;
        block[2 * i] = int16_t(seq & 0x7fff);
        block[2 * i + 1] = int16_t(seq >> 15);
      }
      shared.write(block, 64);
    }
    done = true;
  });
  int last = -1;
  int16_t buf[2 * 100];
  while (!done || shared.available() > 0) {
    uint32_t n = shared.readStereo(buf, 100);
    for (uint32_t i = 0; i < n; ++i) {
      int seq = (int(buf[2 * i + 1]) << 15) | int(buf[2 * i]);
      ASSERT_GT(seq, last) << "frames out of order or read twice";
      last = seq;
    }
  }
  EXPECT_EQ(last, 2000 * 64 - 1) << "the newest frame is always kept";
  writer.join();
}

}  // namespace
}  // namespace pistara
