// The exhaust built from pipes, the recorded exhaust and the rest of the engine's sound,
// measured the way a listener would notice: pitch, rhythm, tone, level and clicks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "instance.h"
#include "script/load.h"
#include "sound/pipes.h"
#include "sound_fixtures.h"
#include "stereo_wav.h"
#include "sound_measure.h"

namespace pistara {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// The measurements run seconds of engine each; the sanitizer build keeps the cheap checks.
#define MEASUREMENT_ONLY_IN_RELEASE() \
  if (kSanitized) GTEST_SKIP() << "a measurement: it runs in the release build"

using pistara_test::powerSpectrum;
using pistara_test::spectralDistanceDb;

struct Capture {
  std::vector<float> left, right;
  std::vector<float> mono() const {
    std::vector<float> m(left.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (left[i] + right[i]);
    return m;
  }
};

// An engine on the stand, running, heard through the ring as the sound thread reads it.
struct Bench {
  std::unique_ptr<Instance> in;
  explicit Bench(const EngineDescription& d, uint64_t seed = 1) {
    auto made = Instance::create(d, seed);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error());
    if (made) in = std::move(*made);
  }
  void start() {
    in->setIgnition(true);
    in->setStarter(true);
    in->setThrottle(0.15);
    run(0.8);
    in->setStarter(false);
    in->setThrottle(0);
    run(1.2);
  }
  // Runs for seconds; each tick calls tick(t) first. Frames are kept when capture is given.
  void run(double seconds, Capture* capture = nullptr, const std::function<void(double)>& tick = {}) {
    int ticks = int(std::lround(seconds * 60));
    int16_t buf[2 * 2048];
    for (int i = 0; i < ticks; ++i) {
      if (tick) tick(i / 60.0);
      in->update(1.0 / 60);
      int got;
      while ((got = in->readAudioStereo(buf, 2048)) > 0) {
        if (!capture) continue;
        for (int k = 0; k < got; ++k) {
          capture->left.push_back(buf[2 * k] / 32768.f);
          capture->right.push_back(buf[2 * k + 1] / 32768.f);
        }
      }
    }
  }
  // Held on the dyno at rpm and throttle; settles, then captures. From rest the dyno spins
  // the engine up itself. The crank's mean speed over the capture is what its lines follow:
  // at any one instant the firing pulses have it a percent or so off that.
  Capture held(double rpm, double throttle, double seconds, double* meanRpm = nullptr) {
    in->setIgnition(true);
    in->setDyno(true, true, rpm);
    in->setThrottle(throttle);
    run(0.7);
    Capture c;
    double sum = 0;
    int ticks = 0;
    run(seconds, &c, [&](double) { sum += in->engine.omega * 60.0 / (2.0 * fixtures::kPi), ++ticks; });
    if (meanRpm) *meanRpm = ticks ? sum / ticks : 0;
    return c;
  }
};

EngineDescription piped(EngineDescription d, const fixtures::PipeLayout& p) {
  fixtures::fitPipes(d, p);
  d.impulseResponse = "real_engine_2";
  d.impulseResponseFile = std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/real_engine_2.wav";
  return d;
}

// Energy within +-3 % of a frequency.
double bandEnergy(const std::vector<double>& p, size_t n, double hz, double rate = 44100) {
  double e = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    double f = double(i) * rate / double(n);
    if (f >= hz * 0.97 && f <= hz * 1.03) e += p[i];
  }
  return e;
}

// The strongest component between lo and hi Hz, from a spectrum smoothed over 1 Hz.
double strongestHz(const std::vector<float>& x, double lo, double hi) {
  size_t n = 0;
  auto p = powerSpectrum(x, n);
  double best = 0, at = 0;
  for (size_t i = 1; i + 1 < p.size(); ++i) {
    double f = double(i) * 44100 / double(n);
    if (f < lo || f > hi) continue;
    double v = p[i - 1] + p[i] + p[i + 1];
    if (v > best) best = v, at = f;
  }
  return at;
}


double firingHz(double rpm, int cylinders) { return rpm / 60.0 * cylinders / 2.0; }

// The engine's true speed over a capture: the crank's, not the smoothed reading.
double rpmOf(const Bench& b) { return b.in->engine.omega * 60.0 / (2.0 * fixtures::kPi); }

// Largest sample-to-sample step against the bound the signal itself allows: K times the rms
// step of the 100 ms around it (Parseval: that is 2 pi times the rms frequency times the rms
// level, over the sample rate). A click is a step far outside what the local spectrum makes.
struct StepCheck {
  double worstRatio = 0;
  size_t at = 0;
  bool finite = true;
};
StepCheck steps(const std::vector<float>& x) {
  StepCheck s;
  const size_t w = 4410;
  if (x.size() < 2 * w) return s;
  std::vector<double> d2(x.size(), 0.0), sum(x.size() + 1, 0.0);
  for (size_t i = 1; i < x.size(); ++i) {
    if (!std::isfinite(x[i])) s.finite = false;
    double d = double(x[i]) - x[i - 1];
    d2[i] = d * d;
  }
  for (size_t i = 0; i < x.size(); ++i) sum[i + 1] = sum[i] + d2[i];
  for (size_t i = 1; i < x.size(); ++i) {
    size_t lo = i > w / 2 ? i - w / 2 : 0, hi = std::min(x.size(), lo + w);
    lo = hi - w;
    double rms = std::sqrt((sum[hi] - sum[lo]) / double(w));
    double r = std::sqrt(d2[i]) / std::max(rms, 1e-5);
    if (r > s.worstRatio) s.worstRatio = r, s.at = i;
  }
  return s;
}
constexpr double kClickRatio = 14;

// 16-bit stereo, as the game plays it.
void writeCase(const std::string& name, const Capture& c) {
  std::vector<int16_t> stereo;
  stereo.reserve(2 * c.left.size());
  for (size_t i = 0; i < c.left.size(); ++i) {
    stereo.push_back(int16_t(std::lround(std::clamp(c.left[i], -1.f, 1.f) * 32767)));
    stereo.push_back(int16_t(std::lround(std::clamp(c.right[i], -1.f, 1.f) * 32767)));
  }
  EXPECT_TRUE(pistara::stand::writeWav(std::string(VANTORY_BUILD_DIR) + "/pipes_" + name + ".wav", stereo)) << name;
}

// Idle, a rev to the limiter and back, written for people to listen to.
Capture idleRevIdle(Bench& b) {
  Capture c;
  b.run(1.5, &c);
  b.run(1.4, &c, [&](double) { b.in->setThrottle(1.0); });
  b.run(1.2, &c, [&](double) { b.in->setThrottle(0.0); });
  return c;
}

TEST(PipeExhaust, TheNetworkFollowsTheLayout) {
  struct Case {
    fixtures::PipeLayout layout;
    int outlets;
    int pipeCount;
  };
  for (const auto& c : std::vector<Case>{{fixtures::longTubes(), 2, 2},
                                         {fixtures::zoomies(), 8, 8},
                                         {fixtures::castIron(), 2, 2},
                                         {fixtures::withCrossover(fixtures::longTubes(), "x"), 2, 1},
                                         {fixtures::withCrossover(fixtures::longTubes(), "h"), 2, 2}}) {
    Bench b(piped(fixtures::bigBlockV8(), c.layout));
    EXPECT_EQ(b.in->sound.pipes.outletCount(), c.outlets) << c.layout.header << " " << c.layout.crossover;
    EXPECT_EQ(b.in->pipeExhaustCount(), c.pipeCount);
    auto tubes = b.in->sound.pipes.describe();
    auto has = [&](const std::string& what) {
      return std::any_of(tubes.begin(), tubes.end(), [&](const std::string& t) { return t.starts_with(what); });
    };
    EXPECT_EQ(has("chamber"), c.layout.muffler == "chambered" || c.layout.muffler == "stock");
    EXPECT_EQ(has("x-pipe"), c.layout.crossover == "x");
    EXPECT_EQ(has("h-pipe"), c.layout.crossover == "h");
    EXPECT_EQ(has("log"), c.layout.header == "manifold");
    EXPECT_EQ(has("collector"), c.layout.header == "long_tube");
  }
  // A script with one bank in pipes and one through its recording: the recording is found in
  // the library's folder, and every cylinder is heard either way.
  const std::string scripts = std::string(VANTORY_FIXTURES) + "/scripts";
  auto d = loadEngine(scripts + "/engines/big_block.mr",
                      {scripts + "/lib", scripts + "/engines", std::string(VANTORY_SOURCE_DIR) + "/pistara/pz"});
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_TRUE(d->impulseResponseFile.ends_with("ir/real_engine_2.wav")) << d->impulseResponseFile;
  Bench mixed(*d);
  EXPECT_TRUE(mixed.in->sound.hasRecording());
  EXPECT_EQ(mixed.in->pipeExhaustCount(), 1);
  EXPECT_EQ(mixed.in->setExhaustSound(true), 1);
  EXPECT_EQ(mixed.in->setExhaustSound(false), 0);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(mixed.in->sound.pipes.carries(c), d->cylinders[size_t(c)].exhaustSystem == 0);
  // Without pipes the engine has no pipe exhausts and plays its recording either way.
  Bench plain(fixtures::bigBlockV8());
  EXPECT_EQ(plain.in->pipeExhaustCount(), 0);
  EXPECT_EQ(plain.in->setExhaustSound(false), 0);
}

// The exhaust's velocity decay is how quickly the gas's motion dies away in its pipes: a pulse
// given to one port rings on in open long tubes for longer the less it decays, and the plain
// value is the pipes as they were.
TEST(PipeExhaust, VelocityDecayIsHowLongThePipesRing) {
  auto ring = [](double decay) {
    EngineDescription d = piped(fixtures::bigBlockV8(), fixtures::longTubes("none"));
    if (decay >= 0)
      for (Exhaust& ex : d.exhausts) ex.velocityDecay = decay;
    sound::PipeNetwork n = sound::PipeNetwork::build(d, std::vector<double>(d.cylinders.size(), 0.0), 44100);
    std::vector<float> flow(d.cylinders.size(), 0.f), out;
    for (int s = 0; s < 44100 / 4; ++s) {
      flow[0] = s < 40 ? float(std::sin(fixtures::kPi * s / 40.0)) : 0.f;
      float l = 0, r = 0;
      n.step(flow.data(), l, r);
      out.push_back(0.5f * (l + r));
    }
    return out;
  };
  const std::vector<float> unset = ring(-1);
  EXPECT_EQ(ring(0.5), unset);
  double last = 1e9;
  std::string figures;
  for (double decay : {0.1, 0.5, 0.9}) {
    const double t = pistara_test::decaySeconds(ring(decay), 30);
    figures += fmt::format("{}: {:.1f} ms  ", decay, 1e3 * t);
    EXPECT_LT(t, 0.85 * last) << "velocity decay " << decay;
    last = t;
  }
  RecordProperty("ring_30db", figures);
}

// At idle the firing frequency is the strongest low component, and it follows the engine
// held at speeds through a sweep: there the strongest low component is an order of the crank
// and the firing frequency stands within a few dB of it (under load the waves steepen, and a
// cross-plane bank's own rhythm, the crank orders beside the firing frequency, grows with it).
TEST(PipeExhaust, FiringFrequencyLeadsAtIdleAndFollowsTheRevs) {
  MEASUREMENT_ONLY_IN_RELEASE();
  Bench b(piped(fixtures::bigBlockV8(), fixtures::longTubes()));
  b.start();
  // The flare after the catch settles first: the idle is heard where it holds.
  b.run(2.0);
  Capture idle;
  double rpmSum = 0;
  int ticks = 0;
  b.run(2.0, &idle, [&](double) { rpmSum += rpmOf(b), ++ticks; });
  double f = firingHz(rpmSum / ticks, 8);
  double got = strongestHz(idle.mono(), 20, 1.5 * f);
  RecordProperty("idle_firing_hz", std::to_string(f));
  RecordProperty("idle_strongest_hz", std::to_string(got));
  EXPECT_NEAR(got, f, 0.05 * f);
  // With long tubes it leads everything below 400 Hz, the pipes' own notes included.
  EXPECT_NEAR(strongestHz(idle.mono(), 20, 400), f, 0.05 * f);
  for (double rpm : {1500.0, 2500.0, 3500.0}) {
    double mean = 0;
    Capture c = b.held(rpm, 0.3, 1.0, &mean);
    const double crank = mean / 60, fr = firingHz(mean, 8);
    const double top = strongestHz(c.mono(), 20, 1.5 * fr);
    const double order = std::round(top / crank);
    EXPECT_GE(order, 1) << rpm << " rpm";
    EXPECT_NEAR(top, order * crank, 0.05 * crank) << rpm << " rpm: the strongest low component is no order of the crank";
    size_t n = 0;
    const auto p = powerSpectrum(c.mono(), n);
    EXPECT_GT(bandEnergy(p, n, fr), 0.25 * bandEnergy(p, n, top)) << rpm << " rpm: the firing frequency is lost";
  }
}

// No NaN, no DC, no clicks across a sweep, a change of simulation frequency, a switch
// between the pipes and the recording, and the limiter; the detector itself catches a click
// a fraction of the signal's own level.
TEST(PipeExhaust, NoClicksNoDcAcrossEveryChange) {
  Bench b(piped(fixtures::bigBlockV8(), fixtures::longTubes()));
  b.start();
  ASSERT_TRUE(b.in->sound.hasRecording()) << "the long tubes' recording should be found";
  Capture c;
  b.run(3.0, &c, [&](double t) {
    b.in->setThrottle(std::min(1.0, t / 1.5));  // a sweep up into the limiter
    if (std::abs(t - 0.5) < 1e-6) b.in->setSimulationFrequency(6000);
    if (std::abs(t - 1.0) < 1e-6) b.in->setSimulationFrequency(12000);
    if (std::abs(t - 1.3) < 1e-6) b.in->setExhaustSound(true);
    if (std::abs(t - 2.2) < 1e-6) b.in->setExhaustSound(false);
  });
  // Long enough after the lift for the crank to have coasted down to its idle.
  b.run(1.6, &c, [&](double) { b.in->setThrottle(0); });
  writeCase("changes", c);
  for (const auto* side : {&c.left, &c.right}) {
    StepCheck s = steps(*side);
    EXPECT_TRUE(s.finite);
    RecordProperty("worst_step_ratio", std::to_string(s.worstRatio));
    EXPECT_LT(s.worstRatio, kClickRatio) << "at sample " << s.at;
    double mean = 0, ms = 0;
    for (float v : *side) mean += v, ms += double(v) * v;
    mean /= double(side->size());
    EXPECT_LT(std::abs(mean), 0.02 * std::sqrt(ms / double(side->size())));
  }
  // The same sound with a click of its rms level there is caught, in the idle after the lift,
  // where a click is heard best (the level of the 100 ms around it: idle and full throttle
  // now lie far apart). The lift-off's pops are steep fronts of their own there, up to some
  // ten times the rms step, so a smaller click hides among them.
  std::vector<float> clicked = c.left;
  const size_t at = clicked.size() - size_t(0.3 * 44100);
  double ms = 0;
  for (size_t i = at - 2205; i < at + 2205; ++i) ms += double(clicked[i]) * clicked[i];
  const float jump = float(std::sqrt(ms / 4410.0));
  for (size_t i = at; i < clicked.size(); ++i) clicked[i] += jump;
  EXPECT_GT(steps(clicked).worstRatio, kClickRatio);
}

// Spectra of the layouts, held at 3,000 rpm at full throttle. The distance is the rms
// difference of their third-octave levels (each against its own total, so level does not
// count); a layout against itself with another seed (the burn's own spread) sets the floor.
TEST(PipeExhaust, LayoutsSoundMeasurablyDifferent) {
  MEASUREMENT_ONLY_IN_RELEASE();
  auto spectrum = [](const fixtures::PipeLayout& p, uint64_t seed) {
    Bench b(piped(fixtures::bigBlockV8(), p), seed);
    return b.held(3000, 1.0, 1.0).mono();
  };
  const std::vector<std::pair<std::string, fixtures::PipeLayout>> layouts = {
      {"long_tube_chambered", fixtures::longTubes()},
      {"long_tube_open", fixtures::longTubes("none")},
      {"zoomies", fixtures::zoomies()},
      {"cast_iron_stock", fixtures::castIron()},
      {"x_pipe", fixtures::withCrossover(fixtures::longTubes(), "x")},
      {"h_pipe", fixtures::withCrossover(fixtures::longTubes(), "h")}};
  std::vector<std::vector<float>> s;
  for (auto& [name, p] : layouts) s.push_back(spectrum(p, 1));
  const double floor = spectralDistanceDb(s[0], spectrum(layouts[0].second, 7));
  RecordProperty("same_layout_other_seed_db", std::to_string(floor));
  // Two captures of one layout differ by about the floor; twice it is beyond that spread.
  const double threshold = std::max(1.0, 2 * floor);
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i + 1; j < 4; ++j) {
      double dist = spectralDistanceDb(s[i], s[j]);
      RecordProperty(layouts[i].first + "_vs_" + layouts[j].first, std::to_string(dist));
      EXPECT_GT(dist, threshold) << layouts[i].first << " vs " << layouts[j].first;
    }
  double xh = spectralDistanceDb(s[4], s[5]);
  RecordProperty("x_vs_h", std::to_string(xh));
  EXPECT_GT(xh, threshold);
}

// Orders of the crank: an odd-fire V6 has the one-and-a-half order an even-fire one lacks; a
// cross-plane V8's banks fire unevenly, a flat crank's do not.
TEST(PipeExhaust, CrankLayoutsCarryTheirOwnRhythm) {
  MEASUREMENT_ONLY_IN_RELEASE();
  auto orders = [](const EngineDescription& d, bool leftOnly, std::vector<double> ks, double ref) {
    Bench b(piped(d, fixtures::longTubes("none")));
    Capture c = b.held(3000, 0.6, 2.0);
    const double order = rpmOf(b) / 60.0;
    size_t n = 0;
    auto p = powerSpectrum(leftOnly ? c.left : c.mono(), n);
    double e = 0;
    for (double k : ks) e += bandEnergy(p, n, k * order);
    return e / bandEnergy(p, n, ref * order);
  };
  const double odd = orders(fixtures::v6(true), false, {1.5}, 3);
  const double even = orders(fixtures::v6(false), false, {1.5}, 3);
  RecordProperty("v6_order_1_5_odd", std::to_string(odd));
  RecordProperty("v6_order_1_5_even", std::to_string(even));
  EXPECT_GT(odd, 0.1);
  EXPECT_GT(odd, 10 * even);
  const double cross = orders(fixtures::crossPlaneV8(), true, {0.5, 1, 1.5}, 2);
  const double flat = orders(fixtures::flatPlaneV8(), true, {0.5, 1, 1.5}, 2);
  RecordProperty("v8_uneven_cross", std::to_string(cross));
  RecordProperty("v8_uneven_flat", std::to_string(flat));
  EXPECT_GT(cross, 5 * flat);
}

// The leveler brings full throttle near its target (a peak level) and lifts idle by no more
// than its boost, and the files of each case are written for listening.
TEST(PipeExhaust, LevelNearTheTargetAndFilesForListening) {
  MEASUREMENT_ONLY_IN_RELEASE();
  const std::vector<std::pair<std::string, fixtures::PipeLayout>> cases = {
      {"long_tube_chambered", fixtures::longTubes()}, {"long_tube_open", fixtures::longTubes("none")},
      {"zoomies", fixtures::zoomies()}, {"cast_iron_stock", fixtures::castIron()},
      {"x_pipe", fixtures::withCrossover(fixtures::longTubes(), "x")},
      {"h_pipe", fixtures::withCrossover(fixtures::longTubes(), "h")}};
  for (auto& [name, layout] : cases) {
    Bench b(piped(fixtures::bigBlockV8(), layout));
    b.start();
    const bool measured = name == "long_tube_chambered";
    if (measured) b.run(3.0);  // the leveler lets go of the start's flare slowly
    Capture c = idleRevIdle(b);
    writeCase(name, c);
    if (!measured) continue;
    double audio[10];
    b.in->audioParams(audio, 10);
    const double target = audio[7] / 32768.0;
    // Peak level, as the leveler reads it: the 90th percentile of the peaks of 100 ms windows.
    auto peakLevel = [](const std::vector<float>& x, size_t from, size_t to) {
      std::vector<double> peaks;
      for (size_t i = from; i + 4410 <= to; i += 4410) {
        double p = 0;
        for (size_t k = i; k < i + 4410; ++k) p = std::max(p, double(std::abs(x[k])));
        peaks.push_back(p);
      }
      std::sort(peaks.begin(), peaks.end());
      return peaks[peaks.size() * 9 / 10];
    };
    const double idle = peakLevel(c.left, 22050, size_t(1.5 * 44100));
    const double full = peakLevel(c.left, size_t(2.0 * 44100), size_t(2.8 * 44100));
    RecordProperty("idle_peak_over_target", std::to_string(idle / target));
    RecordProperty("full_peak_over_target", std::to_string(full / target));
    // Full throttle within 3 dB of the target (the saturation's knee bends peaks down); idle
    // lifted by the leveler's boost at most, so well below it: load is heard. How far below is
    // the engine's own: its bare pulses at idle lie 20 dB under those at 5,000 RPM and full
    // load, through these pipes 26 dB, and the limiter's pops, which set the full peak here,
    // stand 12 dB over that bark again; the leveler's boost lifts both alike. So idle lies
    // near 0.01 of the target, and lost would be well under it.
    EXPECT_NEAR(full / target, 1.0, 0.3);
    EXPECT_LT(idle / target, 0.5);
    EXPECT_GT(idle / target, 0.006) << "idle is lost";
  }
}

// Every parameter the game sets is reported back and changes what is heard.
TEST(PipeExhaust, AudioParametersAreInForce) {
  MEASUREMENT_ONLY_IN_RELEASE();
  auto render = [](const std::function<void(Instance&)>& set) {
    Bench b(piped(fixtures::bigBlockV8(), fixtures::longTubes()));
    set(*b.in);
    return b.held(3000, 1.0, 0.5).mono();
  };
  const auto base = render([](Instance&) {});
  struct P {
    int param;
    double value;
  };
  for (P p : std::vector<P>{{1, 0.0}, {3, 4.0}, {5, 0.0}, {6, 200.0}, {2, 3.0}}) {
    auto changed = render([&](Instance& in) { in.setAudioParam(p.param, p.value); });
    EXPECT_GT(spectralDistanceDb(base, changed), 0.3) << "parameter " << p.param;
  }
  Bench b(piped(fixtures::bigBlockV8(), fixtures::longTubes()));
  b.in->setAudioParam(1, 0.4);
  b.in->setAudioParam(6, 3000);
  b.in->setAudioParam(7, 20000);
  b.in->setAudioParam(8, 3);
  b.in->setAudioParam(3, 0.1);
  b.in->setAudioParam(5, 1);
  b.in->setAudioParam(12, 2);
  b.in->setAudioParam(7, std::nan(""));
  double v[10];
  b.in->audioParams(v, 10);
  EXPECT_EQ(v[1], 0.4);
  EXPECT_EQ(v[6], 3000);
  EXPECT_EQ(v[7], 20000);
  EXPECT_EQ(v[8], 3);
  EXPECT_EQ(v[3], 0.1);
  EXPECT_EQ(v[5], 1);
  EXPECT_EQ(b.in->sound.levelerTarget, 20000);
}

// The limiter's cut sends unburnt fuel down the pipes: with the crack it pops, without it
// does not; twice the strength is louder.
TEST(PipeExhaust, TheLimiterAndTheLiftOffCrackAsStrongAsAsked) {
  MEASUREMENT_ONLY_IN_RELEASE();
  struct Shares {
    double limiter, lift;
  };
  auto crackEnergy = [](double strength, uint64_t seed) {
    Bench b(piped(fixtures::bigBlockV8(), fixtures::longTubes("none")), seed);
    b.in->setAudioParam(12, strength);
    b.start();
    Capture limiter, lift;
    b.run(2.0, &limiter, [&](double) { b.in->setThrottle(1.0); });
    b.run(1.0, &lift, [&](double) { b.in->setThrottle(0.0); });
    // Energy above 4 kHz: the crack's snap, which the bark hardly has.
    return Shares{pistara_test::energyAbove(limiter.mono(), 4000), pistara_test::energyAbove(lift.mono(), 4000)};
  };
  // Pops are drawn at random, a few in a second's lift: with the seed alone one run's lift
  // share with the crack lies 1.4 to 1.8 times the one without, so three runs are pooled.
  auto pooled = [&](double strength) {
    Shares sum{0, 0};
    for (uint64_t seed : {1, 2, 3}) {
      const Shares s = crackEnergy(strength, seed);
      sum.limiter += s.limiter / 3, sum.lift += s.lift / 3;
    }
    return sum;
  };
  const Shares none = pooled(0), normal = pooled(1), twice = pooled(2);
  RecordProperty("limiter_hf_share_none", std::to_string(none.limiter));
  RecordProperty("limiter_hf_share_normal", std::to_string(normal.limiter));
  RecordProperty("limiter_hf_share_twice", std::to_string(twice.limiter));
  RecordProperty("lift_hf_share_none", std::to_string(none.lift));
  RecordProperty("lift_hf_share_normal", std::to_string(normal.lift));
  EXPECT_GT(normal.limiter, 1.5 * none.limiter);
  EXPECT_GT(twice.limiter, normal.limiter);
  EXPECT_GT(normal.lift, 1.5 * none.lift);
}

}  // namespace
}  // namespace pistara
