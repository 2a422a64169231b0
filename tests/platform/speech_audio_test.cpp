#include "platform/speech_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <numbers>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::SpeechAudio;

namespace {

constexpr int outHz = SpeechAudio::outputRateHz;

std::vector<std::int16_t> tone(double freqHz, int rateHz, double seconds, double amplitude = 0.5) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(seconds * rateHz));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<std::int16_t>(32767 * amplitude * std::sin(2 * std::numbers::pi * freqHz * double(i) / rateHz));
  return v;
}

std::vector<std::int16_t> level(double value, std::size_t count) {
  return std::vector<std::int16_t>(count, static_cast<std::int16_t>(32767 * value));
}

// A line added the way espeak hands it over: in pieces of about 50 ms.
std::size_t speak(SpeechAudio& a, const std::vector<std::int16_t>& samples, int rateHz, bool interrupt = true) {
  auto line = a.StartLine(interrupt);
  std::size_t dropped = 0;
  const std::size_t piece = static_cast<std::size_t>(rateHz / 20);
  for (std::size_t i = 0; i < samples.size(); i += piece)
    dropped += line.Add(std::span(samples).subspan(i, std::min(piece, samples.size() - i)), rateHz);
  return dropped;
}

std::vector<float> drain(SpeechAudio& a) {
  std::vector<float> out;
  float block[1024];
  for (;;) {
    std::size_t n = a.Read(block);
    out.insert(out.end(), block, block + n);
    if (n == 0) return out;
  }
}

// Amplitude of one frequency in the signal (Goertzel), scaled so a full-length sine of amplitude A gives A.
double amplitudeAt(std::span<const float> x, double freqHz, int rateHz) {
  const double w = 2 * std::numbers::pi * freqHz / rateHz;
  double s1 = 0, s2 = 0;
  for (float v : x) {
    double s = v + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

// Frequency from the rising zero crossings, interpolated between samples.
double measuredFrequency(std::span<const float> x, int rateHz) {
  double first = -1, last = -1;
  int rises = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++rises;
    }
  }
  if (rises < 2) return 0;
  return (rises - 1) * rateHz / (last - first);
}

struct resampleCase {
  double freqHz;
  int inRateHz;
};

void PrintTo(const resampleCase& c, std::ostream* os) { *os << c.freqHz << " Hz at " << c.inRateHz << " Hz"; }

class SpeechResampling : public ::testing::TestWithParam<resampleCase> {};

TEST_P(SpeechResampling, AToneKeepsItsPitchLengthAndLevelWithoutImages) {
  const auto [freqHz, inRateHz] = GetParam();
  SpeechAudio a;
  const double seconds = 0.5;
  auto in = tone(freqHz, inRateHz, seconds);
  EXPECT_EQ(speak(a, in, inRateHz), 0u);
  auto out = drain(a);

  const double expected = double(in.size()) * outHz / inRateHz;
  EXPECT_NEAR(double(out.size()), expected, expected * 0.005);
  ASSERT_GT(out.size(), std::size_t(outHz / 4));
  // The middle, clear of the filter's edges.
  std::span<const float> mid(out.data() + out.size() / 8, out.size() * 3 / 4);
  EXPECT_NEAR(measuredFrequency(mid, outHz), freqHz, freqHz * 0.002);
  const double amp = amplitudeAt(mid, freqHz, outHz);
  EXPECT_NEAR(amp, 0.5, 0.03);
  // Repeating or linearly joining input samples leaves a mirror image of the tone at
  // inRate - freq, a tenth of the tone or more; an interpolating filter takes it far down.
  if (inRateHz < outHz) {
    const double image = amplitudeAt(mid, inRateHz - freqHz, outHz);
    EXPECT_LT(image, amp * 0.01) << "image at " << inRateHz - freqHz << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeechResampling,
                         ::testing::Values(resampleCase{440, 22050}, resampleCase{1000, 22050},
                                           resampleCase{5000, 22050}, resampleCase{3000, 16000},
                                           resampleCase{1000, 44100}),
                         [](const auto& info) {
                           return std::to_string(int(info.param.freqHz)) + "HzAt" + std::to_string(info.param.inRateHz);
                         });

TEST(SpeechAudio, AnInterruptingLineEmptiesWhatWasQueuedAndAnotherKeepsIt) {
  const std::size_t oldSamples = 22050, newSamples = 2205;
  for (bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupting" : "queued behind");
    SpeechAudio a;
    speak(a, level(0.5, oldSamples), 22050);
    speak(a, level(-0.25, newSamples), 22050, interrupt);
    auto out = drain(a);
    const double newOut = double(newSamples) * 2;
    if (interrupt) {
      // At most a short fade of the old line, then only the new one.
      ASSERT_LE(double(out.size()), newOut + SpeechAudio::fadeSamples + 8);
      for (std::size_t i = SpeechAudio::fadeSamples; i < out.size(); ++i) ASSERT_LT(out[i], 0.05f) << i;
    } else {
      EXPECT_NEAR(double(out.size()), 2.0 * oldSamples + newOut, 20);
      EXPECT_NEAR(out[out.size() / 4], 0.5, 0.01);
      EXPECT_NEAR(out[out.size() - newSamples], -0.25, 0.01);
    }
  }
}

TEST(SpeechAudio, CancelFadesTheQueuedLineOutAndLeavesNothing) {
  SpeechAudio a;
  speak(a, level(0.5, 4410), 22050);
  float played[100];
  ASSERT_EQ(a.Read(played), 100u);  // the line is playing
  a.Cancel();
  EXPECT_EQ(a.Queued(), 0u);
  auto rest = drain(a);
  ASSERT_EQ(rest.size(), SpeechAudio::fadeSamples);
  EXPECT_LE(rest.front(), 0.5f);
  for (std::size_t i = 1; i < rest.size(); ++i) EXPECT_LT(rest[i], rest[i - 1]);
  EXPECT_LT(rest.back(), 0.5f / SpeechAudio::fadeSamples + 1e-3f);
  // The next line plays from its start.
  speak(a, level(0.25, 2205), 22050, false);
  auto next = drain(a);
  EXPECT_NEAR(double(next.size()), 4410, 8);
}

TEST(SpeechAudio, AFullRingDropsTheExcessAndKeepsTheStart) {
  SpeechAudio a(outHz / 10);
  auto in = tone(440, 22050, 1.0);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t dropped = speak(a, in, 22050);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(a.Queued(), a.Capacity());
  // Less the filter's tail, dropped when the line closes.
  EXPECT_NEAR(double(dropped), 2.0 * double(in.size()) - double(a.Capacity()), 64);
  auto out = drain(a);
  ASSERT_EQ(out.size(), a.Capacity());
  // The first tenth of a second, in tune.
  EXPECT_NEAR(measuredFrequency(std::span(out).subspan(400), outHz), 440, 2);
}

TEST(SpeechAudio, ALineAfterACancelledFullRingIsNotHeldUpWhenNothingPlays) {
  SpeechAudio a(outHz / 10);
  speak(a, tone(440, 22050, 1.0), 22050);
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    speak(a, tone(440, 22050, 0.05), 22050, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

TEST(SpeechAudio, ALineAfterACancelledFullRingIsKeptWhileTheSoundPlays) {
  SpeechAudio a(outHz / 10);
  speak(a, tone(440, 22050, 1.0), 22050);  // fills the ring
  auto line = a.StartLine(true);           // cancels it, but its slots are free only once skipped
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> heard{0};
  std::thread sound([&] {
    std::vector<float> block(2048);
    while (!stop) {
      std::fill(block.begin(), block.end(), 0.f);
      a.Mix(block);
      for (std::size_t i = 0; i < block.size(); i += 2) heard += block[i] < -0.3f;
      std::this_thread::sleep_for(5ms);
    }
  });
  // A tenth of a second: all of the ring's room.
  auto replacement = level(-0.5, 2205);
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < replacement.size(); i += 1102)
    dropped += line.Add(std::span(replacement).subspan(i, std::min<std::size_t>(1102, replacement.size() - i)), 22050);
  EXPECT_LT(dropped, 50u);
  for (int i = 0; i < 200 && heard < 4000; ++i) std::this_thread::sleep_for(10ms);
  stop = true;
  sound.join();
  EXPECT_GT(heard.load(), 4000u);
}

TEST(SpeechAudio, TheSoundSidePlaysAnOpenLineWithoutWaitingForIt) {
  SpeechAudio a;
  auto line = a.StartLine(true);  // the writer holds its side from here on
  line.Add(level(0.5, 2205), 22050);
  auto mixed = std::async(std::launch::async, [&] {
    std::vector<float> block(2048, 0.f);
    a.Mix(block);
    return block;
  });
  ASSERT_EQ(mixed.wait_for(2s), std::future_status::ready);
  auto block = mixed.get();
  // Centred: the same in both channels, at the speech gain.
  for (std::size_t i = 0; i < block.size(); i += 2) ASSERT_EQ(block[i], block[i + 1]);
  EXPECT_NEAR(block[1500], 0.5f * SpeechAudio::gain, 0.01);
}

TEST(SpeechAudio, MixAddsToWhatIsInTheBlock) {
  SpeechAudio a;
  std::vector<float> block(2048, 0.25f);
  a.Mix(block);  // nothing queued
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.25f; }));
  speak(a, level(0.5, 22050), 22050);
  a.Mix(block);
  EXPECT_NEAR(block[1000], 0.25f + 0.5f * SpeechAudio::gain, 0.01);
  EXPECT_NEAR(block[1001], 0.25f + 0.5f * SpeechAudio::gain, 0.01);
}

// One writer and the sound thread at once, through a small ring that wraps many times: every sample
// comes out once, in order.
TEST(SpeechAudio, SamplesCrossBetweenThreadsInOrderThroughAWrappingRing) {
  SpeechAudio a(1000);
  constexpr int total = 200000;
  std::atomic<bool> readerDone{false};
  std::atomic<std::size_t> writerDropped{0};
  std::thread writer([&] {
    auto line = a.StartLine(false);
    std::vector<std::int16_t> piece;
    int next = 0;
    while (next < total && !readerDone) {
      const int n = std::min(total - next, 1 + next % 377);
      if (a.Capacity() - a.Queued() < std::size_t(n)) {
        std::this_thread::yield();
        continue;
      }
      piece.clear();
      for (int i = 0; i < n; ++i) piece.push_back(std::int16_t((next + i) % 32000));
      writerDropped += line.Add(piece, outHz);
      next += n;
    }
  });
  int got = 0;
  bool inOrder = true;
  float block[97];
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (inOrder && got < total && std::chrono::steady_clock::now() < deadline) {
    std::size_t n = a.Read(block);
    for (std::size_t i = 0; i < n && inOrder; ++i, ++got) {
      inOrder = std::lround(block[i] * 32768) == got % 32000;
      EXPECT_TRUE(inOrder) << "sample " << got << " is " << block[i] * 32768;
    }
  }
  readerDone = true;
  writer.join();
  EXPECT_EQ(writerDropped.load(), 0u);
  EXPECT_EQ(got, total);
}

}  // namespace
