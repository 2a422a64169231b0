// Engine families sound like themselves: at the same crank speed, the order spectra of a
// cross-plane V8, an inline four, an even-fire V6, an odd-fire V6 and a flat-plane V8 lie
// well apart, while two stretches of one engine's sound lie close together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine_files.h"

namespace engines_test {
namespace {

constexpr double kRpm = 3000;
constexpr double kWindow = 1.0;  // seconds per stretch

const fs::path kFixtures = VANTORY_FIXTURES;

// The sound at a held speed: two stretches of mono audio.
struct Heard {
  std::string error;
  std::vector<double> a, b;
};

Heard hear(const fs::path& file) {
  Heard h;
  Stand s(library(), file, kProgram);
  if (!s.h) {
    h.error = s.error.substr(0, s.error.find('\n'));
    return h;
  }
  Module& m = library();
  m.pz_set_ignition(s.h, 1);
  m.pz_set_starter(s.h, 1);
  m.pz_set_throttle(s.h, 0.35);
  m.pz_set_dyno(s.h, 1, 1, kRpm);
  s.run(0.5);
  m.pz_set_starter(s.h, 0);
  s.run(2.0);
  s.recording = true;
  s.run(2 * kWindow + 0.1);
  if (std::fabs(s.rpm() - kRpm) > 60) h.error = "the dyno does not hold it at " + std::to_string(int(kRpm));
  const size_t n = size_t(kWindow * kAudioRate);
  if (s.audio.size() < 4 * n) {
    h.error = "too little sound";
    return h;
  }
  for (size_t i = 0; i < 2 * n; ++i) {
    double v = 0.5 * (double(s.audio[2 * i]) + double(s.audio[2 * i + 1]));
    (i < n ? h.a : h.b).push_back(v);
  }
  return h;
}

// Energy around each half order of the crank speed (0.5 to 12), in decibels against the
// total, so loudness does not count.
std::vector<double> orderSpectrum(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = x[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n)));
  const double rot = kRpm / 60, df = double(kAudioRate) / double(n);
  auto power = [&](double f) {  // Goertzel at f
    const double k = 2 * std::cos(2 * std::numbers::pi * f / kAudioRate);
    double s1 = 0, s2 = 0;
    for (double v : w) {
      double s0 = v + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  };
  std::vector<double> bands;
  double total = 0;
  for (int h = 1; h <= 24; ++h) {
    const double f = 0.5 * h * rot;
    double e = 0;
    for (double g = f * 0.97; g <= f * 1.03; g += df) e += power(g);
    bands.push_back(e);
    total += e;
  }
  for (double& e : bands) e = std::max(-50.0, 10 * std::log10(e / total + 1e-30));
  return bands;
}

double distance(const std::vector<double>& p, const std::vector<double>& q) {
  double sum = 0;
  for (size_t i = 0; i < p.size(); ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
  return std::sqrt(sum / double(p.size()));
}

TEST(EngineSound, FamiliesAreFarApartAndEachIsCloseToItself) {
  ASSERT_TRUE(library().ok()) << library().error;
  const std::vector<std::pair<std::string, fs::path>> families = {
      {"cross-plane V8", kEngines / "orvel" / "454_stock_cam.mr"},
      {"inline four", kFixtures / "inline_four.mr"},
      {"even-fire V6", kFixtures / "even_fire_v6.mr"},
      {"odd-fire V6", kFixtures / "odd_fire_v6.mr"},
      {"flat-plane V8", kFixtures / "flat_plane_v8.mr"},
  };
  for (const auto& [name, file] : families) ASSERT_TRUE(fs::exists(file)) << file;
  std::vector<Heard> heard(families.size());
  parallel(families.size(), [&](size_t i) { heard[i] = hear(families[i].second); });
  std::vector<std::vector<double>> spectra;
  double within = 0;
  for (size_t i = 0; i < families.size(); ++i) {
    ASSERT_TRUE(heard[i].error.empty()) << families[i].first << ": " << heard[i].error;
    auto sa = orderSpectrum(heard[i].a), sb = orderSpectrum(heard[i].b);
    double d = distance(sa, sb);
    std::printf("%-16s itself %5.2f dB\n", families[i].first.c_str(), d);
    within = std::max(within, d);
    spectra.push_back(sa);
  }
  for (size_t i = 0; i < families.size(); ++i)
    for (size_t j = i + 1; j < families.size(); ++j) {
      double d = distance(spectra[i], spectra[j]);
      std::printf("%-16s %-16s %5.2f dB\n", families[i].first.c_str(), families[j].first.c_str(), d);
      EXPECT_GT(d, std::max(3.0, 2 * within)) << families[i].first << " and " << families[j].first << " sound alike";
    }
}

}  // namespace
}  // namespace engines_test
