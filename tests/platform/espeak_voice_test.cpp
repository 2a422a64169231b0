// The platform's own voice with the real espeak-ng: lines land in the sound the game's callback makes.
#include "platform/espeak_voice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/speech_audio.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A scratch HOME, put back afterwards.
struct scratchHome {
  scratchHome() {
    char tmpl[] = "/tmp/vantory-voice-XXXXXX";
    dir = mkdtemp(tmpl);
    if (const char* h = std::getenv("HOME")) saved = h;
    setenv("HOME", dir.c_str(), 1);
  }
  ~scratchHome() {
    if (saved) setenv("HOME", saved->c_str(), 1);
    else unsetenv("HOME");
    fs::remove_all(dir);
  }
  std::string dir;
  std::optional<std::string> saved;
};

struct frameStats {
  int peak = 0;
  std::size_t loudFrames = 0;     // above a whisper
  std::size_t lastLoudFrame = 0;  // where the speech ended
  bool centred = true;
};

frameStats measure(const std::vector<std::int16_t>& pcm) {
  frameStats s;
  for (std::size_t f = 0; 2 * f + 1 < pcm.size(); ++f) {
    const int l = pcm[2 * f], r = pcm[2 * f + 1];
    s.centred = s.centred && l == r;
    s.peak = std::max(s.peak, std::abs(l));
    if (std::abs(l) > 300) {
      ++s.loudFrames;
      s.lastLoudFrame = f;
    }
  }
  return s;
}

struct HeadlessVoice : ::testing::Test {
  void SetUp() override {
    platform::Use(platform::Backend::Headless);
    platform::headless::Reset();
  }
  void TearDown() override {
    platform::headless::StopAudio();
    if (player.joinable()) player.join();
    platform::headless::Reset();
  }

  // The game's sound callback in short: its own sound, then the speech voice on top.
  void play(bool synthesise, const std::string& wavName) {
    platform::headless::AudioOptions o;
    o.realTime = false;
    o.synthesiseSpeech = synthesise;
    const fs::path wav = fs::path(VANTORY_BUILD_DIR) / "tests" / "sounds" / (wavName + ".wav");
    fs::create_directories(wav.parent_path());
    o.wavPath = wav.string();
    platform::headless::SetAudio(o);
    player = std::thread([] {
      platform::PlayStereo(44100, [](std::span<float> out) {
        std::fill(out.begin(), out.end(), 0.0f);
        platform::MixSpeech(out);
      });
    });
    ASSERT_TRUE(platform::headless::WaitAudioRunning(5s));
  }

  // Seconds of sound, made as fast as the machine can.
  void pull(double seconds) {
    const auto blocks = static_cast<std::size_t>(seconds * 44100 / platform::blockFrames);
    ASSERT_EQ(platform::headless::PullAudio(blocks), blocks);
  }

  scratchHome home;
  std::thread player;
};

TEST_F(HeadlessVoice, ASpokenLineIsHeardCentredInTheMixedSoundWhenAsked) {
  // espeak-ng ships with the game's packages: a machine without it is broken, not exempt.
  ASSERT_TRUE(platform::detail::EspeakReady());
  play(true, "platform_speech_voice");
  auto sp = platform::NewSpeaker();
  sp->Say("Vantory. Loading Test car");
  sp->Say("Ready.", false);
  ASSERT_TRUE(platform::headless::WaitSynthesised(2, 20s));
  EXPECT_EQ(platform::headless::Spoken(),
            (std::vector<platform::speechReq>{{"Vantory. Loading Test car", true}, {"Ready.", false}}));
  pull(6);
  const auto s = measure(platform::headless::Audio());
  EXPECT_GT(s.peak, 3000);
  EXPECT_GT(s.loudFrames, 44100u / 2);  // more than half a second of voice
  EXPECT_TRUE(s.centred);
  // Both lines, then quiet: the voice plays once.
  EXPECT_LT(s.lastLoudFrame, 44100u * 5);
}

TEST_F(HeadlessVoice, AnInterruptingLineCutsTheLongOneShort) {
  ASSERT_TRUE(platform::detail::EspeakReady());
  play(true, "platform_speech_interrupted");
  auto sp = platform::NewSpeaker();
  sp->Say("The quarter mile is a straight line of one thousand three hundred and twenty feet. "
          "Stage the car, watch the lights come down the tree, and launch on the last amber. "
          "Shift at the peak of the power curve and keep the wheels straight to the finish.");
  sp->Say("Idle.");
  sp->Say("Ready.", false);
  ASSERT_TRUE(platform::headless::WaitSynthesised(3, 20s));
  EXPECT_EQ(platform::headless::Spoken().size(), 3u);
  pull(12);
  const auto s = measure(platform::headless::Audio());
  EXPECT_GT(s.loudFrames, 44100u / 4);
  // The long line alone would run for a quarter of a minute.
  EXPECT_LT(s.lastLoudFrame, 44100u * 4);
}

TEST_F(HeadlessVoice, SpeechIsTextOnlyByDefault) {
  play(false, "platform_speech_text_only");
  auto sp = platform::NewSpeaker();
  sp->Say("Vantory. Loading Test car");
  sp->Say("Ready.", false);
  ASSERT_TRUE(platform::headless::WaitSpoken(2, 5s));
  sp.reset();  // the voice is done with both
  EXPECT_EQ(platform::SpeechVoice().Queued(), 0u);
  pull(1);
  EXPECT_EQ(measure(platform::headless::Audio()).peak, 0);
}

// Without a dispatcher the desktop voice speaks into the game's sound output, and says nothing on
// the console about the voice it could not reach.
TEST(DesktopFallbackVoice, SpeaksIntoTheGameSoundAndPrintsNothing) {
  scratchHome home;
  platform::Use(platform::Backend::Desktop);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + home.dir + "/no-dispatcher.sock").c_str(), 1);
  platform::SpeechVoice().Cancel();
  ASSERT_TRUE(platform::detail::EspeakReady());
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    auto sp = platform::NewSpeaker();
    sp->Say("Vantory. Loading Test car");
    // Synthesised once the queued sound stops growing; nothing plays it here.
    std::size_t before = 0;
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(100ms);
      const std::size_t now = platform::SpeechVoice().Queued();
      if (now > 0 && now == before) break;
      before = now;
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("SPEECHD_ADDRESS");
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  EXPECT_GT(platform::SpeechVoice().Queued(), 44100u / 2);
  std::vector<float> block(2 * platform::blockFrames);
  float peak = 0;
  for (int b = 0; b < 80; ++b) {
    std::fill(block.begin(), block.end(), 0.0f);
    platform::MixSpeech(block);
    for (float v : block) peak = std::max(peak, std::abs(v));
  }
  EXPECT_GT(peak, 0.1f);
  platform::SpeechVoice().Cancel();
}

}  // namespace
