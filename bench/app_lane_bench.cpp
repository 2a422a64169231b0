// Thirty seconds on the strip with a second car: the player's V8 at full throttle on the tick and
// the other lane's V8 replaying a ghost on its own thread, with the real library, in real time.
// Reports the percentiles of the tick's and the lane step's times and the share of each that met
// the 16.7 ms deadline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "bench_program.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

constexpr auto tickPeriod = std::chrono::nanoseconds(16'666'666);
constexpr double deadlineMs = 1000.0 / 60;

app::Options options() {
  static fs::path prog = bench::programFolder("lane", true);
  app::Options o;
  o.programFolder = prog;
  // The steady clock: the lane runs on its own ticker while this thread runs the ticks.
  o.tickThread = o.soundThread = o.keyReader = o.watchdogThread = false;
  return o;
}

// A ghost of 31 s: the revs climbing from 3,000 to 6,500 at full throttle, then held.
racing::ghostRun longGhost(const std::string& car) {
  racing::ghostRun g;
  g.car = car;
  g.feet = 1320;
  g.rtn = 0.4;
  g.et = 11.5;
  g.mph = 118;
  g.date = "Jan 1, 2026 1:00 AM";
  for (int i = 0; i < 31 * 60; i++) {
    double t = -0.5 + i / 60.0;
    double run = std::clamp(t - g.rtn, 0.0, 30.0);
    g.rows.push_back({t, 4 * run * run, 10 * run, std::min(6500.0, 3000 + 600 * run), 1});
  }
  return g;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_TwoV8sThirtySeconds(benchmark::State& state) {
  platform::Use(platform::Backend::Headless);
  platform::headless::Reset();
  for (auto _ : state) {
    auto o = options();
    app::App a(o);
    a.startUp();
    std::shared_ptr<app::opponent> opp;
    {
      std::lock_guard l(a.mu);
      a.inMenu = false;
      auto g = longGhost(a.spec->Name);
      fs::create_directories(a.ghostPath(g.car, g.feet).parent_path());
      std::ofstream(a.ghostPath(g.car, g.feet), std::ios::binary) << racing::ghostText(g);
      a.strip.other = 2;
      a.toggleStrip();
      opp = a.opp;
    }
    if (!opp) {
      state.SkipWithError("no other lane");
      return;
    }
    while (!opp->ready.load() && !opp->ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!opp->ready.load()) {
      state.SkipWithError("the other lane did not load");
      return;
    }
    // Two seconds to start both engines, then the green for both and full throttle.
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; i++) {
      next += tickPeriod;
      std::this_thread::sleep_until(next);
      a.tick();
    }
    {
      std::lock_guard l(a.mu);
      a.gas = 1;
      std::lock_guard k(opp->mu);
      opp->race.armed = true;
      opp->race.greenAt = a.clock->wallSeconds();
    }
    for (auto& b : opp->stepTimes) b.store(0);
    std::vector<double> ticks;
    for (int i = 0; i < 30 * 60; i++) {
      next += tickPeriod;
      std::this_thread::sleep_until(next);
      auto t0 = std::chrono::steady_clock::now();
      a.tick();
      ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    {
      std::lock_guard l(a.mu);
      a.leaveStrip();
    }
    while (!opp->ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<double> lane;
    for (size_t b = 0; b < opp->stepTimes.size(); b++)
      for (uint32_t k = 0; k < opp->stepTimes[b].load(); k++) lane.push_back(0.05 * double(b) + 0.025);
    auto met = [](const std::vector<double>& v) {
      return v.empty() ? 0.0 : double(std::count_if(v.begin(), v.end(), [](double x) { return x < deadlineMs; })) /
                                   double(v.size());
    };
    state.counters["tick_p50_ms"] = percentile(ticks, 0.5);
    state.counters["tick_p99_ms"] = percentile(ticks, 0.99);
    state.counters["tick_p999_ms"] = percentile(ticks, 0.999);
    state.counters["tick_max_ms"] = percentile(ticks, 1);
    state.counters["tick_met"] = met(ticks);
    state.counters["lane_steps"] = double(lane.size());
    state.counters["lane_p50_ms"] = percentile(lane, 0.5);
    state.counters["lane_p99_ms"] = percentile(lane, 0.99);
    state.counters["lane_p999_ms"] = percentile(lane, 0.999);
    state.counters["lane_max_ms"] = percentile(lane, 1);
    state.counters["lane_met"] = met(lane);
    state.counters["lane_hz"] = opp->ai.hz;
    state.counters["lane_base_hz"] = opp->ai.baseHz;
  }
}

}  // namespace

BENCHMARK(BM_TwoV8sThirtySeconds)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
