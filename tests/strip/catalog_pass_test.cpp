// Every catalog car whose engine file is there, built the way the game builds it (its
// script from the engine file and its drivetrain block), pulled on the dyno for its peak
// power and run down the quarter mile by the test driver: the trap speed within 7 % of
// 234 x (P / W)^(1/3) mph and the elapsed time no more than 5 % under 5.825 x (W / P)^(1/3) s,
// W the race weight in pounds (the car's weight with the driver). Prints the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <mutex>
#include <thread>

#include "../pistara/strip_driver.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/engine_list.h"
#include "vuveru/generate.h"

namespace pistara::strip {
namespace {

struct Row {
  const vuveru::CarModel* model = nullptr;
  fs::path engineFile;
  std::string error;
  double hp = 0, peakRpm = 0, lb = 0;
  double dragAreaM2 = 0;  // drag coefficient times frontal area
  PassResult pass;
};

void runCar(Row& row) {
  vuveru::CarSpec car = row.model->NewCar();
  auto script = vuveru::GenerateMR(car, readText(row.engineFile));
  if (!script) {
    row.error = "generation: " + script.error().msg;
    return;
  }
  ScriptFile file(*script, "catalog");
  {
    fs::path dir = fs::path(VANTORY_BUILD_DIR) / "strip_catalog";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string name = row.model->Name;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    std::ofstream(dir / (name + ".mr")) << *script;
  }
  Car c(file.path, row.engineFile.parent_path());
  if (!c.h) {
    row.error = "load: " + c.error.substr(0, c.error.find('\n'));
    return;
  }
  row.lb = car.Drivetrain->Value("car/mass").value_or(3400);
  row.dragAreaM2 = car.Drivetrain->Value("car/drag_coefficient").value_or(0.35) *
                   car.Drivetrain->Value("car/frontal_area").value_or(2.0);
  row.hp = c.dynoPeakHp(&row.peakRpm);
  if (!c.start()) {
    row.error = "the engine does not start";
    return;
  }
  PassOptions o;
  o.launchRpm = car.Drivetrain->LaunchRPM();
  // A street automatic leaves off the foot brake with a little throttle, as the game's racers do.
  const vuveru::DrivetrainSpec& spec = *car.Drivetrain;
  const double stall = spec.Value("converter/stall_speed").value_or(0);
  if ((spec.Gearbox == "th400" || spec.Gearbox == "od4") && stall > 0 && stall < 4000 && o.launchRpm <= 0)
    o.stageRpm = 1500;
  // The driver knows the tyres: a little under each compound's peak slip.
  const std::string compound = spec.String("tires/compound");
  o.slipTarget = compound == "slick" ? 0.13 : compound == "drag_radial" ? 0.10 : 0.08;
  // Each pass tick by tick, for a look at a car that runs off its numbers.
  fs::path csvDir = fs::path(VANTORY_BUILD_DIR) / "strip_catalog";
  std::error_code ec;
  fs::create_directories(csvDir, ec);
  std::string name = row.model->Name;
  std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  o.csv = std::fopen((csvDir / (name + ".csv")).c_str(), "w");
  if (o.csv) std::fprintf(o.csv, "%s\n", kPassCsvHeader);
  row.pass = runPass(c, o);
  if (o.csv) std::fclose(o.csv);
}

TEST(StripCatalog, EveryCarRunsToItsPowerToWeight) {
  const fs::path engines = fs::path(VANTORY_SOURCE_DIR) / "engines";
  std::vector<Row> rows;
  int missing = 0;
  for (const vuveru::CarModel& m : vuveru::Catalog()) {
    auto path = vuveru::SourcePath(engines, m.Engine);
    if (!path || !fs::is_regular_file(*path)) {
      ++missing;
      continue;
    }
    Row row;
    row.model = &m;
    row.engineFile = *path;
    rows.push_back(row);
  }
  ASSERT_FALSE(rows.empty()) << "no catalog engine files under " << engines << ": the game ships them";

  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  for (unsigned i = 0; i < n; ++i)
    pool.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < rows.size();) runCar(rows[k]);
    });
  for (std::thread& t : pool) t.join();

  std::printf("%-44s %6s %6s %7s %7s %6s %6s %6s %5s\n", "car", "hp", "lb", "ET", "formula", "trap", "formula", "60 ft",
              "air");
  for (const Row& r : rows) {
    if (!r.error.empty()) {
      std::printf("%-44s %s\n", r.model->Name.c_str(), r.error.c_str());
      continue;
    }
    // The share of the power the air takes at the formula's trap speed.
    const double v = formulaTrapMph(r.hp, r.lb) * 0.44704;
    const double air = 0.5 * 1.2 * r.dragAreaM2 * v * v * v / 745.7 / r.hp;
    std::printf("%-44s %6.0f %6.0f %7.3f %7.3f %6.1f %6.1f %6.3f %5.2f\n", r.model->Name.c_str(), r.hp, r.lb, r.pass.et,
                formulaEt(r.hp, r.lb), r.pass.trap, formulaTrapMph(r.hp, r.lb), r.pass.t60, air);
  }
  std::printf("%zu cars run, %d without their engine file yet\n", rows.size(), missing);

  for (const Row& r : rows) {
    SCOPED_TRACE(r.model->Name);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.pass.finished) << r.pass.note;
    EXPECT_TRUE(r.pass.allFinite);
    const double trap = formulaTrapMph(r.hp, r.lb), et = formulaEt(r.hp, r.lb);
    // The formula is a fit to cars shaped for the strip, whose air drag at the traps takes a
    // modest share of the power; a brick (the superbike kei truck, the blown route van) is held
    // back by the air, so it only may not beat it.
    const double v = trap * 0.44704, dragHp = 0.5 * 1.2 * r.dragAreaM2 * v * v * v / 745.7;
    if (dragHp < 0.4 * r.hp)
      EXPECT_NEAR(r.pass.trap, trap, 0.07 * trap);
    else
      EXPECT_LT(r.pass.trap, 1.07 * trap) << "air drag at the traps " << dragHp << " hp";
    EXPECT_GE(r.pass.et, 0.95 * et);
  }
}

}  // namespace
}  // namespace pistara::strip
