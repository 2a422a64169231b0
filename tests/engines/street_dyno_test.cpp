// The street, import and exotic engines on the dyno, the way every engine file is measured:
// loaded through the library's C exports with the game's search folders, started and left to
// idle, then held at full throttle from 1,500 RPM to the rev limit in 250 RPM steps, 1 s to
// settle and 0.5 s of dyno torque averaged at each. The peaks must be within 10 % of the
// figures the file's first line promises. Every catalog car built on one of these engines
// must also generate and load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine_files.h"
#include "vuveru/car_spec.h"
#include "vuveru/catalog.h"
#include "parts/exhaust.h"
#include "vuveru/generate.h"

namespace {

using namespace engines_test;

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

double revLimitRpm(const std::string& text) {
  std::smatch m;
  static const std::regex limit(R"(rev_limit:\s*([0-9.]+)\s*\*\s*units\.rpm)");
  return std::regex_search(text, m, limit) ? std::stod(m[1]) : 0;
}

// Runs whole ticks, calling each() after every update.
template <class F>
void run(Stand& e, double seconds, F each) {
  for (int i = 0, n = int(std::lround(seconds / kTick)); i < n; ++i) {
    e.tick();
    each();
  }
}

class StreetDyno : public ::testing::TestWithParam<const char*> {};

TEST_P(StreetDyno, StartsIdlesAndMakesItsStatedFigures) {
  const fs::path file = kBuiltin / GetParam();
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  const std::string text = readText(file);
  auto stated = statedFigures(text);
  ASSERT_TRUE(stated.ok) << "the first line states the peak figures";
  const double limit = revLimitRpm(text);
  ASSERT_GT(limit, 2000) << "a rev limit the sweep can run to";

  Stand e(library(), file, kProgram);
  ASSERT_NE(e.h, 0u) << e.error;
  ASSERT_TRUE(e.start()) << "above 550 RPM within 5 s of cranking";
  e.run(4);
  double lo = 1e9, hi = 0, sum = 0;
  int n = 0;
  run(e, 4, [&] {
    double r = e.rpm();
    lo = std::min(lo, r), hi = std::max(hi, r), sum += r, ++n;
  });
  EXPECT_GT(lo, 500) << "it keeps running with the pedal closed";
  EXPECT_LT(hi - lo, 150) << "a steady idle around " << sum / n << " RPM";

  e.m.pz_set_throttle(e.h, 1);
  double peakNm = 0, peakNmRpm = 0, peakHp = 0, peakHpRpm = 0;
  for (double rpm = 1500; rpm < limit; rpm += 250) {
    e.m.pz_set_dyno(e.h, 1, 1, rpm);
    e.run(1.0);
    double torque = 0;
    int k = 0;
    run(e, 0.5, [&] { torque += e.readings()[3], ++k; });
    torque /= k;
    if (torque > peakNm) peakNm = torque, peakNmRpm = rpm;
    if (torque * rpm / 7120.9 > peakHp) peakHp = torque * rpm / 7120.9, peakHpRpm = rpm;
  }
  const double lbFt = peakNm / 1.35582;
  std::printf("%-34s stated %4.0f hp at %5.0f, %4.0f lb-ft at %5.0f; measured %4.0f hp at %5.0f, %4.0f lb-ft at %5.0f;"
              " idle %4.0f RPM\n",
              GetParam(), stated.hp, stated.hpRpm, stated.lbft, stated.lbftRpm, peakHp, peakHpRpm, lbFt, peakNmRpm,
              sum / n);
  RecordProperty("peak_hp", int(std::lround(peakHp)));
  RecordProperty("peak_lb_ft", int(std::lround(lbFt)));
  EXPECT_NEAR(peakHp, stated.hp, 0.10 * stated.hp) << "peak power at " << peakHpRpm << " RPM";
  EXPECT_NEAR(lbFt, stated.lbft, 0.10 * stated.lbft) << "peak torque at " << peakNmRpm << " RPM";
}

std::string caseName(const ::testing::TestParamInfo<const char*>& info) {
  std::string s = info.param;
  s = s.substr(0, s.size() - 3);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Builtin, StreetDyno, ::testing::ValuesIn(kStreetEngines), caseName);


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
    ScratchScript scratch(*script);
    Stand e(library(), scratch.path, kProgram, file.parent_path());
    ASSERT_NE(e.h, 0u) << e.error;
    ASSERT_TRUE(e.start());
    e.run(1);
    EXPECT_GT(e.rpm(), 500) << "the car's engine runs";
  }
  EXPECT_EQ(cars, 17) << "catalog cars built on these engines";
}

// What the garage rewrites in an engine file: every exhaust layout, a blower, twin turbos and
// nitrous, and a fuel swap. Each rewrite must still load.
TEST(StreetEdits, ExhaustLayoutsPowerAddersAndFuelsStillLoad) {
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
      ScratchScript scratch(*script);
      Stand e(library(), scratch.path, kProgram, file.parent_path());
      EXPECT_NE(e.h, 0u) << e.error;
    }
  }
}

}  // namespace
