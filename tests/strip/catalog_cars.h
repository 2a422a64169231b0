// The catalog's cars as the game builds them: each model's script from its engine file and
// the drivetrain block the game writes, loaded into the library, run a car at a time on a
// pool of threads.
#pragma once
#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "../pistara/strip_driver.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/engine_list.h"
#include "vuveru/generate.h"

namespace pistara::strip {

struct CatalogCar {
  const vuveru::CarModel* model = nullptr;
  fs::path engineFile;
};

// Every catalog model whose engine file is there; missing counts the others.
inline std::vector<CatalogCar> catalogCars(int* missing = nullptr) {
  const fs::path engines = fs::path(VANTORY_SOURCE_DIR) / "engines";
  std::vector<CatalogCar> cars;
  int gone = 0;
  for (const vuveru::CarModel& m : vuveru::Catalog()) {
    auto path = vuveru::SourcePath(engines, m.Engine);
    if (!path || !fs::is_regular_file(*path)) {
      ++gone;
      continue;
    }
    cars.push_back({&m, *path});
  }
  if (missing) *missing = gone;
  return cars;
}

// The model's name as a file name, for the per-car files written into the build folder.
inline std::string fileName(const vuveru::CarModel& m) {
  std::string name = m.Name;
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
}

inline fs::path catalogOutput() {
  fs::path dir = fs::path(VANTORY_BUILD_DIR) / "strip_catalog";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// The new car of the model, its script written (also into the build folder, for a look at a
// car that runs off its numbers) and loaded; error says what failed.
struct LoadedCar {
  vuveru::CarSpec spec;
  std::unique_ptr<ScriptFile> file;
  std::unique_ptr<Car> car;
  std::string error;
};

// The car as given, its files named after the model and `variant`.
inline LoadedCar loadCar(const CatalogCar& c, vuveru::CarSpec spec, const std::string& variant = "") {
  LoadedCar l;
  l.spec = std::move(spec);
  auto script = vuveru::GenerateMR(l.spec, readText(c.engineFile));
  if (!script) {
    l.error = "generation: " + script.error().msg;
    return l;
  }
  std::ofstream(catalogOutput() / (fileName(*c.model) + variant + ".mr")) << *script;
  l.file = std::make_unique<ScriptFile>(*script, "catalog");
  l.car = std::make_unique<Car>(l.file->path, c.engineFile.parent_path());
  if (!l.car->h) l.error = "load: " + l.car->error.substr(0, l.car->error.find('\n'));
  return l;
}

inline LoadedCar loadCatalogCar(const CatalogCar& c) { return loadCar(c, c.model->NewCar()); }

// How a driver who knows the car takes it down the strip: its two-step, a street automatic off
// the foot brake with a little throttle, a clutch car slipped out at the engine's torque peak
// (from the last dyno sweep, else 2,500), a little under each compound's peak slip, race
// tyres heated with a burnout first behind a converter, radials on the transbrake pedalled off
// the line, and a turbo race car's boost built on the transbrake with the timing retarded, as
// turbo drag cars leave.
inline PassOptions driverFor(const vuveru::DrivetrainSpec& spec, Car& c) {
  PassOptions o;
  o.launchRpm = spec.LaunchRPM();
  const double stall = spec.Value("converter/stall_speed").value_or(0);
  if ((spec.Gearbox == "th400" || spec.Gearbox == "od4") && stall > 0 && stall < 4000 && o.launchRpm <= 0)
    o.stageRpm = 1500;
  if (spec.Type() == "manual" && o.launchRpm <= 0) o.stageRpm = std::max(c.torquePeakRpm, 2500.0);
  // An engine whose power still climbs at its redline is shifted there, not short of it, by a
  // driver who shifts a manual or a clutchless box by hand.
  const double redline = c.engine()[1];
  const bool shiftsByHand = spec.Type() == "manual" || (spec.Type() == "clutchless" && !spec.AutoShiftOn());
  if (shiftsByHand && redline > 0 && c.powerPeakRpm > redline - 250) o.shiftRpm = redline;
  const std::string compound = spec.String("tires/compound");
  o.slipTarget = compound == "slick" ? 0.13 : compound == "drag_radial" ? 0.10 : 0.08;
  // Radials behind a race converter flashed on the transbrake go up in smoke at full throttle:
  // the car is pedalled off the line, from a crack of throttle fed in as they hook.
  const bool transbrake = c.m.pz_dt_gearbox_type(c.h) == 1 && o.stageRpm <= 0;
  if (compound == "drag_radial" && transbrake) o.hitPedal = 0.15;
  // Only behind a converter for now, which takes the revs a clutch car's burnout would slip it at.
  if ((compound == "slick" || compound == "drag_radial") && c.m.pz_dt_gearbox_type(c.h) == 1) o.burnoutS = 6;
  // Big turbos hardly spool at a converter's stall without boost to raise it; racers retard the
  // spark about 30 degrees on the brake and leave at a dozen psi.
  const bool turbo = c.m.pz_ext_features && (c.m.pz_ext_features(c.h) & PZ_FEATURE_TURBO);
  if (turbo && compound == "slick" && c.m.pz_dt_gearbox_type(c.h) == 1) o.spoolPsi = 12;
  return o;
}

// Runs each(i) for every index on a pool of threads: as many as ctest is told the tests use
// (PROCESSORS in CMakeLists.txt), so a parallel ctest run keeps its other tests on time.
inline void eachInParallel(size_t count, const std::function<void(size_t)>& each) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(VANTORY_TEST_THREADS));
  for (unsigned i = 0; i < n; ++i)
    pool.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < count;) each(k);
    });
  for (std::thread& t : pool) t.join();
}

}  // namespace pistara::strip
