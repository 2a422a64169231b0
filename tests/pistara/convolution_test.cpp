// The recorded-exhaust convolver: exact against direct convolution, click-free switching
// and mixing, safe on several threads, and a reader that refuses bad files politely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>

#include "ir_synth.h"
#include "sound/convolution.h"
#include "sound/ir_file.h"
#include "sound_measure.h"

namespace {

using pistara::sound::ConvolutionKernel;
using pistara::sound::Convolver;
using namespace pistara_test;

std::vector<float> noise(size_t n, uint32_t seed, float scale = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

std::vector<double> direct(const std::vector<float>& x, const std::vector<float>& h) {
  std::vector<double> y(x.size(), 0.0);
  for (size_t n = 0; n < x.size(); ++n) {
    double acc = 0;
    const size_t m = std::min(h.size(), n + 1);
    for (size_t k = 0; k < m; ++k) acc += double(h[k]) * x[n - k];
    y[n] = acc;
  }
  return y;
}

Convolver makeConvolver(const ConvolutionKernel& k, float mix = 1) {
  auto c = Convolver::make(k.blockSize, k.partitions);
  EXPECT_TRUE(c) << c.error();
  EXPECT_TRUE(c->setKernel(&k));
  c->setMix(mix);
  c->reset();
  return std::move(*c);
}

// Runs x through and drops the block of latency, so out[n] lines up with x[n].
std::vector<float> run(Convolver& c, const std::vector<float>& x) {
  std::vector<float> padded = x;
  padded.resize(x.size() + size_t(c.latencySamples()), 0.0f);
  std::vector<float> out(padded.size());
  for (size_t i = 0; i < padded.size(); ++i) out[i] = c.processSample(padded[i]);
  return std::vector<float>(out.begin() + c.latencySamples(), out.end());
}

std::vector<float> recording(const char* member) {
  auto h = pistara::sound::loadImpulseResponse(std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/" + member + ".wav");
  EXPECT_TRUE(h) << h.error();
  return h ? *h : std::vector<float>{1.0f};
}

float maxStep(const std::vector<float>& x, size_t from = 1, size_t to = SIZE_MAX) {
  float m = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i) m = std::max(m, std::fabs(x[i] - x[i - 1]));
  return m;
}

// A cross-plane V8's exhaust flow as one listener hears it: firing order 1-8-4-3-6-5-7-2,
// the left bank (odd cylinders) near, the right one farther; each pulse the blow-down's
// quick rise and slower fall, a little different every cycle. Speed follows rpmAt(t).
template <class Rpm>
std::vector<float> crossPlanePulses(double seconds, Rpm rpmAt, uint32_t seed = 7) {
  const size_t n = size_t(seconds * 44100);
  const bool left[8] = {true, false, false, true, false, true, true, false};  // in firing order
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> spread(0.88, 1.12);
  struct Pulse {
    double start, amp, tau;
  };
  std::vector<Pulse> pulses;
  std::vector<float> out(n, 0.0f);
  double crankDeg = 0;
  int next = 0;  // next firing, 90 degrees apart
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / 44100, rpm = rpmAt(t);
    crankDeg += 360 * rpm / 60 / 44100;
    while (crankDeg >= 90.0 * (next + 1)) {
      ++next;
      const int cyl = next % 8;
      pulses.push_back({t, (left[cyl] ? 1.0 : 0.7) * spread(rng), 25.0 / 360 * 60 / rpm});
    }
    double v = 0;
    for (const Pulse& p : pulses) {
      const double u = (t - p.start) / p.tau;
      if (u >= 0 && u < 12) v += p.amp * u * std::exp(1 - u);
    }
    std::erase_if(pulses, [&](const Pulse& p) { return t - p.start > 12 * p.tau; });
    out[i] = float(v);
  }
  return out;
}

TEST(Convolution, EqualsDirectConvolution) {
  struct Case {
    size_t irLength;
    int block;
    size_t signal;
  };
  for (const Case& c : {Case{1, 16, 200}, Case{100, 64, 1000}, Case{128, 128, 1000}, Case{129, 128, 1000},
                        Case{1000, 16, 3000}, Case{1000, 64, 3000}, Case{5000, 128, 8000},
                        Case{17640, 256, 3000}, Case{17640, 128, 2000}}) {
    SCOPED_TRACE(testing::Message() << "ir " << c.irLength << " block " << c.block);
    const auto h = noise(c.irLength, uint32_t(c.irLength), 0.5f);
    const auto x = noise(c.signal, uint32_t(c.signal + 1));
    auto k = ConvolutionKernel::make(h, c.block);
    ASSERT_TRUE(k) << k.error();
    EXPECT_EQ(k->partitions, int((c.irLength + size_t(c.block) - 1) / size_t(c.block)));
    Convolver conv = makeConvolver(*k);
    const auto y = run(conv, x);
    const auto ref = direct(x, h);
    double peak = 0, worst = 0, errEnergy = 0, refEnergy = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      peak = std::max(peak, std::fabs(ref[i]));
      worst = std::max(worst, std::fabs(ref[i] - y[i]));
      errEnergy += (ref[i] - y[i]) * (ref[i] - y[i]);
      refEnergy += ref[i] * ref[i];
    }
    std::printf("ir %5zu block %3d: worst error %.2e of the peak\n", c.irLength, c.block, worst / peak);
    EXPECT_LT(worst / peak, 1e-5);
    EXPECT_LT(std::sqrt(errEnergy / refEnergy), 1e-5);
  }
}

TEST(Convolution, BlocksOfAnySizeGiveTheSameAsSampleBySample) {
  const auto h = noise(700, 3);
  const auto x = noise(5000, 4);
  auto k = ConvolutionKernel::make(h, 64);
  ASSERT_TRUE(k);
  Convolver a = makeConvolver(*k, 0.7f), b = makeConvolver(*k, 0.7f);
  std::vector<float> ya(x.size()), yb(x.size());
  for (size_t i = 0; i < x.size(); ++i) ya[i] = a.processSample(x[i]);
  std::mt19937 rng(5);
  for (size_t i = 0; i < x.size();) {
    const size_t n = std::min<size_t>(rng() % 300, x.size() - i);
    b.process(x.data() + i, yb.data() + i, n);
    i += n;
  }
  EXPECT_EQ(ya, yb);
}

TEST(Convolution, AnImpulseGivesBackEachRecording) {
  for (const auto& r : pistara::tools::recordings()) {
    SCOPED_TRACE(r.member);
    const auto h = recording(r.member);
    auto k = ConvolutionKernel::make(h);
    ASSERT_TRUE(k) << k.error();
    Convolver conv = makeConvolver(*k);
    std::vector<float> impulse(h.size() + 1000, 0.0f);
    impulse[0] = 1;
    const auto y = run(conv, impulse);
    float peak = 0, worst = 0, after = 0;
    for (size_t i = 0; i < h.size(); ++i) {
      peak = std::max(peak, std::fabs(h[i]));
      worst = std::max(worst, std::fabs(h[i] - y[i]));
    }
    for (size_t i = h.size(); i < y.size(); ++i) after = std::max(after, std::fabs(y[i]));
    EXPECT_LT(worst, 1e-6f * peak);
    EXPECT_LT(after, 1e-6f * peak);
  }
}

TEST(Convolution, MixBlendsDryAndWetAndRampsOverABlock) {
  const auto h = noise(300, 9);
  const auto x = noise(4096, 10);
  auto k = ConvolutionKernel::make(h, 128);
  ASSERT_TRUE(k);
  Convolver dry = makeConvolver(*k, 0), wet = makeConvolver(*k, 1), half = makeConvolver(*k, 0.5f);
  const auto yd = run(dry, x), yw = run(wet, x), yh = run(half, x);
  for (size_t i = 0; i < x.size(); ++i) {
    ASSERT_EQ(yd[i], x[i]) << i;  // fully dry: the input, one block late, untouched
    ASSERT_NEAR(yh[i], 0.5f * (yd[i] + yw[i]), 1e-5f) << i;
  }
  // A steady input, no recording: turning the mix up fades the dry signal out over one
  // block instead of cutting it.
  Convolver fade = makeConvolver(*k, 0);
  ASSERT_TRUE(fade.setKernel(nullptr));
  std::vector<float> y;
  for (int i = 0; i < 1024; ++i) {
    if (i == 512) fade.setMix(1);
    y.push_back(fade.processSample(1.0f));
  }
  EXPECT_LE(maxStep(y, 129), 1.0f / 128 + 1e-6f);
  EXPECT_EQ(y.back(), 0.0f);
  fade.setMix(std::nanf(""));
  EXPECT_EQ(fade.mix(), 1.0f);
  fade.setMix(7);
  EXPECT_EQ(fade.mix(), 1.0f);
}

TEST(Convolution, SwitchingRecordingsCrossfadesWithoutAClick) {
  const auto pulses = crossPlanePulses(1.0, [](double) { return 800.0; });
  struct Case {
    const char* from;
    const char* to;
    size_t at;
  };
  for (const Case& c : {Case{"default_0", "minimal_muffling_03", 20000}, Case{"sharp_0", "real_engine_2", 31111},
                        Case{"mild_exhaust_0_reverb", "real_engine_0", 25000}}) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    auto ka = ConvolutionKernel::make(recording(c.from));
    auto kb = ConvolutionKernel::make(recording(c.to));
    ASSERT_TRUE(ka && kb);
    const int parts = std::max(ka->partitions, kb->partitions);
    auto a = Convolver::make(ka->blockSize, parts), b = Convolver::make(ka->blockSize, parts),
         s = Convolver::make(ka->blockSize, parts);
    ASSERT_TRUE(a && b && s);
    ASSERT_TRUE(a->setKernel(&*ka) && b->setKernel(&*kb) && s->setKernel(&*ka));
    std::vector<float> ya, yb, ys;
    for (size_t i = 0; i < pulses.size(); ++i) {
      if (i == c.at) {
        ASSERT_TRUE(s->setKernel(&*kb));
      }
      ya.push_back(a->processSample(pulses[i]));
      yb.push_back(b->processSample(pulses[i]));
      ys.push_back(s->processSample(pulses[i]));
    }
    const size_t block = size_t(ka->blockSize);
    // The switch takes effect at the next block boundary and lasts one block; after it
    // the output is exactly the new recording's, its tail already ringing.
    const size_t fadeStart = (c.at / block + 1) * block, fadeEnd = fadeStart + block;
    for (size_t i = 0; i < fadeStart; ++i) ASSERT_EQ(ys[i], ya[i]) << i;
    for (size_t i = fadeEnd; i < ys.size(); ++i) ASSERT_EQ(ys[i], yb[i]) << i;
    // During the fade each step is a blend of the two outputs' own steps plus the fade's
    // slope (at most pi / 2 per block) times the gap between them; that slope term is what
    // a click would be, and it stays a small fraction of the steps the signals take alone.
    const float own = std::max(maxStep(ya), maxStep(yb));
    float gap = 0, cut = 0;
    for (size_t i = fadeStart; i < fadeEnd; ++i) {
      gap = std::max(gap, std::fabs(yb[i] - ya[i]));
      cut = std::max(cut, std::fabs(yb[i] - ya[i - 1]));  // what cutting straight across would do
    }
    const float fade = maxStep(ys, fadeStart - 1, fadeEnd + 1);
    std::printf("own step %.4f, crossfade %.4f, gap %.4f, a hard cut up to %.4f\n", own, fade, gap, cut);
    EXPECT_LE(fade, own + gap * float(std::numbers::pi / 2 / double(block)) + 1e-6f);
    EXPECT_LE(fade, 1.15f * own);
    EXPECT_GT(cut, 2 * own);
  }
}

TEST(Convolution, SwitchingOffAndOnFadesTheWetSignal) {
  const auto x = crossPlanePulses(0.5, [](double) { return 800.0; });
  auto k = ConvolutionKernel::make(recording("real_engine_2"));
  ASSERT_TRUE(k);
  Convolver c = makeConvolver(*k);
  Convolver ref = makeConvolver(*k);
  std::vector<float> y, r;
  for (size_t i = 0; i < x.size(); ++i) {
    if (i == 5000) {
      ASSERT_TRUE(c.setKernel(nullptr));
    }
    if (i == 12000) {
      ASSERT_TRUE(c.setKernel(&*k));
    }
    y.push_back(c.processSample(x[i]));
    r.push_back(ref.processSample(x[i]));
  }
  EXPECT_LE(maxStep(y), maxStep(r));
  for (size_t i = 5120 + 128; i < 12032; ++i) ASSERT_EQ(y[i], 0.0f);
  for (size_t i = 12032 + 128; i < y.size(); ++i) ASSERT_EQ(y[i], r[i]);
}

TEST(Convolution, RefusesWhatItCannotPlay) {
  EXPECT_FALSE(ConvolutionKernel::make(std::vector<float>{1, 2}, 100));
  EXPECT_FALSE(ConvolutionKernel::make(std::vector<float>{1, 2}, 8));
  EXPECT_FALSE(ConvolutionKernel::make(std::vector<float>{}));
  EXPECT_EQ(ConvolutionKernel::make(std::vector<float>{1, NAN}).error(),
            "impulse response holds a sample that is not a number");
  EXPECT_FALSE(Convolver::make(128, 0));
  EXPECT_FALSE(Convolver::make(48, 4));
  auto k64 = ConvolutionKernel::make(noise(1000, 1), 64);
  auto c = Convolver::make(128, 4);
  ASSERT_TRUE(k64 && c);
  EXPECT_EQ(c->setKernel(&*k64).error(), "impulse response was prepared for another block size");
  auto k128 = ConvolutionKernel::make(noise(1000, 1), 128);
  ASSERT_TRUE(k128);
  EXPECT_EQ(c->setKernel(&*k128).error(), "impulse response is longer than this convolver holds");
  EXPECT_EQ(c->kernel(), nullptr);
}

// Each thread plans, loads and convolves on its own; the planner lock keeps fftw whole,
// and every thread gets exactly what it gets alone.
TEST(Convolution, FourConvolversOnFourThreads) {
  const char* members[4] = {"default_0", "real_engine_1", "sharp_0", "mild_exhaust_0_reverb"};
  auto work = [&](int i) {
    const auto h = recording(members[i]);
    const auto x = noise(20000, uint32_t(100 + i));
    std::vector<float> out;
    for (int round = 0; round < 3; ++round) {
      auto k = ConvolutionKernel::make(h);
      if (!k) return out;
      auto c = Convolver::make(k->blockSize, k->partitions);
      if (!c || !c->setKernel(&*k)) return out;
      c->setMix(0.9f);
      c->reset();
      out.resize(x.size());
      c->process(x.data(), out.data(), x.size());
    }
    return out;
  };
  std::vector<std::vector<float>> alone(4), together(4);
  for (int i = 0; i < 4; ++i) alone[size_t(i)] = work(i);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { together[size_t(i)] = work(i); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(alone[size_t(i)].size(), 20000u);
    EXPECT_EQ(alone[size_t(i)], together[size_t(i)]) << members[i];
  }
}

// Each recording played by a cross-plane V8: two seconds at 800 RPM, a rev to 5000 and
// back, for people to listen to.
TEST(Convolution, WritesAV8ThroughEachRecording) {
  const auto folder = std::filesystem::path(VANTORY_BUILD_DIR) / "listen" / "pistara_recordings";
  std::filesystem::create_directories(folder);
  const auto pulses = crossPlanePulses(5.0, [](double t) {
    if (t < 2) return 800.0;
    if (t < 3) return 800 + 4200 * (t - 2);
    if (t < 3.3) return 5000.0;
    return std::max(800.0, 5000 - 3000 * (t - 3.3));
  });
  writeWav((folder / "pulses.wav").string(), pulses);
  for (const auto& r : pistara::tools::recordings()) {
    SCOPED_TRACE(r.member);
    auto k = ConvolutionKernel::make(recording(r.member));
    ASSERT_TRUE(k);
    Convolver c = makeConvolver(*k);
    std::vector<float> y(pulses.size());
    c.process(pulses.data(), y.data(), y.size());
    float peak = 0;
    for (float v : y) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
    ASSERT_GT(peak, 0.0f);
    // At idle the strongest low component is the firing frequency, 800 / 60 * 4 = 53.3 Hz.
    std::vector<float> idle(y.begin() + 22050, y.begin() + 88200);
    size_t size = 0;
    const auto p = powerSpectrum(idle, size);
    size_t best = 1;
    for (size_t i = 1; double(i) * 44100 / double(size) < 300; ++i)
      if (p[i] > p[best]) best = i;
    const double strongestHz = double(best) * 44100 / double(size);
    std::printf("%-22s strongest below 300 Hz at idle: %.1f Hz\n", r.member, strongestHz);
    for (float& v : y) v *= 0.5f / peak;
    writeWav((folder / (std::string(r.member) + ".wav")).string(), y);
  }
}

// ------------------------------------------------------------------- the file reader

std::vector<uint8_t> wavImage(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, bool extensible = false) {
  std::vector<uint8_t> o;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) o.push_back(uint8_t(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { o.insert(o.end(), t, t + 4); };
  const uint32_t fmtSize = extensible ? 40 : 16;
  tag("RIFF");
  put(uint32_t(4 + 8 + fmtSize + 8 + data.size()), 4);
  tag("WAVE");
  tag("fmt ");
  put(fmtSize, 4);
  put(extensible ? 0xFFFE : format, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bits / 8, 4);
  put(uint32_t(channels * bits / 8), 2);
  put(bits, 2);
  if (extensible) {
    put(22, 2);
    put(bits, 2);
    put(channels == 1 ? 4 : 3, 4);
    put(format, 2);  // the sub-format GUID: the format code, then the standard tail
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    o.insert(o.end(), tail, tail + 14);
  }
  tag("data");
  put(uint32_t(data.size()), 4);
  o.insert(o.end(), data.begin(), data.end());
  return o;
}

TEST(ImpulseResponseFile, ReadsTheCommonSampleFormats) {
  // 16-bit, 24-bit and 32-bit PCM, 32/64-bit float, stereo averaged, extensible header.
  const std::vector<uint8_t> pcm16 = {0x00, 0x40, 0x00, 0xC0};  // 0.5, -0.5
  auto a = pistara::sound::decodeImpulseResponse(wavImage(1, 1, 44100, 16, pcm16));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (std::vector<float>{0.5f, -0.5f}));
  auto b = pistara::sound::decodeImpulseResponse(wavImage(1, 1, 44100, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0}));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*b, (std::vector<float>{0.5f, -0.25f}));
  auto c = pistara::sound::decodeImpulseResponse(wavImage(1, 2, 44100, 16, {0x00, 0x40, 0x00, 0x20}));  // L, R
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (std::vector<float>{0.375f}));
  auto d = pistara::sound::decodeImpulseResponse(wavImage(1, 1, 44100, 32, {0, 0, 0, 0x40}, true));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(*d, (std::vector<float>{0.5f}));
  double v = -0.125;
  std::vector<uint8_t> f64(8);
  std::memcpy(f64.data(), &v, 8);
  auto e = pistara::sound::decodeImpulseResponse(wavImage(3, 1, 44100, 64, f64));
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(*e, (std::vector<float>{-0.125f}));
  // Our own writer's files (float with the extended format chunk and a fact chunk).
  const std::vector<float> samples = {0.25f, -1.0f, 0.0f, 3e-7f};
  auto f = pistara::sound::decodeImpulseResponse(pistara::sound::encodeFloatWav(samples));
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(*f, samples);
}

TEST(ImpulseResponseFile, RefusesBadFilesWithAMessage) {
  const std::vector<uint8_t> one = {0x00, 0x40};
  auto cut = wavImage(1, 1, 44100, 16, {0x00, 0x40, 0x00, 0x40});
  cut.resize(cut.size() - 1);
  auto noFormat = wavImage(1, 1, 44100, 16, one);
  std::memcpy(noFormat.data() + 12, "junk", 4);
  auto oddChunk = wavImage(1, 1, 44100, 16, one);
  oddChunk[16] = 0xFF;
  oddChunk[17] = 0xFF;
  oddChunk[18] = 0xFF;
  oddChunk[19] = 0x7F;
  float nan = NAN;
  std::vector<uint8_t> nanBytes(4);
  std::memcpy(nanBytes.data(), &nan, 4);
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{}, "not a wav file"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a wav file"},
      {wavImage(1, 1, 48000, 16, one), "impulse response is 48000 Hz, not 44100"},
      {wavImage(2, 1, 44100, 4, one), "unsupported wav sample format (2, 4 bit)"},
      {wavImage(1, 1, 44100, 12, one), "unsupported wav sample format (1, 12 bit)"},
      {wavImage(1, 0, 44100, 16, one), "unsupported wav channel count 0"},
      {wavImage(1, 1, 44100, 16, {}), "impulse response is empty"},
      {wavImage(1, 1, 44100, 16, {0, 0, 0, 0}), "impulse response is silent"},
      {wavImage(3, 1, 44100, 32, nanBytes), "impulse response holds a sample that is not a number"},
      {cut, "wav data is cut short"},
      {noFormat, "wav file has no format chunk"},
      {oddChunk, "wav chunk runs past the end of the file"},
  };
  for (const Case& c : cases) {
    auto r = pistara::sound::decodeImpulseResponse(c.bytes);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  auto missing = pistara::sound::loadImpulseResponse("/nonexistent/folder/none.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "none.wav: cannot open the impulse response");
}

// Damaged copies of a real file: every truncation and many random corruptions either load
// as finite samples or are refused; none crashes (the sanitizer build watches the reads).
TEST(ImpulseResponseFile, SurvivesDamagedFiles) {
  const auto good = readBytes(std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/sharp_0.wav");
  ASSERT_GT(good.size(), 100u);
  auto check = [](const std::vector<uint8_t>& bytes) {
    auto r = pistara::sound::decodeImpulseResponse(bytes);
    if (!r) return;
    ASSERT_FALSE(r->empty());
    for (float v : *r) ASSERT_TRUE(std::isfinite(v));
  };
  for (size_t n = 0; n < 200; ++n) check(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    auto bytes = good;
    const int flips = 1 + int(rng() % 6);
    for (int i = 0; i < flips; ++i) {
      // Mostly the header, where the sizes and kinds are.
      const size_t at = rng() % 4 ? rng() % 64 : rng() % bytes.size();
      bytes[at] = uint8_t(rng());
    }
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    check(bytes);
  }
}

}  // namespace
