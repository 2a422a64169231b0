// How long it takes to find every setting of a large engine script.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vuveru/script.h"
#include "vuveru/setting_discovery.h"

namespace {

// The big-block fixture repeated, each copy's nodes renamed, until the text holds 60 KB.
std::string largeScript() {
  std::ifstream f(VANTORY_SOURCE_DIR "/tests/vuveru/fixtures/big_block_v8.mr", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string base = ss.str();
  const char* nodes[] = {"bbc_roller_lobe", "race_camshaft", "solid_roller_cam", "oval_port_heads",
                         "big_block_454",   "race_car",      "main"};
  std::string out;
  for (int copy = 0; out.size() < 60 * 1024; copy++) {
    std::string text = base;
    for (const char* name : nodes) {
      std::string from = name, to = from + "_" + std::to_string(copy);
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    out += text;
  }
  return out;
}

const std::string& script() {
  static const std::string text = largeScript();
  return text;
}

void BM_ParseScript(benchmark::State& state) {
  const std::string& text = script();
  size_t settings = 0;
  for (auto _ : state) {
    auto sc = vuveru::ParseScript(text);
    if (!sc) {
      state.SkipWithError(sc.error().msg.c_str());
      return;
    }
    settings = (*sc)->Settings.size();
    benchmark::DoNotOptimize(sc);
  }
  state.counters["bytes"] = double(text.size());
  state.counters["settings"] = double(settings);
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

// Discovery alone, run again over an already parsed script.
void BM_BuildSettings(benchmark::State& state) {
  const std::string& text = script();
  auto sc = vuveru::ParseScript(text);
  if (!sc) {
    state.SkipWithError(sc.error().msg.c_str());
    return;
  }
  // The bench owns this script alone, so rebuilding its settings in place is safe.
  auto& editable = const_cast<vuveru::Script&>(**sc);
  for (auto _ : state) {
    vuveru::buildSettings(editable);
    benchmark::DoNotOptimize(editable.Settings.data());
  }
  state.counters["bytes"] = double(text.size());
  state.counters["settings"] = double(editable.Settings.size());
}
BENCHMARK(BM_BuildSettings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
