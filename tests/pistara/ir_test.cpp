// Our recorded exhausts: the checked-in files are exactly what the generator makes, they
// load, and each sounds like what its name says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "ir_synth.h"
#include "sound/ir_file.h"
#include "sound_measure.h"

namespace {

using pistara::tools::recordings;
using pistara::tools::synthesiseRecording;
using namespace pistara_test;

std::string irPath(const std::string& member) {
  return std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/" + member + ".wav";
}

struct Character {
  double centroidHz, decay20S, decay40S;
  std::vector<float> samples;
};

const std::map<std::string, Character>& characters() {
  static const std::map<std::string, Character> table = [] {
    std::map<std::string, Character> m;
    for (const auto& r : recordings()) {
      auto s = synthesiseRecording(r.member);
      m[r.member] = {spectralCentroidHz(s), decaySeconds(s, 20), decaySeconds(s, 40), s};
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
    std::printf("%-22s centroid %6.0f Hz  decay -20 dB %5.1f ms  -40 dB %5.1f ms\n", r.member, c.centroidHz,
                1000 * c.decay20S, 1000 * c.decay40S);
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
  // Open headers are brighter than the factory system and the chambered one.
  EXPECT_GT(centroid("real_engine_0"), centroid("real_engine_1"));
  EXPECT_GT(centroid("real_engine_0"), centroid("real_engine_2"));

  // The reverb one rings on long after the dry one has died, and begins as it does.
  const auto& dry = characters().at("mild_exhaust_0");
  const auto& wet = characters().at("mild_exhaust_0_reverb");
  EXPECT_GT(wet.decay40S, 3 * dry.decay40S);
  EXPECT_GT(wet.decay40S, 0.15);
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
