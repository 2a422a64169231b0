// The data logger's step as the simulation tick runs it sixty times a second on the strip: the
// sample built from the readings, every third tick kept, the shift and parachute events, and a
// run closed and handed to the background save every twelve seconds. It has to stay well under
// 10 microseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "app/app.h"

namespace {

void BM_LogTick(benchmark::State& state) {
  app::Options o;
  o.tickThread = o.soundThread = o.keyReader = o.watchdogThread = false;
  // The game's time, a sixtieth a tick, so each pass opens in a second of its own.
  auto clock = std::make_shared<app::Clock>(app::Clock::manualClock());
  o.clock = clock;
  app::App a(o);
  // The saves fail to make their folder: this measures the tick, not the disk.
  a.dir = "/dev/null/vantory-bench";
  a.drv.on = true;
  a.drv.started = true;
  int64_t tick = 0;
  for (auto _ : state) {
    // A 12-second pass: through four gears, the chute at 9 s, stopped at the end.
    double t = double(tick % 720 + 1) / 60;
    auto& d = a.lastDT;
    d.RunTimer = t;
    d.SpeedMph = t < 8 ? 20 * t : std::max(0.0, 160 - 40 * (t - 8));
    d.DistanceFt = 11 * t * t;
    d.Gear = std::min(3, int(t / 2));
    d.Slip = t < 1 ? 0.3 : 0.05;
    d.Parachute = t > 9;
    d.Finished = t > 8;
    a.last.RPM = 4000 + 800 * std::fmod(t, 2);
    a.lastExt.BoostPsi = 10 + t;
    clock->advance(std::chrono::nanoseconds(16'666'667));
    a.logTick();
    benchmark::DoNotOptimize(a.run.log.run);
    tick++;
  }
  a.run.saves.flush(std::chrono::seconds(10));
}
BENCHMARK(BM_LogTick);

}  // namespace

BENCHMARK_MAIN();
