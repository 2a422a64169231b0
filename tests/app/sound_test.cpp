// The sound callback: the FIFO, priming, the fade-in, gaps and instance swaps, the whole chain
// with the real library, and a lost sound device.
#include <gtest/gtest.h>

#include <cmath>

#include "game_fixture.h"
#include "platform/wav.h"

namespace {

struct Banks {
  std::vector<int16_t> mid = std::vector<int16_t>(1024), side = std::vector<int16_t>(1024);
};

Banks fill(app::App& a) {
  Banks b;
  a.fillBanks(b.mid, b.side);
  return b;
}

bool silent(const Banks& b) {
  for (size_t i = 0; i < b.mid.size(); i++)
    if (b.mid[i] || b.side[i]) return false;
  return true;
}

}  // namespace

// The stand-in library writes left 1000+i and right -(1000+i), so the side bank carries the sound.
TEST(SoundCallback, PrimesFadesInCountsGapsAndNotSwaps) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.fake->overrideAnswer = true;
  g.fake->answerFrames = 500;  // less than a block per read
  // 500, 1000, 1500 frames: below the 1,024 + 768 needed to start.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(silent(fill(*g.a))) << "block " << i;
  Banks first = fill(*g.a);  // 2,000 frames waiting: playback starts, fading in
  EXPECT_EQ(first.side[0], int16_t(1000.0 / 132));
  EXPECT_NEAR(first.side[131], 1131, 1) << "full level after 132 frames";
  EXPECT_EQ(first.side[200], 1200);
  EXPECT_EQ(first.mid[0], 0);
  EXPECT_EQ(g.a->audioGaps.load(), 0);

  // The library stops delivering: what is left plays, then one gap decays away.
  g.fake->answerFrames = 0;
  int64_t gapsBefore = g.a->audioGaps.load();
  for (int i = 0; i < 4; i++) fill(*g.a);
  EXPECT_EQ(g.a->audioGaps.load(), gapsBefore + 1) << "one starvation is exactly one gap";

  // A swap of instance (a car load) empties the FIFO but is no gap.
  g.fake->answerFrames = 3000;
  fill(*g.a);
  fill(*g.a);
  int64_t beforeSwap = g.a->audioGaps.load();
  {
    std::unique_lock l(g.a->mu);
    ASSERT_TRUE(g.a->load(g.a->spec));
  }
  g.fake->answerFrames = 0;
  fill(*g.a);
  EXPECT_EQ(g.a->audioGaps.load(), beforeSwap) << "swapping the instance is not a gap";
}

TEST(SoundCallback, NoInstanceIsSilenceAndNoGap) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.a->cur.store(nullptr);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(silent(fill(*g.a)));
  EXPECT_EQ(g.a->audioGaps.load(), 0);
}

TEST(SoundCallback, TheRealEngineIsHeardThroughTheWholeChain) {
  Game g("real");
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }
  std::vector<float> out(2048);
  auto block = [&] {
    g.a->fillStereo(out);
    double e = 0;
    for (float v : out) {
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_LT(std::abs(v), 1.f);
      e += double(v) * v;
    }
    return std::sqrt(e / double(out.size()));
  };
  // Silent until the engine makes sound and the FIFO holds a block and 768 frames more.
  EXPECT_EQ(block(), 0);
  g.key(13);
  double loudest = 0;
  int firstSound = -1;
  for (int i = 0; i < 4 * 60; i++) {
    g.ticks(1);
    // The sound thread takes a block about every 1.4 ticks.
    if (i % 3 != 2) {
      double rms = block();
      if (rms > 0 && firstSound < 0) firstSound = i;
      loudest = std::max(loudest, rms);
    }
  }
  EXPECT_GE(firstSound, 2) << "nothing plays before the FIFO is primed";
  EXPECT_GT(loudest, 0.005) << "the running engine is heard";
}

// One engine rev heard in each of the six listening spaces, for people to compare.
TEST(SoundCallback, WritesARevThroughEverySpace) {
  Game g("real");
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }
  auto spaces = ambience::Spaces();
  fs::create_directories(fs::path(VANTORY_BUILD_DIR) / "listen");
  for (size_t s = 0; s < spaces.size(); s++) {
    g.a->amb->SetSpace(int(s));
    platform::WavWriter wav;
    std::string name = spaces[s].Name;
    std::replace(name.begin(), name.end(), '/', '-');
    ASSERT_TRUE(wav.Open((fs::path(VANTORY_BUILD_DIR) / "listen" / ("space " + name + ".wav")).string(), 44100, 2));
    if (!g.a->running) g.key(13);
    std::vector<float> out(2048);
    std::vector<int16_t> pcm(2048);
    for (int i = 0; i < 4 * 60; i++) {
      if (i == 60) g.key(32);
      if (i == 150) g.key(32, false);
      g.ticks(1);
      if (i % 7 < 5) {  // 5 blocks every 7 ticks: the pace of 44,100 frames a second
        g.a->fillStereo(out);
        for (size_t k = 0; k < out.size(); k++) pcm[k] = platform::ToPCM16(out[k]);
        wav.Write(pcm);
      }
    }
  }
}

TEST(SoundOutput, ALostDeviceIsSaidOnceAndReopened) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  platform::headless::AudioOptions manual;
  manual.realTime = false;
  platform::headless::SetAudio(manual);
  std::jthread sound([&] { g.a->soundThread(); });
  ASSERT_TRUE(platform::headless::WaitAudioRunning(2s));
  ASSERT_EQ(platform::headless::PullAudio(3), 3u);
  platform::headless::StopAudio();  // the device goes away
  EXPECT_TRUE(g.saidContaining("The sound stopped: the sound device went away."));
  // It is tried again after a few seconds, never in a busy loop.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::headless::WaitAudioRunning(6s));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ(platform::headless::PullAudio(2), 2u) << "the sound plays again";
  EXPECT_EQ(g.countSaid("The sound stopped"), 1);
  g.a->stopping = true;
  platform::headless::StopAudio();
}
