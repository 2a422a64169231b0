#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../support/wait.h"
#include "platform/headless.h"
#include "platform/platform.h"

using namespace std::chrono_literals;

namespace {

struct Headless : ::testing::Test {
  void SetUp() override {
    platform::Use(platform::Backend::Headless);
    platform::headless::Reset();
  }
  void TearDown() override { platform::headless::Reset(); }
};

TEST_F(Headless, BurstWhileTheVoiceIsBusyKeepsTheNewestThirtyTwoInOrder) {
  auto sp = platform::NewSpeaker();
  platform::headless::HoldSpeech(true);
  sp->Say("busy");
  ASSERT_TRUE(platform::headless::WaitSpoken(1, 5s));
  for (int i = 0; i < 200; ++i) {
    sp->Say(std::to_string(i));
    ASSERT_LE(sp->Waiting(), platform::Speaker::capacity);
  }
  EXPECT_EQ(sp->Waiting(), 32u);
  platform::headless::HoldSpeech(false);
  ASSERT_TRUE(platform::headless::WaitSpoken(33, 5s));
  std::this_thread::sleep_for(20ms);  // nothing more is coming
  auto spoken = platform::headless::Spoken();
  ASSERT_EQ(spoken.size(), 33u);
  EXPECT_EQ(spoken[0], (platform::speechReq{"busy", true}));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(spoken[static_cast<std::size_t>(1 + i)].text, std::to_string(168 + i));
}

TEST_F(Headless, SpeechKeepsTheInterruptFlag) {
  auto sp = platform::NewSpeaker();
  sp->Say("Vantory. Loading Test car");
  sp->Say("queued", false);
  ASSERT_TRUE(platform::headless::WaitSpoken(2, 5s));
  auto spoken = platform::headless::Spoken();
  EXPECT_EQ(spoken[0], (platform::speechReq{"Vantory. Loading Test car", true}));
  EXPECT_EQ(spoken[1], (platform::speechReq{"queued", false}));
}

TEST_F(Headless, PostedKeysArriveInOrderAndTheReaderWaitsWhenTheQueueIsFull) {
  platform::KeyQueue q(2);
  std::vector<platform::KeyPress> sent;
  for (int i = 0; i < 6; ++i) {
    platform::KeyPress k{i % 2 == 0, static_cast<std::uint16_t>(0x41 + i), 'a' + i, i == 3, i == 4, false};
    sent.push_back(k);
    platform::headless::PostKey(k);
  }
  platform::headless::PostKey(platform::KeyPress{});  // focus lost
  sent.push_back(platform::KeyPress{});
  platform::headless::EndKeys();
  std::thread reader([&] { platform::ReadKeys(q); });
  // Full: the reader waits, nothing is lost. A busy machine may start the reader late.
  EXPECT_TRUE(testsupport::eventually([&] { return q.Size() == 2u; })) << q.Size();
  std::vector<platform::KeyPress> got;
  while (got.size() < sent.size()) {
    auto k = q.TakeFor(5s);
    ASSERT_TRUE(k.has_value());
    got.push_back(*k);
  }
  reader.join();  // returns once every key is delivered
  EXPECT_EQ(got, sent);
}

TEST_F(Headless, TitleConsoleAndOpenedFilesAreRecorded) {
  platform::SetTitle("Vantory");
  platform::ConsoleLine("Vantory. Loading Test car");
  EXPECT_EQ(platform::headless::Title(), "Vantory");
  EXPECT_EQ(platform::headless::ConsoleLines(), std::vector<std::string>{"Vantory. Loading Test car"});

  EXPECT_TRUE(platform::OpenFile("/tmp/saves folder").has_value());
  platform::headless::FailOpen(2);
  auto r = platform::OpenFile("/tmp/Player Guide.html");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "The system could not open it (error 2)");
  EXPECT_EQ(platform::headless::OpenedFiles(),
            (std::vector<std::string>{"/tmp/saves folder", "/tmp/Player Guide.html"}));
}

TEST(Pcm, FloatsBecomeSixteenBitSamples) {
  struct row {
    float in;
    std::int16_t out;
  };
  for (row r : {row{1.5f, 32767}, row{-1.5f, -32767}, row{0.5f, 16383}, row{-0.5f, -16383}, row{0.0f, 0},
                row{std::numeric_limits<float>::quiet_NaN(), 0}, row{std::numeric_limits<float>::infinity(), 32767}})
    EXPECT_EQ(platform::ToPCM16(r.in), r.out) << r.in;
}

}  // namespace
