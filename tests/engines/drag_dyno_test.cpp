// The drag engines on the dyno through the library's C exports, as the game loads them:
// each one starts and idles, then full throttle held every 250 RPM from 1,500 to the
// redline (a second to settle, half a second averaged). The measured peaks must be within
// 10 % of the figures the file's first line states. Every catalog car that uses one of
// these engines must also generate and load.
//
// For tuning: DRAG_DYNO_DIR runs another folder of engines, DRAG_DYNO_ONLY a comma list of
// file names (without .mr), DRAG_DYNO_TABLE=1 prints every hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_files.h"
#include "vuveru/car_profile.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "vuveru/engine_list.h"
#include "vuveru/generate.h"
#include "vuveru/script.h"

namespace {

using namespace engines_test;

constexpr int kKnockCount = 6, kDamage = 16;  // the extension readings' knock count and damage

fs::path engineDir() {
  if (const char* d = std::getenv("DRAG_DYNO_DIR")) return d;
  return kEngines / "builtin" / "0-drag";
}

struct Result {
  fs::path file;
  std::string error;
  Stated stated;
  double idleMean = 0, idleLo = 0, idleHi = 0;
  double hp = 0, hpRpm = 0, lbft = 0, tqRpm = 0;
  std::string table;
};

void dyno(Result& r) {
  std::string text = readText(r.file);
  r.stated = statedFigures(text);
  if (!r.stated.ok) {
    r.error = "no figures line";
    return;
  }
  Stand s(library(), r.file, kProgram);
  if (!s.h) {
    r.error = "load: " + s.error.substr(0, s.error.find('\n'));
    return;
  }
  // Cranking as the game's racers do: starter on until it has caught for 18 ticks, at most 10 s.
  s.m.pz_set_ignition(s.h, 1);
  s.m.pz_set_throttle(s.h, 0);
  s.m.pz_set_starter(s.h, 1);
  int caught = 0;
  for (int i = 0; i < 600 && caught < 18; ++i) {
    s.tick();
    caught = s.rpm() > 550 ? caught + 1 : 0;
  }
  s.m.pz_set_starter(s.h, 0);
  if (caught < 18) {
    r.error = "does not start, " + std::to_string(int(s.rpm())) + " rpm on the starter";
    return;
  }
  if (std::getenv("DRAG_DYNO_TRACE")) {
    for (int i = 0; i < 24; ++i) {
      s.run(0.25);
      std::fprintf(stderr, "%s t=%.2f rpm %.0f map %.1f\n", r.file.stem().c_str(), 0.25 * (i + 1), s.rpm(), s.readings()[2]);
    }
  } else {
    s.run(8);
  }
  r.idleLo = 1e9;
  double sum = 0;
  for (int i = 0; i < 180; ++i) {
    s.tick();
    double v = s.rpm();
    sum += v;
    r.idleLo = std::min(r.idleLo, v);
    r.idleHi = std::max(r.idleHi, v);
  }
  r.idleMean = sum / 180;
  const double redline = s.readings()[1];
  s.m.pz_set_throttle(s.h, 1);
  std::ostringstream table;
  for (double target = 1500; target <= redline + 1; target += 250) {
    s.m.pz_set_dyno(s.h, 1, 1, target);
    s.run(1.0);
    double torque = 0;
    for (int i = 0; i < 30; ++i) {
      s.tick();
      torque += s.readings()[3] / 30;
    }
    double hp = torque * target / 7120.9, lbft = torque / 1.35582;
    char row[96];
    std::snprintf(row, sizeof row, "  %6.0f rpm %7.1f lb-ft %7.1f hp  map %6.1f kPa\n", target, lbft, hp, s.readings()[2]);
    table << row;
    if (lbft > r.lbft) r.lbft = lbft, r.tqRpm = target;
    if (hp > r.hp) r.hp = hp, r.hpRpm = target;
  }
  r.table = table.str();
}

std::vector<fs::path> dragFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(engineDir(), ec))
    if (e.is_regular_file() && e.path().extension() == ".mr") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (const char* only = std::getenv("DRAG_DYNO_ONLY")) {
    std::string list = std::string(",") + only + ",";
    std::erase_if(files, [&](const fs::path& p) { return list.find("," + p.stem().string() + ",") == std::string::npos; });
  }
  return files;
}

TEST(DragEngines, StartIdleAndMakeTheirStatedFigures) {
  ASSERT_TRUE(library().ok()) << library().error;
  auto files = dragFiles();
  ASSERT_FALSE(files.empty()) << "no engines in " << engineDir();
  std::vector<Result> results(files.size());
  for (size_t i = 0; i < files.size(); ++i) results[i].file = files[i];
  parallel(results.size(), [&](size_t k) { dyno(results[k]); });

  const bool table = std::getenv("DRAG_DYNO_TABLE") != nullptr;
  std::printf("%-26s %5s %5s %9s | %5s %5s %5s %5s | %5s %5s %5s %5s\n", "engine", "idle", "lo", "hi", "hp", "@",
              "hp", "@", "lb-ft", "@", "lb-ft", "@");
  for (const Result& r : results) {
    if (!r.error.empty()) {
      std::printf("%-26s %s\n", r.file.stem().c_str(), r.error.c_str());
      continue;
    }
    std::printf("%-26s %5.0f %5.0f %5.0f     | %5.0f %5.0f %5.0f %5.0f | %5.0f %5.0f %5.0f %5.0f  %+5.1f%% %+5.1f%%\n",
                r.file.stem().c_str(), r.idleMean, r.idleLo, r.idleHi, r.stated.hp, r.stated.hpRpm, r.hp, r.hpRpm,
                r.stated.lbft, r.stated.lbftRpm, r.lbft, r.tqRpm, 100 * (r.hp / r.stated.hp - 1),
                100 * (r.lbft / r.stated.lbft - 1));
    if (table) std::printf("%s", r.table.c_str());
  }
  for (const Result& r : results) {
    SCOPED_TRACE(r.file.filename().string());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_GT(r.idleLo, 450) << "it keeps running at closed throttle";
    EXPECT_LT(r.idleMean, 2600) << "an idle, not a fast idle";
    EXPECT_LT(r.idleHi - r.idleLo, std::max(200.0, 0.35 * r.idleMean)) << "a steady idle, a big cam's lope at most";
    EXPECT_NEAR(r.hp, r.stated.hp, 0.1 * r.stated.hp) << "peak power";
    EXPECT_NEAR(r.lbft, r.stated.lbft, 0.1 * r.stated.lbft) << "peak torque";
  }
}

// Every catalog car on one of these engines, generated as the game does it, loads.
TEST(DragEngines, EveryCatalogCarOnThemGeneratesAndLoads) {
  ASSERT_TRUE(library().ok()) << library().error;
  const fs::path engines = fs::path(VANTORY_SOURCE_DIR) / "engines";
  int cars = 0;
  for (const vuveru::CarModel& m : vuveru::Catalog()) {
    if (!m.Engine.starts_with("builtin:0-drag/")) continue;
    SCOPED_TRACE(m.Name);
    auto path = vuveru::SourcePath(engines, m.Engine);
    ASSERT_TRUE(path.has_value());
    if (!fs::is_regular_file(*path)) continue;
    ++cars;
    vuveru::CarSpec car = m.NewCar();
    auto script = vuveru::GenerateMR(car, readText(*path));
    ASSERT_TRUE(script.has_value()) << script.error().msg;
    fs::path dir = fs::temp_directory_path() / ("drag_cars_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "car.mr";
    std::ofstream(file, std::ios::binary) << *script;
    Stand s(library(), file, kProgram, fs::path(*path).parent_path());
    EXPECT_NE(s.h, 0u) << s.error;
    fs::remove_all(dir);
  }
  EXPECT_GT(cars, 0) << "no drag engine files";
}

// The Pro Stock engines run 15:1 and more on race gasoline at a fixed spark. Held at full
// throttle from below their torque peaks to the top of their range on their own settings they
// must not knock, least of all at the torque peak, where the charge is densest and hottest; an
// engine running hot (a knock factor of 1.5, about 101 C of coolant) knocks there.
TEST(DragEngines, TheProStockEnginesHoldFullThrottleWithoutKnock) {
  struct Hold {
    const char* file;
    double rpm, knockFactor;
  };
  std::vector<Hold> holds;
  for (double rpm : {5000, 6000, 7000, 7500, 8000, 9000, 10000}) holds.push_back({"bb500_prostock", rpm, 1});
  for (double rpm : {5000, 5500, 6000, 7000, 7250, 8000, 9000}) holds.push_back({"bb820_mountain", rpm, 1});
  holds.push_back({"bb500_prostock", 8000, 1.5});
  holds.push_back({"bb820_mountain", 7000, 1.5});
  struct Seen {
    std::string error;
    double knocks = 0, damage = 0;
  };
  std::vector<Seen> seen(holds.size());
  const fs::path dir = fs::path(VANTORY_SOURCE_DIR) / "engines" / "builtin" / "0-drag";
  parallel(holds.size(), [&](size_t k) {
    Stand s(library(), dir / (std::string(holds[k].file) + ".mr"), kProgram);
    seen[k].error = startFailure(s);
    if (!seen[k].error.empty()) return;
    auto ext = [&] {
      std::vector<double> v(PZ_EXT_READINGS, 0.0);
      s.m.pz_ext_get_readings(s.h, v.data(), PZ_EXT_READINGS);
      return v;
    };
    // The first firing on the starter's slow turn may tick once; the holds count from here.
    const double started = ext()[kDamage];
    s.m.pz_ext_set_knock_factor(s.h, holds[k].knockFactor);
    s.m.pz_set_throttle(s.h, 1);
    s.m.pz_set_dyno(s.h, 1, 1, holds[k].rpm);
    s.run(1.0);
    const auto before = ext();
    s.run(1.0);
    const auto after = ext();
    seen[k].knocks = after[kKnockCount] - before[kKnockCount];
    seen[k].damage = after[kDamage] - started;
  });
  for (size_t k = 0; k < holds.size(); ++k) {
    SCOPED_TRACE(std::string(holds[k].file) + " at " + std::to_string(int(holds[k].rpm)) + " rpm, knock factor " +
                 std::to_string(holds[k].knockFactor));
    ASSERT_EQ(seen[k].error, "");
    if (holds[k].knockFactor > 1) {
      EXPECT_GT(seen[k].knocks, 0) << "a hot engine does not knock at its torque peak";
      continue;
    }
    EXPECT_EQ(seen[k].knocks, 0) << "knocks in a second held at full throttle";
    EXPECT_EQ(seen[k].damage, 0);
  }
}

// The computer racers' engines say what car they came in, and the strip sorts it as the
// racer's class and gearbox.
TEST(DragEngines, RacersEnginesCarryTheirCarProfile) {
  struct Want {
    const char* file;
    const char* cls;
    const char* gearbox;
  } wants[] = {
      {"starfire350", "pickup", "th400"},           {"frontier289_hipo", "street", "manual4"},
      {"bb454_built", "muscle", "th400"},           {"genfour62", "sports", "manual6"},
      {"starfire383_stroker", "muscle", "th400"},   {"bb598_twin_turbo", "race_street", "th400"},
      {"bb540_bracket", "dragster", "powerglide"},  {"bb500_prostock", "pro_stock", "liberty5"},
      {"bb820_mountain", "pro_stock", "liberty5"},  {"bb959_promod_nitrous", "pro_mod", "clutchless3"},
      {"dome526_screw_zoomies", "pro_mod", "clutchless3"}, {"dome572_twin_turbo", "pro_mod", "th400"},
  };
  const fs::path dir = fs::path(VANTORY_SOURCE_DIR) / "engines" / "builtin" / "0-drag";
  for (const Want& w : wants) {
    SCOPED_TRACE(w.file);
    fs::path file = dir / (std::string(w.file) + ".mr");
    if (!fs::is_regular_file(file)) continue;
    auto sc = vuveru::ParseScript(readText(file));
    ASSERT_TRUE(sc.has_value()) << sc.error().msg;
    vuveru::CarProfile p(**sc);
    EXPECT_FALSE(p.Comment.empty());
    EXPECT_EQ(p.Class, w.cls) << p.Comment;
    EXPECT_EQ(p.Gearbox, w.gearbox) << p.Comment;
    EXPECT_GT(p.Mass, 1500);
    EXPECT_FALSE(p.Ratios.empty());
  }
}

}  // namespace
