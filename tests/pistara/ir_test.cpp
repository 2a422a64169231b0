// Our recorded exhausts: the checked-in files are exactly what the generator makes, they
// load, and each sounds like what its name says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "ir_synth.h"
#include "sound/convolution.h"
#include "sound/ir_file.h"
#include "sound_measure.h"

namespace {

using pistara::tools::recordings;
using pistara::tools::synthesiseRecording;
using namespace pistara_test;

std::string irPath(const std::string& member) {
  return std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/" + member + ".wav";
}

// An even-firing V8's exhaust flow at a steady speed: a blow-down pulse every 90 degrees,
// each rising quickly and falling over about 25 degrees of crank.
std::vector<float> evenPulses(double rpm, double seconds) {
  std::vector<float> x(size_t(seconds * 44100), 0.0f);
  const double spacing = 60 / rpm / 4 * 44100, tau = 25.0 / 360 * 60 / rpm * 44100;
  for (double start = 0; start < double(x.size()); start += spacing)
    for (size_t i = size_t(start); i < x.size() && double(i) < start + 12 * tau; ++i) {
      const double u = (double(i) - start) / tau;
      x[i] += float(u * std::exp(1 - u));
    }
  return x;
}

// What a listener hears: the pulses played through the recording.
std::vector<float> heard(const std::vector<float>& h, double rpm) {
  auto k = pistara::sound::ConvolutionKernel::make(h);
  auto c = pistara::sound::Convolver::make(k->blockSize, k->partitions);
  (void)c->setKernel(&*k);
  c->reset();
  const auto x = evenPulses(rpm, 1.0);
  std::vector<float> y(x.size());
  c->process(x.data(), y.data(), x.size());
  return std::vector<float>(y.begin() + 11025, y.end());
}

struct Character {
  double centroidHz, decay20S, decay40S;
  std::vector<float> samples;
  double heard800Hz, heard5000Hz;
  double highShare3000;  // of the sound at 3000 RPM, the energy above 1 kHz
};

const std::map<std::string, Character>& characters() {
  static const std::map<std::string, Character> table = [] {
    std::map<std::string, Character> m;
    for (const auto& r : recordings()) {
      auto s = synthesiseRecording(r.member);
      m[r.member] = {spectralCentroidHz(s), decaySeconds(s, 20), decaySeconds(s, 40), s, spectralCentroidHz(heard(s, 800)),
                     spectralCentroidHz(heard(s, 5000)), energyAbove(heard(s, 3000), 1000)};
    }
    return m;
  }();
  return table;
}

double centroid(const char* member) { return characters().at(member).centroidHz; }

TEST(Recordings, TheTenMembersInTheLibrarysOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"default_0", "Smooth 39"},
      {"real_engine_0", "Real engine 1"},
      {"real_engine_1", "Real engine 2"},
      {"real_engine_2", "Real engine 3"},
      {"sharp_0", "Sharp 1"},
      {"mild_exhaust_0", "Mild exhaust"},
      {"mild_exhaust_0_reverb", "Mild exhaust with reverb"},
      {"minimal_muffling_01", "Minimal muffling 1"},
      {"minimal_muffling_02", "Minimal muffling 2"},
      {"minimal_muffling_03", "Minimal muffling 3"},
  };
  ASSERT_EQ(recordings().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recordings()[i].member, expected[i].first);
    EXPECT_EQ(recordings()[i].spokenName, expected[i].second);
  }
  EXPECT_TRUE(synthesiseRecording("default_1").empty());
}

// The generator is the source of truth: rebuilding every file gives the checked-in bytes.
TEST(Recordings, CheckedInFilesAreTheGeneratorsOutput) {
  for (const auto& r : recordings()) {
    SCOPED_TRACE(r.member);
    const auto onDisk = readBytes(irPath(r.member));
    ASSERT_FALSE(onDisk.empty()) << "missing " << irPath(r.member);
    const auto rebuilt = pistara::tools::recordingFile(r.member);
    EXPECT_LT(onDisk.size(), 80u * 1024);
    EXPECT_TRUE(onDisk == rebuilt) << "run: cmake --build build --target pistara_ir_files";
  }
}

TEST(Recordings, LoadAsUnitEnergyImpulseResponsesWithoutOffset) {
  for (const auto& r : recordings()) {
    SCOPED_TRACE(r.member);
    auto loaded = pistara::sound::loadImpulseResponse(irPath(r.member));
    ASSERT_TRUE(loaded) << loaded.error();
    const auto& h = *loaded;
    const double seconds = double(h.size()) / 44100;
    EXPECT_GE(seconds, 0.1);
    EXPECT_LE(seconds, 0.5);
    double energy = 0, sum = 0, absSum = 0;
    for (float v : h) {
      energy += double(v) * v;
      sum += v;
      absSum += std::fabs(v);
    }
    EXPECT_NEAR(energy, 1.0, 1e-4);
    // Radiated sound is the change of flow: nothing is left at 0 Hz.
    EXPECT_LT(std::fabs(sum), 1e-3 * absSum);
    // It starts with sound, not with the pipes' travel time, and ends in quiet.
    float peak = 0;
    size_t peakAt = 0;
    for (size_t i = 0; i < h.size(); ++i)
      if (std::fabs(h[i]) > peak) peak = std::fabs(h[peakAt = i]);
    EXPECT_LT(peakAt, 441u) << "loudest sample later than 10 ms";
    double lastEnergy = 0;
    for (size_t i = h.size() - h.size() / 50; i < h.size(); ++i) lastEnergy += double(h[i]) * h[i];
    EXPECT_LT(lastEnergy, 1e-4);
  }
}

TEST(Recordings, EachSoundsLikeItsName) {
  for (const auto& r : recordings()) {
    const auto& c = characters().at(r.member);
    std::printf("%-22s centroid %6.0f Hz, heard at 800 RPM %4.0f Hz, at 5000 %4.0f Hz; decay -20 dB %5.1f ms, -40 dB %5.1f ms; above 1 kHz at 3000 RPM %5.1f dB\n",
                r.member, c.centroidHz, c.heard800Hz, c.heard5000Hz, 1000 * c.decay20S, 1000 * c.decay40S, 10 * std::log10(c.highShare3000));
  }
  // Smooth 39 is the muffled standard: darker than everything but nothing.
  for (const auto& r : recordings()) {
    if (std::string(r.member) == "default_0") continue;
    EXPECT_LT(centroid("default_0"), centroid(r.member)) << r.member;
  }
  // Minimal muffling gets rawer from 1 to 3, and each is rawer than the street muffler.
  EXPECT_LT(centroid("mild_exhaust_0"), centroid("minimal_muffling_01"));
  EXPECT_LT(centroid("minimal_muffling_01"), centroid("minimal_muffling_02"));
  EXPECT_LT(centroid("minimal_muffling_02"), centroid("minimal_muffling_03"));
  // Sharp 1 is the brightest of all.
  for (const auto& r : recordings()) {
    if (std::string(r.member) == "sharp_0") continue;
    EXPECT_GT(centroid("sharp_0"), centroid(r.member)) << r.member;
  }
  // And as heard, with an engine's pulses at 3000 RPM: the mufflers keep the highs down,
  // Smooth 39's most, the factory and chambered ones more than any open or barely muffled
  // pipe, and the zoomie lets the most through.
  auto high = [](const char* m) { return characters().at(m).highShare3000; };
  for (const auto& r : recordings()) {
    if (std::string(r.member) == "default_0") continue;
    EXPECT_LT(high("default_0"), high(r.member)) << r.member;
    if (std::string(r.member) == "sharp_0") continue;
    EXPECT_GT(high("sharp_0"), high(r.member)) << r.member;
  }
  for (const char* muffled : {"real_engine_1", "real_engine_2"})
    for (const char* open : {"real_engine_0", "sharp_0", "minimal_muffling_01", "minimal_muffling_02",
                             "minimal_muffling_03"})
      EXPECT_LT(high(muffled), high(open)) << muffled << " vs " << open;
  // Open headers are brighter than the factory system and the chambered one.
  EXPECT_GT(centroid("real_engine_0"), centroid("real_engine_1"));
  EXPECT_GT(centroid("real_engine_0"), centroid("real_engine_2"));

  // The reverb one rings on long after the dry one has died, and begins as it does.
  const auto& dry = characters().at("mild_exhaust_0");
  const auto& wet = characters().at("mild_exhaust_0_reverb");
  EXPECT_GT(wet.decay40S, 2 * dry.decay40S);
  EXPECT_GT(wet.decay40S, 0.2);
  double dot = 0, ea = 0, eb = 0;
  for (size_t i = 0; i < 441; ++i) {
    dot += double(dry.samples[i]) * wet.samples[i];
    ea += double(dry.samples[i]) * dry.samples[i];
    eb += double(wet.samples[i]) * wet.samples[i];
  }
  EXPECT_GT(dot / std::sqrt(ea * eb), 0.9);
  // Unpacked chambers ring longer than a packed factory muffler.
  EXPECT_GT(characters().at("real_engine_2").decay40S, characters().at("default_0").decay40S);
  // The zoomie's short open pipe dies fastest of the dry systems.
  for (const auto& r : recordings()) {
    if (std::string(r.member) == "sharp_0") continue;
    EXPECT_LT(characters().at("sharp_0").decay40S, characters().at(r.member).decay40S) << r.member;
  }

  // Three different real systems: their spectra differ by more than 3 dB across the
  // third-octave bands (about what a muffler swap does to the same engine).
  const char* real[] = {"real_engine_0", "real_engine_1", "real_engine_2"};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      const double d = spectralDistanceDb(characters().at(real[i]).samples, characters().at(real[j]).samples);
      std::printf("distance %s - %s: %.1f dB\n", real[i], real[j], d);
      EXPECT_GT(d, 3.0) << real[i] << " vs " << real[j];
    }
}

TEST(Recordings, DeterministicMathMatchesTheLibrarysWithinRounding) {
  for (double x : {-30.0, -2.5, -1e-3, 0.0, 0.3, 1.0, 7.7, 40.0})
    EXPECT_NEAR(pistara::tools::detExp(x), std::exp(x), 1e-14 * std::exp(x)) << x;
  for (double x : {1e-6, 0.2, 0.7071, 1.0, 1.5, 42.0, 1e5})
    EXPECT_NEAR(pistara::tools::detLog(x), std::log(x), 1e-14 * std::max(1.0, std::fabs(std::log(x)))) << x;
  for (double x : {-100.0, -3.14159, -1.0, 0.0, 0.5, 0.785398, 1.6, 3.0, 4.8, 6.2, 250.0}) {
    EXPECT_NEAR(pistara::tools::detSin(x), std::sin(x), 2e-14) << x;
    EXPECT_NEAR(pistara::tools::detCos(x), std::cos(x), 2e-14) << x;
  }
}

}  // namespace
