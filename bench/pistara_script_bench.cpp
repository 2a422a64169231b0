// How long loading an engine script takes: the test big block, and a large generated
// script (many parts, long flow and timing tables, deep node calls).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "script/load.h"

namespace {

const std::string kScripts = std::string(VANTORY_SOURCE_DIR) + "/tests/pistara/fixtures/scripts";

void BM_LoadBigBlock(benchmark::State& state) {
  std::vector<std::string> folders = {kScripts + "/lib", kScripts + "/engines"};
  for (auto _ : state) {
    auto d = pistara::loadEngine(kScripts + "/engines/big_block.mr", folders);
    if (!d) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_LoadBigBlock)->Unit(benchmark::kMillisecond);

// The big block imported, plus extra head nodes of 40 flow samples each, all called, and a
// long timing curve: about 2,500 lines for 40 heads, 16,000 for 300.
void BM_LoadLargeScript(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int heads = int(state.range(0));
  fs::path dir = fs::temp_directory_path() / "pistara_script_bench";
  fs::create_directories(dir);
  std::string s = "import \"big_block.mr\"\nunits units()\n";
  for (int n = 0; n < heads; n++) {
    s += "node head" + std::to_string(n) + " {\n  input cam\n  cylinder_head h(chamber_volume: " + std::to_string(80 + n % 40) +
         " * units.cc, camshaft: cam)\n  h\n";
    for (int i = 0; i < 40; i++)
      s += "    .add_flow_sample(" + std::to_string(i * 15) + " * units.thou, k_28inH2O(" + std::to_string(i * 6) +
           "), k_28inH2O(" + std::to_string(i * 5) + "))\n";
    s += "  alias output out: h\n}\n";
  }
  s += "node all_heads {\n";
  for (int n = 0; n < heads; n++) s += "  head" + std::to_string(n) + " x" + std::to_string(n) + "(cam: bbc_street_cam())\n";
  s += "}\nall_heads()\nfunction long_curve()\nlong_curve";
  for (int i = 0; i < heads * 6; i++) s += "\n  .add_sample(" + std::to_string(i * 5) + " * units.rpm, " + std::to_string(10 + i % 30) + " * units.deg)";
  s += "\n";
  std::ofstream(dir / "large.mr") << s;
  std::vector<std::string> folders = {kScripts + "/lib", kScripts + "/engines", dir.string()};
  for (auto _ : state) {
    auto d = pistara::loadEngine((dir / "large.mr").string(), folders);
    if (!d) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
  state.counters["lines"] = double(std::count(s.begin(), s.end(), '\n'));
}
BENCHMARK(BM_LoadLargeScript)->Arg(40)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
