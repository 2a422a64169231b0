// The scripts the game writes: every catalog car whose engine file is there, generated as
// the car list makes it, and every engine file with each fuel, exhaust layout, pipe choice,
// power adder and nitrous kit the garage can fit, load in the library and run.
#include <gtest/gtest.h>

#include <memory>

#include "engine_files.h"
#include "parts/exhaust.h"
#include "parts/nitrous.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/engine_list.h"
#include "vuveru/fuels.h"
#include "vuveru/generate.h"

namespace engines_test {
namespace {


// Generates the car's script from the engine file and loads it as the game does; the first
// thing that goes wrong, or empty. With mustStart it also starts and runs at part throttle;
// without, it only cranks for a moment (quick enough for every engine and every change).
std::string generateAndRun(const vuveru::CarSpec& car, const fs::path& engineFile, bool wantDrivetrain,
                           bool mustStart = true) {
  auto script = vuveru::GenerateMR(car, readText(engineFile));
  if (!script) return "generation: " + script.error().msg;
  ScratchScript file(*script);
  Stand s(library(), file.path, kProgram, engineFile.parent_path());
  if (!s.h) return "load: " + s.error.substr(0, s.error.find('\n'));
  if (wantDrivetrain && !(library().pz_dt_present && library().pz_dt_present(s.h) == 1)) return "no drivetrain";
  if (mustStart) {
    if (!s.start()) return "it does not start";
    library().pz_set_throttle(s.h, 0.5);
    s.run(0.5);
    if (s.rpm() < 100) return "it stalls";
  } else {
    library().pz_set_ignition(s.h, 1);
    library().pz_set_starter(s.h, 1);
    s.run(0.3);
  }
  for (double v : s.readings())
    if (!std::isfinite(v)) return "a reading is not a number";
  return "";
}

TEST(GeneratedScripts, EveryCatalogCarWithItsEngineGeneratesLoadsAndRuns) {
  ASSERT_TRUE(library().ok()) << library().error;
  struct Job {
    const vuveru::CarModel* model;
    fs::path engine;
    std::string error;
  };
  std::vector<Job> jobs;
  size_t missing = 0;
  for (const vuveru::CarModel& m : vuveru::Catalog()) {
    auto path = vuveru::SourcePath(kEngines, m.Engine);
    if (!path || !fs::is_regular_file(*path)) {
      ++missing;
      continue;
    }
    jobs.push_back({&m, *path, {}});
  }
  ASSERT_FALSE(jobs.empty()) << "no catalog engine files under " << kEngines;
  parallel(jobs.size(), [&](size_t i) { jobs[i].error = generateAndRun(jobs[i].model->NewCar(), jobs[i].engine, true); });
  std::printf("%zu catalog cars generated and run, %zu without their engine file yet\n", jobs.size(), missing);
  for (const Job& j : jobs) EXPECT_TRUE(j.error.empty()) << j.model->Name << ": " << j.error;
}

// One car change the garage can make, as the car record holds it.
struct Change {
  std::string name;
  std::function<void(vuveru::CarSpec&)> apply;
  bool mustStart = false;
};

std::vector<Change> garageChanges() {
  std::vector<Change> out;
  for (const auto& f : vuveru::fuelTypes())
    out.push_back({"fuel " + f.ID, [id = f.ID](vuveru::CarSpec& c) { c.Fuel = id; }, true});
  for (const auto& t : parts::ExhaustTypes())
    out.push_back({"exhaust " + t.Key, [key = t.Key](vuveru::CarSpec& c) { c.PartsExhaust = key; }});
  out.push_back({"long tubes, X-pipe, glasspacks, long tails", [](vuveru::CarSpec& c) {
                   c.PartsExhaust = "long_tube";
                   c.Pipes = std::make_shared<vuveru::PipeChoice>(
                       vuveru::PipeChoice{"", "straight", "x", "", 60, 30, 0.8});
                 }});
  out.push_back({"pipe choice alone", [](vuveru::CarSpec& c) {
                   c.Pipes = std::make_shared<vuveru::PipeChoice>(
                       vuveru::PipeChoice{"tri_y", "chambered", "h", "tailpipe", 40, 20, 0.6});
                 }});
  out.push_back({"recorded exhaust sound", [](vuveru::CarSpec& c) { c.ExhaustSound = "recorded"; }});
  struct adder {
    const char *kind, *size, *level;
  };
  for (adder a : {adder{"roots", "8-71", ""}, adder{"roots", "14-71", "high"}, adder{"twin_screw", "", "mild"},
                  adder{"twin_screw", "promod", ""}, adder{"centrifugal", "large", ""}, adder{"turbo", "", ""},
                  adder{"twin_turbo", "", "high"}, adder{"none", "", ""}})
    out.push_back({std::string("power adder ") + a.kind + " " + a.size + " " + a.level, [a](vuveru::CarSpec& c) {
                     c.Induction = a.kind;
                     c.InductionSize = a.size;
                     c.InductionLevel = a.level;
                   }});
  for (const auto& k : parts::nitrousKits())
    out.push_back({"nitrous " + k.Key, [key = k.Key](vuveru::CarSpec& c) {
                     c.NitrousKit = key;
                     c.NitrousShot = 0;
                   }});
  out.push_back({"turbo, E85, nitrous and a drivetrain", [](vuveru::CarSpec& c) {
                   c.Induction = "turbo";
                   c.Fuel = "e85";
                   c.NitrousKit = "wet";
                   c.NitrousShot = 150;
                   c.Drivetrain = vuveru::DefaultDrivetrain();
                 },
                 true});
  return out;
}

TEST(GeneratedScripts, EveryEngineTakesEveryGarageChange) {
  ASSERT_TRUE(library().ok()) << library().error;
  std::vector<fs::path> engines;
  for (const fs::path& f : engineFiles()) {
    auto parsed = vuveru::ParseScript(readText(f));
    if (parsed && isEngine(**parsed)) engines.push_back(f);
  }
  ASSERT_FALSE(engines.empty()) << "no engine files under " << kEngines;
  const std::vector<Change> changes = garageChanges();
  std::vector<std::string> errors(engines.size() * changes.size());
  parallel(errors.size(), [&](size_t i) {
    const fs::path& engine = engines[i / changes.size()];
    const Change& change = changes[i % changes.size()];
    vuveru::CarSpec car = vuveru::NewCar(engine.stem().string(), "orvel:" + engine.filename().string());
    change.apply(car);
    std::string e = generateAndRun(car, engine, bool(car.Drivetrain), change.mustStart);
    if (!e.empty()) errors[i] = shortName(engine) + ", " + change.name + ": " + e;
  });
  for (const std::string& e : errors) EXPECT_TRUE(e.empty()) << e;
}

}  // namespace
}  // namespace engines_test
