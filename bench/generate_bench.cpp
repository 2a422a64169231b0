// How long it takes to write a catalog car's script, as every car load does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/engine_list.h"
#include "vuveru/generate.h"

namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The first catalog car whose engine script is there; until the engines ship, the
// first car on the big-block test engine.
struct catalogCar {
  vuveru::CarSpec car;
  std::string engineText;
  std::string source;
};

const catalogCar& firstCar() {
  static const catalogCar c = [] {
    const std::filesystem::path engines = std::filesystem::path(VANTORY_SOURCE_DIR) / "engines";
    for (const vuveru::CarModel& m : vuveru::Catalog()) {
      auto path = vuveru::SourcePath(engines, m.Engine);
      std::error_code ec;
      if (path && std::filesystem::is_regular_file(*path, ec)) return catalogCar{m.NewCar(), readFile(*path), m.Engine};
    }
    return catalogCar{vuveru::Catalog().front().NewCar(),
                      readFile(VANTORY_SOURCE_DIR "/tests/vuveru/fixtures/big_block_v8.mr"), "big_block_v8.mr"};
  }();
  return c;
}

void run(benchmark::State& state, const vuveru::CarSpec& car) {
  const catalogCar& c = firstCar();
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = vuveru::GenerateMR(car, c.engineText);
    if (!out) {
      state.SkipWithError(out.error().msg.c_str());
      return;
    }
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = double(bytes);
  state.SetLabel(c.source);
}

void BM_GenerateCatalogCar(benchmark::State& state) { run(state, firstCar().car); }

// The same car with every part generation writes: fuel, headers, pipes, blower, nitrous.
void BM_GenerateFullyBuiltCar(benchmark::State& state) {
  vuveru::CarSpec car = firstCar().car.Clone();
  car.Fuel = "methanol";
  car.PartsExhaust = "long_tube";
  car.Pipes = std::make_shared<vuveru::PipeChoice>(vuveru::PipeChoice{"", "chambered", "x", "", 30, 20, 0.8});
  car.Induction = "roots";
  car.InductionSize = "8-71";
  car.NitrousKit = "plate";
  car.NitrousShot = 250;
  run(state, car);
}

}  // namespace

BENCHMARK(BM_GenerateCatalogCar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateFullyBuiltCar)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
