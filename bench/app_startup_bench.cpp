// How long the game takes to speak its first line, and to load a car, with the real library.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "bench_program.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

fs::path programFolder() {
  static fs::path prog = bench::programFolder("prog", false);
  return prog;
}

app::Options options() {
  app::Options o;
  o.programFolder = programFolder();
  o.tickThread = o.soundThread = o.keyReader = o.watchdogThread = false;
  return o;
}

// Start-up up to the first spoken line ("Vantory. Loading ..."), which comes after the library
// is loaded and the start car chosen, and before its engine loads.
void BM_StartupToFirstLine(benchmark::State& state) {
  platform::Use(platform::Backend::Headless);
  for (auto _ : state) {
    platform::headless::Reset();
    auto t0 = std::chrono::steady_clock::now();
    app::App a(options());
    std::thread run([&] { a.startUp(); });
    platform::headless::WaitSpoken(1, std::chrono::seconds(10));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    run.join();
  }
}
BENCHMARK(BM_StartupToFirstLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CarLoad(benchmark::State& state) {
  platform::Use(platform::Backend::Headless);
  platform::headless::Reset();
  app::App a(options());
  a.startUp();
  for (auto _ : state) {
    std::unique_lock l(a.mu);
    auto r = a.load(a.spec);
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_CarLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
