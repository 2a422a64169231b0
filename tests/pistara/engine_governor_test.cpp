// A speed governor between the pedal and the throttle: the pedal asks for a speed between the
// governor's two and the engine holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "script/load.h"

namespace pistara {
namespace {

using testing::Readings;
using testing::Stand;

EngineDescription governed(double minRpm, double maxRpm, double gamma = 1) {
  EngineDescription d = fixtures::bigBlockV8();
  d.throttle.governor = true;
  d.throttle.minSpeedRpm = minRpm;
  d.throttle.maxSpeedRpm = maxRpm;
  d.throttle.gamma = gamma;
  return d;
}

// Started on its idle air, then each pedal held for a while: the mean and the spread of the
// revs over its last second.
struct Held {
  double mean = 0, lo = 1e9, hi = 0;
};

std::vector<Held> holdPedals(const EngineDescription& d, const std::vector<double>& pedals) {
  Stand s(d);
  api::set_ignition(s.h, 1);
  api::set_starter(s.h, 1);
  s.run(1.5, [&](double, const Readings& r) {
    if (r.rpm > 550) api::set_starter(s.h, 0);
  });
  api::set_starter(s.h, 0);
  std::vector<Held> out;
  for (double pedal : pedals) {
    api::set_throttle(s.h, pedal);
    s.run(3.0);
    Held h;
    int n = 0;
    s.run(1.0, [&](double, const Readings& r) {
      h.mean += r.rpm;
      h.lo = std::min(h.lo, r.rpm);
      h.hi = std::max(h.hi, r.rpm);
      ++n;
    });
    h.mean /= n;
    out.push_back(h);
  }
  return out;
}

TEST(EngineGovernor, ThePedalAsksForASpeedBetweenItsTwoAndTheEngineHoldsIt) {
  const std::vector<double> pedals = {0, 1, 0.5, 0};
  const std::vector<Held> held = holdPedals(governed(1200, 3500), pedals);
  for (size_t i = 0; i < pedals.size(); ++i) {
    const double asked = 1200 + (3500 - 1200) * pedals[i];
    SCOPED_TRACE(pedals[i]);
    RecordProperty("rpm_at_pedal_" + std::to_string(int(pedals[i] * 100)) + "_" + std::to_string(i), int(held[i].mean));
    EXPECT_NEAR(held[i].mean, asked, 0.03 * asked);
    EXPECT_LT(held[i].hi - held[i].lo, 0.06 * asked) << "it holds, not hunts";
  }
  // Its gamma shapes the pedal's way to the speed: at 2 half a pedal asks a quarter of the way.
  const Held shaped = holdPedals(governed(1200, 3500, 2), {0.5}).front();
  EXPECT_NEAR(shaped.mean, 1200 + 2300 * 0.25, 0.03 * (1200 + 2300 * 0.25));
}

// A script's governor arrives with its speeds and its progression.
TEST(EngineGovernor, AScriptsGovernorArrivesWithItsSpeeds) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pistara_governor_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::copy(std::string(VANTORY_FIXTURES) + "/scripts", root, fs::copy_options::recursive);
  const fs::path file = root / "engines" / "big_block.mr";
  std::string text;
  {
    std::ifstream in(file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string at = "redline: 6000 * units.rpm,";
  ASSERT_NE(text.find(at), std::string::npos);
  text.replace(text.find(at), at.size(),
               at + "\n        throttle: governor(min_speed: 900 * units.rpm, max_speed: 4000 * units.rpm, gamma: 1.5),");
  std::ofstream(file, std::ios::trunc) << text;
  auto d = loadEngine(file.string(), {(root / "lib").string(), (root / "engines").string()});
  std::error_code ec;
  fs::remove_all(root, ec);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_TRUE(d->throttle.governor);
  EXPECT_NEAR(d->throttle.minSpeedRpm, 900, 1e-9);
  EXPECT_NEAR(d->throttle.maxSpeedRpm, 4000, 1e-9);
  EXPECT_NEAR(d->throttle.gamma, 1.5, 1e-12);
}

// A stop and a start again: the idle governor brings the engine back to its set speed, as at
// the first start. The V10's long-overlap cam misfires about a tenth of its idle firings, so its
// catch and flare differ from seed to seed; an integral that learnt through the catch, when the
// cycle mean still counts the cranking, sent four of these five restarts into a flare and a
// hunt between about 1,100 and 2,300 RPM.
TEST(EngineGovernor, AnIdleGovernorBringsARestartBackToItsSetSpeed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a measurement of seconds of engine: it runs in the release build";
#endif
  const std::string source = VANTORY_SOURCE_DIR;
  auto d = loadEngine(source + "/engines/builtin/rvl-video-2/10_lfa_v10.mr", {source + "/pistara/pz"});
  ASSERT_TRUE(d.has_value()) << d.error();
  const double setRpm = d->engine.idleScrewRpm;
  ASSERT_GT(setRpm, 0) << "the V10 idles on its governor";
  struct Run {
    bool started = false, stopped = false, restarted = false;
    double idle = 0, again = 0, lowSecond = 1e9, highSecond = 0;
  };
  auto start = [](Stand& s) {
    api::set_ignition(s.h, 1);
    api::set_starter(s.h, 1);
    bool caught = false;
    s.run(2.0, [&](double, const Readings& r) {
      if (r.rpm > 550 && !caught) caught = true, api::set_starter(s.h, 0);
    });
    api::set_starter(s.h, 0);
    return caught;
  };
  // The mean of seconds of revs, and the lowest and highest of its one-second means.
  auto watch = [](Stand& s, double seconds, Run* r) {
    double sum = 0, second = 0;
    int n = 0;
    s.run(seconds, [&](double, const Readings& x) {
      sum += x.rpm, second += x.rpm, ++n;
      if (r && n % 60 == 0) {
        r->lowSecond = std::min(r->lowSecond, second / 60), r->highSecond = std::max(r->highSecond, second / 60);
        second = 0;
      }
    });
    return sum / std::max(n, 1);
  };
  std::vector<Run> runs(5);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < runs.size(); ++i)
    threads.emplace_back([&, i] {
      Run& r = runs[i];
      Stand s(*d, i + 1);
      if (!s.h || !(r.started = start(s))) return;
      s.run(3.0);
      r.idle = watch(s, 2.0, nullptr);
      api::set_ignition(s.h, 0);
      s.run(3.0);
      r.stopped = s.read().rpm < 1;
      if (!r.stopped || !(r.restarted = start(s))) return;
      s.run(3.0);
      r.again = watch(s, 2.0, &r);
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    SCOPED_TRACE("seed " + std::to_string(i + 1));
    std::printf("seed %zu: idle %.0f, again %.0f (seconds %.0f to %.0f) on a governor at %.0f RPM\n", i + 1, r.idle,
                r.again, r.lowSecond, r.highSecond, setRpm);
    ASSERT_TRUE(r.started && r.stopped && r.restarted);
    EXPECT_NEAR(r.idle, setRpm, 0.05 * setRpm);
    EXPECT_NEAR(r.again, setRpm, 0.05 * setRpm) << "after a restart it idles elsewhere";
    EXPECT_GT(r.lowSecond, 0.9 * setRpm) << "it hunts after the restart";
    EXPECT_LT(r.highSecond, 1.1 * setRpm) << "it hunts after the restart";
  }
}

// Two seconds to the limiter, then the pedal lifted: the governor opens the idle air before the
// falling revs reach the idle, once the injectors are back, so the engine lands on its idle
// rather than through it. A governor that met the fall only where it was let these two sixes and
// the five fall 11 to 16 % under their idle and come back 2 to 4 % over it.
TEST(EngineGovernor, AnIdleGovernorLandsALiftOffOnItsIdle) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a measurement of seconds of engine: it runs in the release build";
#endif
  const std::string source = VANTORY_SOURCE_DIR;
  const std::vector<std::string> files = {"bmw/M52B28.mr", "rvl-video-2/03_2jz.mr", "audi/i5.mr"};
  struct Run {
    std::string error;
    double setRpm = 0, lowest = 1e9, lateLo = 1e9, lateHi = 0;
  };
  std::vector<Run> runs(files.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < files.size(); ++i)
    threads.emplace_back([&, i] {
      Run& r = runs[i];
      auto d = loadEngine(source + "/engines/builtin/" + files[i], {source + "/pistara/pz"});
      if (!d) {
        r.error = d.error();
        return;
      }
      r.setRpm = d->engine.idleScrewRpm;
      Stand s(*d);
      api::set_ignition(s.h, 1);
      api::set_starter(s.h, 1);
      s.run(1.5, [&](double, const Readings& x) {
        if (x.rpm > 550) api::set_starter(s.h, 0);
      });
      api::set_starter(s.h, 0);
      s.run(3.0);
      api::set_throttle(s.h, 1);
      s.run(2.0);
      api::set_throttle(s.h, 0);
      double second = 0;
      int n = 0;
      s.run(6.0, [&](double, const Readings& x) {
        r.lowest = std::min(r.lowest, x.rpm);
        second += x.rpm;
        if (++n % 60 == 0) {
          if (n > 4 * 60) r.lateLo = std::min(r.lateLo, second / 60), r.lateHi = std::max(r.lateHi, second / 60);
          second = 0;
        }
      });
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < files.size(); ++i) {
    const Run& r = runs[i];
    SCOPED_TRACE(files[i]);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_GT(r.setRpm, 0) << "it idles on its governor";
    std::printf("%s: set %.0f, lowest %.0f after the lift-off, then seconds %.0f to %.0f\n", files[i].c_str(), r.setRpm,
                r.lowest, r.lateLo, r.lateHi);
    EXPECT_GT(r.lowest, 0.88 * r.setRpm) << "it falls through its idle";
    EXPECT_GT(r.lateLo, 0.97 * r.setRpm) << "not settled on its idle";
    EXPECT_LT(r.lateHi, 1.03 * r.setRpm) << "not settled on its idle";
  }
}

}  // namespace
}  // namespace pistara
