// The guided builder's exhaust steps in the library: every car they make loads and idles, open
// headers make more power than the stock manifolds and are louder than them at full throttle,
// and an H-pipe and an X-pipe give the exhaust different spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "guided_dyno.h"

namespace engines_test {
namespace {

const char* const kEngine = "orvel/454_stock_cam.mr";
constexpr double kHoldRpm = 3500;

struct Case {
  const char *step, *option;
};
const Case kCases[] = {
    {"Exhaust", "Stock manifolds and mufflers"}, {"Exhaust", "Open headers"}, {"Crossover pipe", "H-pipe"},
    {"Crossover pipe", "X-pipe"},                {"Crossover pipe", "H-pipe"},
    {"Mufflers", "No mufflers"},
};

// Energy in third-octave bands from 50 Hz to 10 kHz, in decibels against the total, so loudness
// does not count; each band sampled at several frequencies.
std::vector<double> bands(const std::vector<double>& x) {
  std::vector<double> out;
  const size_t n = x.size();
  if (n == 0) return out;
  auto power = [&](double f) {
    const double k = 2 * std::cos(2 * std::numbers::pi * f / kAudioRate);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
      const double s0 = x[i] * w + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  };
  double total = 0;
  for (double centre = 50; centre < 10000; centre *= std::pow(2.0, 1.0 / 3)) {
    double e = 0;
    for (int k = 0; k < 6; ++k) e += power(centre * std::pow(2.0, (k - 2.5) / 18));
    out.push_back(e);
    total += e;
  }
  for (double& b : out) b = 10 * std::log10(b / total + 1e-20);
  return out;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double(std::max<size_t>(1, a.size())));
}

TEST(GuidedExhaustSteps, OpenHeadersFreePowerAndTheCrossoversSoundApart) {
  ASSERT_TRUE(library().ok()) << library().error;
  std::vector<Pull> results(std::size(kCases));
  parallel(results.size(), [&](size_t i) {
    const fs::path file = kEngines / kEngine;
    auto sc = vuveru::ParseScript(readText(file));
    vuveru::CarSpec car = vuveru::NewCar("test", "orvel:test.mr");
    if (!sc || !withOption(**sc, car, kCases[i].step, kCases[i].option)) {
      results[i].error = "no such option";
      return;
    }
    PullPlan plan;
    plan.from = 3000;
    plan.step = 1000;
    plan.holdRpm = kHoldRpm;
    results[i] = pull(file, car, plan);
  });
  std::vector<std::vector<double>> spectra;
  std::printf("%-16s %-30s %5s %6s %8s\n", "step", "option", "idle", "hp", "RMS dB");
  for (size_t i = 0; i < results.size(); ++i) {
    std::printf("%-16s %-30s %5.0f %6.0f %8.1f %s\n", kCases[i].step, kCases[i].option, results[i].idle,
                results[i].peakHp, results[i].rmsDb, results[i].error.c_str());
    spectra.push_back(bands(results[i].sound));
  }
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(kCases[i].option);
    EXPECT_TRUE(results[i].error.empty()) << results[i].error;
    EXPECT_GT(results[i].idle, 400) << "it does not idle";
    EXPECT_GT(results[i].sound.size(), size_t(kAudioRate)) << "too little sound";
  }
  // Without mufflers the blow-downs reach the air whole: far louder at full throttle (about
  // 11 dB), though the leveler lifts the quieter car. A muffled car heard mostly by its intake
  // comes out only some 4 dB under them.
  EXPECT_GT(results[1].rmsDb, results[0].rmsDb + 6) << "open headers are no louder than the stock mufflers";
  EXPECT_GT(results[1].peakHp, results[0].peakHp * 1.05) << "open headers free no power over log manifolds";
  const double apart = distance(spectra[2], spectra[3]), again = distance(spectra[2], spectra[4]);
  std::printf("H against X %.2f dB, H against H %.2f dB\n", apart, again);
  EXPECT_GT(apart, 0.5) << "an H-pipe and an X-pipe sound the same";
  EXPECT_GT(apart, 2 * again) << "the crossovers differ no more than one run from the next";
}

}  // namespace
}  // namespace engines_test
