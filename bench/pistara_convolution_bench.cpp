// What the recorded exhaust costs: 1/60 s of audio (735 samples at 44,100 Hz) through the
// longest of our recordings, sample by sample as the simulation delivers it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sound/convolution.h"
#include "sound/ir_file.h"

namespace {

constexpr size_t kFrame = 44100 / 60;

std::vector<float> longestRecording() {
  auto h = pistara::sound::loadImpulseResponse(std::string(VANTORY_SOURCE_DIR) +
                                               "/pistara/pz/ir/mild_exhaust_0_reverb.wav");
  return h ? *h : std::vector<float>(17640, 0.001f);
}

void convolveFrame(benchmark::State& state) {
  const int block = int(state.range(0));
  const bool switching = state.range(1) != 0;
  const auto h = longestRecording();
  auto k = pistara::sound::ConvolutionKernel::make(h, block);
  auto k2 = pistara::sound::ConvolutionKernel::make(std::vector<float>(h.rbegin(), h.rend()), block);
  auto c = pistara::sound::Convolver::make(block, k->partitions);
  if (!k || !k2 || !c || !c->setKernel(&*k)) {
    state.SkipWithError("cannot make the convolver");
    return;
  }
  c->setMix(0.8f);
  std::vector<float> in(kFrame);
  for (size_t i = 0; i < kFrame; ++i) in[i] = float((i * 7919) % 1000) / 1000.0f - 0.5f;
  bool which = false;
  float sink = 0;
  for (auto _ : state) {
    // Every frame a new recording when switching: each block then convolves twice.
    if (switching) (void)c->setKernel((which = !which) ? &*k2 : &*k);
    for (float x : in) sink += c->processSample(x);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["ir_samples"] = double(h.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}

}  // namespace

BENCHMARK(convolveFrame)->ArgNames({"block", "switch"})
    ->Args({64, 0})->Args({128, 0})->Args({256, 0})->Args({128, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
