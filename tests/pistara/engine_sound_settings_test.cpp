// The engine's own sound settings: each changes its share of the sound the way it says, leaves
// the engine itself as it runs, and at its plain value leaves the sound as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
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
  int16_t buf[2 * 2048];
  while (api::read_audio_stereo(s.h, buf, 2048) > 0) {
  }
  Heard out;
  s.run(0.5, [&](double, const testing::Readings&) {
    int got = 0;
    while ((got = api::read_audio_stereo(s.h, buf, 2048)) > 0)
      for (int i = 0; i < got; ++i) out.mono.push_back(float(buf[2 * i] + buf[2 * i + 1]) / 65536.f);
  });
  out.rpm = s.read().rpm;
  return out;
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

}  // namespace
}  // namespace pistara
