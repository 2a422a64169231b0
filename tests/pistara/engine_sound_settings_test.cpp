// The engine's own sound settings: each changes its share of the sound the way it says, leaves
// the engine itself as it runs, and at its plain value leaves the sound as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "adders_harness.h"
#include "sound_measure.h"

namespace pistara {
namespace {

using testing::Stand;

struct Heard {
  std::vector<float> mono;
  double rpm = 0;
};

// What the stand plays over the next seconds, with what it had played before left out; the
// speed it ends at.
Heard heard(Stand& s, double seconds) {
  int16_t buf[2 * 2048];
  while (api::read_audio_stereo(s.h, buf, 2048) > 0) {
  }
  Heard out;
  s.run(seconds, [&](double, const testing::Readings&) {
    int got = 0;
    while ((got = api::read_audio_stereo(s.h, buf, 2048)) > 0)
      for (int i = 0; i < got; ++i) out.mono.push_back(float(buf[2 * i] + buf[2 * i + 1]) / 65536.f);
  });
  out.rpm = s.read().rpm;
  return out;
}

// Held at 3,000 RPM on the dyno at a throttle, settled for a second, then half a second heard.
// A leveler held at 1 and a low volume keep the output off its limiter, so levels are heard as
// they are.
Heard heldAndHeard(const EngineDescription& d, double throttle, double timingDeg, bool asItIs = false) {
  Stand s(d);
  api::ext_set_timing_offset(s.h, timingDeg);
  if (asItIs) {
    api::set_audio_param(s.h, 8, 1.0);
    api::set_volume(s.h, 0.2);
  }
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, throttle);
  api::set_dyno(s.h, 1, 1, 3000);
  s.run(1.0);
  return heard(s, 0.5);
}

double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

std::string recording(const char* member) {
  return std::string(VANTORY_SOURCE_DIR) + "/pistara/pz/ir/" + member + ".wav";
}

TEST(EngineSoundSettings, EachSettingChangesItsShareAndThePlainValueChangesNothing) {
  struct Case {
    const char* what;
    std::function<EngineDescription()> engine;
    std::function<void(EngineDescription&, double)> set;
    double less, plain, more;
    double throttle, timingDeg;
    bool asItIs;
    std::function<double(const std::vector<float>&)> figure;
  };
  const std::vector<Case> cases = {
      // Timing well past the point where this fuel lets the end gas go off: it knocks.
      {"knock_volume: the knock's share of the highs", [] { return fixtures::ratedV8(93); },
       [](EngineDescription& d, double v) { d.engine.knockVolume = v; }, 0, 1, 4, 1.0, 16, false,
       [](const std::vector<float>& x) { return pistara_test::energyAbove(x, 1500); }},
      {"hf_gain: the share of the highs", [] { return fixtures::bigBlockV8(); },
       [](EngineDescription& d, double v) { d.engine.hfGain = v; }, 0, 0.01, 0.03, 0.5, 0, false,
       [](const std::vector<float>& x) { return pistara_test::energyAbove(x, 4000); }},
            {"impulse_response volume: the recording's level",
       [] {
         EngineDescription d = fixtures::bigBlockV8();
         d.impulseResponseFile = recording("real_engine_2");
         return d;
       },
       [](EngineDescription& d, double v) { d.impulseVolume = v; }, 0.25, 1, 2, 0.5, 0, true,
       [](const std::vector<float>& x) { return rms(x); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Heard> heard;
    std::vector<double> figures;
    for (double v : {c.less, c.plain, c.more}) {
      EngineDescription d = c.engine();
      c.set(d, v);
      heard.push_back(heldAndHeard(d, c.throttle, c.timingDeg, c.asItIs));
      figures.push_back(c.figure(heard.back().mono));
    }
    const Heard unset = heldAndHeard(c.engine(), c.throttle, c.timingDeg, c.asItIs);
    ASSERT_GT(unset.mono.size(), size_t(20000));
    EXPECT_EQ(unset.mono, heard[1].mono) << "the plain value is the sound as it was";
    RecordProperty(std::string(c.what, std::string_view(c.what).find(':')) + "_x1e6",
                   fmt::format("{:.0f} {:.0f} {:.0f}", figures[0] * 1e6, figures[1] * 1e6, figures[2] * 1e6));
    EXPECT_LT(figures[0], 0.9 * figures[1]);
    EXPECT_GT(figures[2], 1.1 * figures[1]);
    for (const Heard& h : heard) EXPECT_EQ(h.rpm, unset.rpm) << "a sound setting leaves the engine as it runs";
  }
}

// Without a knock there is nothing for its level to change.
TEST(EngineSoundSettings, KnockVolumeIsHeardOnlyWhenTheEngineKnocks) {
  EngineDescription quiet = fixtures::ratedV8(93), loud = fixtures::ratedV8(93);
  quiet.engine.knockVolume = 0;
  loud.engine.knockVolume = 4;
  EXPECT_EQ(heldAndHeard(quiet, 1.0, 0).mono, heldAndHeard(loud, 1.0, 0).mono);
}

// Started and left to idle with the pedal shut; then three seconds heard, as the test above
// hears them. idle_screw_rpm puts it on the governor, so every take idles at one speed.
Heard idledAndHeard(const EngineDescription& d) {
  Stand s(d);
  api::set_audio_param(s.h, 8, 1.0);
  api::set_volume(s.h, 0.2);
  s.crank(1.0);
  s.run(2.5);
  return heard(s, 3.0);
}

// How unevenly the idle's firings are heard: the peak of the sound's envelope (a millisecond
// long) in each firing interval, its spread against its mean.
double firingSpread(const Heard& h, int cylinders) {
  const size_t window = size_t(44100.0 * 120.0 / (std::max(300.0, h.rpm) * cylinders));
  const size_t smooth = 44;
  std::vector<double> env(h.mono.size(), 0.0);
  double run = 0;
  for (size_t i = 0; i < h.mono.size(); ++i) {
    run += double(h.mono[i]) * h.mono[i];
    if (i >= smooth) run -= double(h.mono[i - smooth]) * h.mono[i - smooth];
    env[i] = std::sqrt(std::max(0.0, run) / double(smooth));
  }
  std::vector<double> peaks;
  for (size_t at = 0; at + window <= env.size(); at += window)
    peaks.push_back(*std::max_element(env.begin() + long(at), env.begin() + long(at + window)));
  double mean = 0, var = 0;
  for (double l : peaks) mean += l / double(peaks.size());
  for (double l : peaks) var += (l - mean) * (l - mean) / double(peaks.size());
  return mean > 0 ? std::sqrt(var) / mean : 0;
}

// idle_lope is how far each idle firing's own strength is heard from the others', idle_lope_base
// a spread every idle firing gets besides: a mild cam can be given a hint of lope, a wild one
// more. Neither is heard off the idle, and neither changes how the engine runs.
TEST(EngineSoundSettings, IdleLopeIsHeardAtIdleOnly) {
  auto engine = [](double lope, double base) {
    fixtures::V8Options o;
    o.randomness = 0.3;
    EngineDescription d = fixtures::bigBlockV8(o);
    d.engine.idleScrewRpm = 800;
    if (lope >= 0) d.engine.idleLope = lope;
    if (base >= 0) d.engine.idleLopeBase = base;
    return d;
  };
  const Heard unset = idledAndHeard(engine(-1, -1));
  ASSERT_GT(unset.mono.size(), size_t(100000));
  EXPECT_EQ(idledAndHeard(engine(1, 0)).mono, unset.mono) << "the plain values are the sound as it was";
  const double plain = firingSpread(unset, 8);
  struct Take {
    double lope, base;
    double lo, hi;  // the spread against the plain idle's
  };
  const Take takes[] = {{0, 0, 0.0, 0.8}, {3, 0, 1.5, 10}, {1, 2, 1.5, 10}, {0.4, 1.05, 1.0, 10}};
  std::string figures = fmt::format("plain {:.3f}", plain);
  for (const Take& t : takes) {
    SCOPED_TRACE(fmt::format("idle_lope {} idle_lope_base {}", t.lope, t.base));
    const Heard h = idledAndHeard(engine(t.lope, t.base));
    const double spread = firingSpread(h, 8);
    figures += fmt::format(", {}/{} {:.3f}", t.lope, t.base, spread);
    EXPECT_GE(spread, t.lo * plain);
    EXPECT_LE(spread, t.hi * plain);
    EXPECT_EQ(h.rpm, unset.rpm) << "a sound setting leaves the engine as it runs";
  }
  RecordProperty("firing_spread", figures);
  std::printf("idle firing spread: %s\n", figures.c_str());

  // Under way the pulses are as they were, whatever the lope.
  EngineDescription wild = engine(3, 2), plainHeld = engine(-1, -1);
  EXPECT_EQ(heldAndHeard(wild, 1.0, 0).mono, heldAndHeard(plainHeld, 1.0, 0).mono);
  EXPECT_EQ(heldAndHeard(wild, 0.0, 0).mono, heldAndHeard(plainHeld, 0.0, 0).mono) << "held on the dyno is not an idle";
}

}  // namespace
}  // namespace pistara
