// One second of the sound thread's work: reading the engine's sound, the tone controls, the
// listening space, the cues and the conversion to 16-bit, with the real library.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "bench_program.h"
#include "platform/headless.h"

namespace fs = std::filesystem;

namespace {

app::Options options() {
  static fs::path prog = bench::programFolder("sound", false);
  app::Options o;
  o.programFolder = prog;
  o.tickThread = o.soundThread = o.keyReader = o.watchdogThread = false;
  o.clock = std::make_shared<app::Clock>(app::Clock::manualClock());
  return o;
}

// The engine runs at 3,000 RPM on the dyno; each second of sound is 43 blocks, with the 60 ticks
// that make it stepped outside the timing.
void BM_SoundChainOneSecond(benchmark::State& state) {
  platform::Use(platform::Backend::Headless);
  platform::headless::Reset();
  auto o = options();
  app::App a(o);
  a.startUp();
  {
    std::lock_guard l(a.mu);
    a.inMenu = false;
    a.start();
    a.tone->Set(6, -3);
    a.toneSide->Set(6, -3);
    a.amb->SetSpace(3);
  }
  auto tickOnce = [&] {
    o.clock->advance(std::chrono::nanoseconds(16'666'666));
    a.tick();
  };
  for (int i = 0; i < 180; i++) tickOnce();
  std::vector<float> out(2048);
  std::vector<int16_t> pcm(2048);
  for (auto _ : state) {
    double spent = 0;
    int ticks = 0;
    for (int block = 0; block < 43; block++) {
      while (ticks * 44100 < (block + 2) * 1024 * 60) {
        tickOnce();
        ticks++;
      }
      auto t0 = std::chrono::steady_clock::now();
      a.fillStereo(out);
      for (size_t k = 0; k < out.size(); k++) pcm[k] = platform::ToPCM16(out[k]);
      benchmark::DoNotOptimize(pcm.data());
      spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetIterationTime(spent);
  }
}
BENCHMARK(BM_SoundChainOneSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
