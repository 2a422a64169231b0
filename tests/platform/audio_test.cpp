#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>

#include "../support/wait.h"
#include "platform/headless.h"
#include "platform/platform.h"

using namespace std::chrono_literals;

namespace {

struct HeadlessAudio : ::testing::Test {
  void SetUp() override {
    platform::Use(platform::Backend::Headless);
    platform::headless::Reset();
  }
  void TearDown() override {
    platform::headless::StopAudio();
    if (player.joinable()) player.join();
    platform::headless::Reset();
  }
  void start(const platform::FillFn& fill) {
    player = std::thread([fill, this] { result = platform::PlayStereo(44100, fill); });
    ASSERT_TRUE(platform::headless::WaitAudioRunning(5s));
  }
  std::thread player;
  std::expected<void, platform::Error> result;
};

std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

TEST_F(HeadlessAudio, BlocksArePulledOnDemandIntoMemoryAndAWavFile) {
  const std::string wav = std::string(VANTORY_BUILD_DIR) + "/platform_headless_tone.wav";
  platform::headless::AudioOptions o;
  o.realTime = false;
  o.wavPath = wav;
  platform::headless::SetAudio(o);
  double phase = 0;
  std::size_t calls = 0;
  std::thread::id soundThread;
  start([&](std::span<float> block) {
    ++calls;
    soundThread = std::this_thread::get_id();
    ASSERT_EQ(block.size(), 2048u);
    for (std::size_t i = 0; i < block.size(); i += 2) {
      block[i] = static_cast<float>(0.5 * std::sin(phase));
      block[i + 1] = 2.0f;  // clamped to full scale
      phase += 2 * std::numbers::pi * 440 / 44100;
    }
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(platform::headless::AudioBlocks(), 0u);  // no clock runs: nothing without a pull
  EXPECT_EQ(platform::headless::PullAudio(43), 43u);
  EXPECT_EQ(calls, 43u);
  EXPECT_EQ(platform::headless::FullSpeedThreadCalls(), 1);
  auto pcm = platform::headless::Audio();
  ASSERT_EQ(pcm.size(), 43u * 2048);
  EXPECT_EQ(pcm[1], 32767);
  EXPECT_EQ(pcm[0], 0);
  EXPECT_EQ(pcm[2], platform::ToPCM16(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 / 44100))));

  platform::headless::StopAudio();
  player.join();
  EXPECT_TRUE(result.has_value());
  EXPECT_NE(soundThread, std::this_thread::get_id());

  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 43 * 4096);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(le32(bytes, 24), 44100u);
  EXPECT_EQ(le32(bytes, 40), 43u * 4096);
}

TEST_F(HeadlessAudio, TheRealClockKeepsTheDevicePace) {
  platform::headless::AudioOptions o;
  o.realTime = true;
  platform::headless::SetAudio(o);
  // Timed from before the start: the sound thread may play before this one sees it running.
  const auto t0 = std::chrono::steady_clock::now();
  start([](std::span<float> block) { std::fill(block.begin(), block.end(), 0.0f); });
  std::this_thread::sleep_for(300ms);
  // A busy machine may hold the sound thread back; it has played a few blocks once it runs.
  ASSERT_TRUE(testsupport::eventually([] { return platform::headless::AudioBlocks() >= 3; }));
  const std::size_t blocks = platform::headless::AudioBlocks();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double pace = elapsed * 44100 / 1024;  // 12.9 blocks in 0.3 s
  EXPECT_LE(static_cast<double>(blocks), pace + 1.5);  // never ahead of a real device
}

}  // namespace
