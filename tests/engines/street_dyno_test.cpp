// The street, import and exotic engines on the dyno, the way every engine file is measured:
// loaded through the library's C exports with the game's search folders, started and left to
// idle, then held at full throttle from 1,500 RPM to the rev limit in 250 RPM steps, 1 s to
// settle and 0.5 s of dyno torque averaged at each. The peaks must be within 10 % of the
// figures the file's first line promises. Every catalog car built on one of these engines
// must also generate and load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "pz_api.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "parts/exhaust.h"
#include "vuveru/generate.h"

namespace {

namespace fs = std::filesystem;

// Every engine under builtin/ that is not a drag engine, by its path there.
const char* const kStreetEngines[] = {
    "rvl-video-1/04_hayabusa.mr",       "rvl-video-1/05_honda_vtec.mr",   "rvl-video-1/07_audi_i5.mr",
    "audi/i5.mr",                       "rvl-video-2/01_subaru_ej25_eh.mr", "rvl-video-2/02_subaru_ej25_uh.mr",
    "rvl-video-2/03_2jz.mr",            "rvl-video-2/04_60_degree_v6.mr", "rvl-video-2/05_odd_fire_v6.mr",
    "rvl-video-2/06_even_fire_v6.mr",   "rvl-video-2/07_gm_ls.mr",        "rvl-video-2/08_ferrari_f136_v8.mr",
    "rvl-video-2/10_lfa_v10.mr",        "rvl-video-2/12_ferrari_412_t2.mr", "bmw/M52B28.mr",
    "chevrolet/chev_truck_454.mr",
};

const fs::path kBuiltin = fs::path(VANTORY_SOURCE_DIR) / "engines" / "builtin";

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Library {
  void* so = nullptr;
#define PZ_MEMBER(name, ret, args) name##_fn name = nullptr;
  PZ_REQUIRED_EXPORTS(PZ_MEMBER)
#undef PZ_MEMBER
  static Library& get() {
    static Library lib = [] {
      Library l;
      l.so = dlopen((std::string(VANTORY_BIN_DIR) + "/pistara.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      if (l.so) {
#define PZ_RESOLVE(name, ret, args) l.name = reinterpret_cast<name##_fn>(dlsym(l.so, #name));
        PZ_REQUIRED_EXPORTS(PZ_RESOLVE)
#undef PZ_RESOLVE
      }
      return l;
    }();
    return lib;
  }
};

// One instance, stepped like the game's 1/60 s tick.
struct Engine {
  Library& lib = Library::get();
  pz_handle h = 0;
  std::string error;

  // The game's search folders: the program folder, its pz folder, the engine's own folder.
  Engine(const fs::path& script, const fs::path& engineFolder) {
    if (!lib.so) {
      error = "pistara.so could not be loaded";
      return;
    }
    std::string bin = VANTORY_BIN_DIR, pz = bin + "/pz", own = engineFolder.string();
    const char* folders[] = {bin.c_str(), pz.c_str(), own.c_str(), nullptr};
    char err[4096] = {};
    h = lib.pz_create2(script.c_str(), folders, 3, err, sizeof err);
    if (!h) error = err;
  }
  ~Engine() {
    if (h) lib.pz_destroy(h);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  double reading(int i) const {
    double r[PZ_READINGS] = {};
    lib.pz_get_readings(h, r, PZ_READINGS);
    return r[i];
  }
  double rpm() const { return reading(0); }
  // Runs whole ticks; each calls each() after its update.
  template <class F>
  void run(double seconds, F each) {
    for (int i = 0, n = int(std::lround(seconds * 60)); i < n; ++i) {
      lib.pz_update(h, 1.0 / 60);
      each();
    }
  }
  void run(double seconds) {
    run(seconds, [] {});
  }
};

struct Stated {
  double hp = 0, hpRpm = 0, lbFt = 0, lbFtRpm = 0;
};

std::optional<Stated> statedFigures(const std::string& text) {
  std::smatch m;
  static const std::regex first(R"(^// about (\d+) hp at (\d+) RPM, (\d+) lb-ft at (\d+) RPM\r?\n)");
  if (!std::regex_search(text, m, first)) return std::nullopt;
  return Stated{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

double revLimitRpm(const std::string& text) {
  std::smatch m;
  static const std::regex limit(R"(rev_limit:\s*([0-9.]+)\s*\*\s*units\.rpm)");
  return std::regex_search(text, m, limit) ? std::stod(m[1]) : 0;
}

// Cranks with the pedal closed, as the game's racers do; true when it catches within 5 s.
bool start(Engine& e) {
  e.lib.pz_set_ignition(e.h, 1);
  e.lib.pz_set_throttle(e.h, 0);
  e.lib.pz_set_starter(e.h, 1);
  bool caught = false;
  for (int i = 0; i < 300 && !caught; ++i) {
    e.run(1.0 / 60);
    caught = e.rpm() > 550;
  }
  e.lib.pz_set_starter(e.h, 0);
  return caught;
}

class StreetDyno : public ::testing::TestWithParam<const char*> {};

TEST_P(StreetDyno, StartsIdlesAndMakesItsStatedFigures) {
  const fs::path file = kBuiltin / GetParam();
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  const std::string text = readText(file);
  auto stated = statedFigures(text);
  ASSERT_TRUE(stated) << "the first line states the peak figures";
  const double limit = revLimitRpm(text);
  ASSERT_GT(limit, 2000) << "a rev limit the sweep can run to";

  Engine e(file, file.parent_path());
  ASSERT_NE(e.h, 0u) << e.error;
  ASSERT_TRUE(start(e)) << "above 550 RPM within 5 s of cranking";
  e.run(4);
  double lo = 1e9, hi = 0, sum = 0;
  int n = 0;
  e.run(4, [&] {
    double r = e.rpm();
    lo = std::min(lo, r), hi = std::max(hi, r), sum += r, ++n;
  });
  EXPECT_GT(lo, 500) << "it keeps running with the pedal closed";
  EXPECT_LT(hi - lo, 150) << "a steady idle around " << sum / n << " RPM";

  e.lib.pz_set_throttle(e.h, 1);
  double peakNm = 0, peakNmRpm = 0, peakHp = 0, peakHpRpm = 0;
  for (double rpm = 1500; rpm < limit; rpm += 250) {
    e.lib.pz_set_dyno(e.h, 1, 1, rpm);
    e.run(1.0);
    double torque = 0;
    int k = 0;
    e.run(0.5, [&] { torque += e.reading(3), ++k; });
    torque /= k;
    if (torque > peakNm) peakNm = torque, peakNmRpm = rpm;
    if (torque * rpm / 7120.9 > peakHp) peakHp = torque * rpm / 7120.9, peakHpRpm = rpm;
  }
  const double lbFt = peakNm / 1.35582;
  std::printf("%-34s stated %4.0f hp at %5.0f, %4.0f lb-ft at %5.0f; measured %4.0f hp at %5.0f, %4.0f lb-ft at %5.0f;"
              " idle %4.0f RPM\n",
              GetParam(), stated->hp, stated->hpRpm, stated->lbFt, stated->lbFtRpm, peakHp, peakHpRpm, lbFt, peakNmRpm,
              sum / n);
  RecordProperty("peak_hp", int(std::lround(peakHp)));
  RecordProperty("peak_lb_ft", int(std::lround(lbFt)));
  EXPECT_NEAR(peakHp, stated->hp, 0.10 * stated->hp) << "peak power at " << peakHpRpm << " RPM";
  EXPECT_NEAR(lbFt, stated->lbFt, 0.10 * stated->lbFt) << "peak torque at " << peakNmRpm << " RPM";
}

std::string caseName(const ::testing::TestParamInfo<const char*>& info) {
  std::string s = info.param;
  s = s.substr(0, s.size() - 3);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Builtin, StreetDyno, ::testing::ValuesIn(kStreetEngines), caseName);

// A scratch folder for a generated script, removed with it.
struct ScratchScript {
  fs::path dir, path;
  ScratchScript(const std::string& text, int n) {
    dir = fs::temp_directory_path() / ("street_engines_" + std::to_string(::getpid()) + "_" + std::to_string(n));
    fs::create_directories(dir);
    path = dir / "engine.mr";
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ScratchScript() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST(StreetCatalog, EveryCarOnTheseEnginesGeneratesLoadsAndRuns) {
  int cars = 0;
  for (const vuveru::CarModel& m : vuveru::Catalog()) {
    const std::string prefix = "builtin:";
    if (m.Engine.rfind(prefix, 0) != 0) continue;
    const std::string rel = m.Engine.substr(prefix.size());
    if (std::find_if(std::begin(kStreetEngines), std::end(kStreetEngines),
                     [&](const char* p) { return rel == p; }) == std::end(kStreetEngines))
      continue;
    SCOPED_TRACE(m.Name);
    ++cars;
    const fs::path file = kBuiltin / rel;
    auto script = vuveru::GenerateMR(m.NewCar(), readText(file));
    ASSERT_TRUE(script) << script.error().msg;
    ScratchScript scratch(*script, cars);
    Engine e(scratch.path, file.parent_path());
    ASSERT_NE(e.h, 0u) << e.error;
    ASSERT_TRUE(start(e));
    e.run(1);
    EXPECT_GT(e.rpm(), 500) << "the car's engine runs";
  }
  EXPECT_EQ(cars, 17) << "catalog cars built on these engines";
}

// What the garage rewrites in an engine file: every exhaust layout, a blower, twin turbos and
// nitrous, and a fuel swap. Each rewrite must still load.
TEST(StreetEdits, ExhaustLayoutsPowerAddersAndFuelsStillLoad) {
  int n = 1000;
  for (const char* rel : kStreetEngines) {
    const fs::path file = kBuiltin / rel;
    const std::string text = readText(file);
    std::vector<vuveru::CarSpec> cars;
    for (const parts::ExhaustType& t : parts::ExhaustTypes()) {
      vuveru::CarSpec car;
      car.PartsExhaust = t.Key;
      cars.push_back(car);
    }
    for (const char* kind : {"roots", "twin_turbo", "none"}) {
      vuveru::CarSpec car;
      car.Induction = kind;
      cars.push_back(car);
    }
    vuveru::CarSpec nitrous;
    nitrous.NitrousKit = "wet";
    nitrous.NitrousShot = 100;
    cars.push_back(nitrous);
    vuveru::CarSpec e85;
    e85.Fuel = "e85";
    cars.push_back(e85);
    for (const vuveru::CarSpec& car : cars) {
      SCOPED_TRACE(std::string(rel) + " exhaust '" + car.PartsExhaust + "' induction '" + car.Induction + "' nitrous '" +
                   car.NitrousKit + "' fuel '" + car.Fuel + "'");
      auto script = vuveru::GenerateMR(car, text);
      ASSERT_TRUE(script) << script.error().msg;
      ScratchScript scratch(*script, ++n);
      Engine e(scratch.path, file.parent_path());
      EXPECT_NE(e.h, 0u) << e.error;
    }
  }
}

}  // namespace
