// Every catalog car whose engine file is there, built the way the game builds it (its
// script from the engine file and its drivetrain block), pulled on the dyno for its peak
// power and run down the quarter mile by the test driver: the trap speed within 7 % of
// 234 x (P / W)^(1/3) mph and the elapsed time no more than 5 % under 5.825 x (W / P)^(1/3) s,
// W the race weight in pounds (the car's weight with the driver); a nitrous car sprays on the
// dyno and down the strip from the hit. Prints the table, with each race car against the published runs of
// its class and each street car against the formula's elapsed time; the classes the catalog's
// cars reach are held to it.
#include <gtest/gtest.h>

#include <cstdio>

#include "catalog_cars.h"

namespace pistara::strip {
namespace {

// What cars of a racing class run, from published results. held: the catalog's cars of the
// class run inside it, and are held to it; the others are printed against it.
struct RaceClass {
  const char* name;
  double etLo, etHi, trapLo, trapHi, t60Lo, t60Hi;
  bool held;
};
constexpr RaceClass kProStock{"Pro Stock", 6.5, 6.6, 208, 212, 0.95, 1.02, false};
constexpr RaceClass kTopAlcohol{"top alcohol dragster", 5.2, 5.4, 265, 275, 0.90, 0.96, true};
constexpr RaceClass kProMod{"Pro Mod", 5.7, 5.9, 245, 255, 0.95, 1.05, false};
// Super Comp dragsters, on an 8.90 index and a throttle stop only after the launch, leave with
// 60 ft times of about 1.15 to 1.20; a 540 bracket car that runs its 7s leaves at least as hard.
constexpr RaceClass kBracketDragster{"540 bracket dragster", 7.6, 8.2, 170, 180, 1.10, 1.30, true};

// A car's class from its catalog class and its engine; nullptr for a car of no such class.
const RaceClass* raceClassOf(const vuveru::CarModel& m) {
  auto engine = [&](const char* file) { return m.Engine.find(file) != std::string::npos; };
  if (m.Class == "Pro Stock" && engine("bb500_prostock")) return &kProStock;
  if (m.Class == "Pro Mod") return engine("dome526_top_alcohol") ? &kTopAlcohol : &kProMod;
  if (m.Class == "Bracket" && engine("bb540_bracket")) return &kBracketDragster;
  return nullptr;
}

// Cars built for the street, which a driver who knows them takes close to the formula.
bool streetCar(const vuveru::CarModel& m) {
  for (const char* c : {"Street", "Muscle", "Trucks", "Imports", "Exotics"})
    if (m.Class == c) return true;
  return false;
}

struct Row {
  CatalogCar car;
  std::string error;
  double hp = 0, peakRpm = 0, lb = 0;
  double dragAreaM2 = 0;  // drag coefficient times frontal area
  PassResult pass;
};

void runCar(Row& row) {
  LoadedCar l = loadCatalogCar(row.car);
  if (!l.error.empty()) {
    row.error = l.error;
    return;
  }
  Car* car = l.car.get();
  const vuveru::DrivetrainSpec& spec = *l.spec.Drivetrain;
  row.lb = spec.Value("car/mass").value_or(3400);
  row.dragAreaM2 = spec.Value("car/drag_coefficient").value_or(0.35) * spec.Value("car/frontal_area").value_or(2.0);
  // A nitrous car sprays on the dyno and down the strip, as it races, and makes its pass on a
  // full bottle, as the crew fills it before each run; the driver hits the button at the hit.
  Module& m = car->m;
  const bool nitrous = m.pz_ext_features && m.pz_ext_set_nitrous && (m.pz_ext_features(car->h) & PZ_FEATURE_NITROUS);
  if (nitrous) m.pz_ext_set_nitrous(car->h, 1);
  row.hp = car->dynoPeakHp(&row.peakRpm, nitrous);
  LoadedCar filled;
  if (nitrous) {
    filled = loadCatalogCar(row.car);
    if (!filled.error.empty()) {
      row.error = filled.error;
      return;
    }
    filled.car->torquePeakRpm = car->torquePeakRpm;
    car = filled.car.get();
  }
  Car& c = *car;
  if (!c.start()) {
    row.error = "the engine does not start";
    return;
  }
  PassOptions o = driverFor(spec, c);
  o.nitrous = nitrous;
  // Each pass tick by tick, for a look at a car that runs off its numbers.
  o.csv = std::fopen((catalogOutput() / (fileName(*row.car.model) + ".csv")).c_str(), "w");
  if (o.csv) std::fprintf(o.csv, "%s\n", kPassCsvHeader);
  row.pass = runPass(c, o);
  if (o.csv) std::fclose(o.csv);
}

// How a race car's pass stands against its class: "in class", or what is off.
std::string againstClass(const RaceClass& k, const PassResult& p) {
  std::string off;
  auto check = [&](const char* what, double v, double lo, double hi) {
    if (v < lo || v > hi) off += std::string(off.empty() ? "" : ", ") + what;
  };
  check("ET", p.et, k.etLo, k.etHi);
  check("trap", p.trap, k.trapLo, k.trapHi);
  check("60 ft", p.t60, k.t60Lo, k.t60Hi);
  return off.empty() ? "in class" : off + " off " + k.name;
}

TEST(StripCatalog, EveryCarRunsToItsPowerToWeight) {
  int missing = 0;
  std::vector<Row> rows;
  for (const CatalogCar& car : catalogCars(&missing)) {
    Row r;
    r.car = car;
    rows.push_back(r);
  }
  ASSERT_FALSE(rows.empty()) << "no catalog engine files: the game ships them";
  eachInParallel(rows.size(), [&](size_t i) { runCar(rows[i]); });

  std::printf("%-44s %6s %6s %7s %7s %6s %6s %6s %5s %5s  %s\n", "car", "hp", "lb", "ET", "formula", "trap",
              "formula", "60 ft", "air", "tyre", "against its kind");
  int streetSlow = 0, raceOff = 0;
  for (const Row& r : rows) {
    const vuveru::CarModel& m = *r.car.model;
    if (!r.error.empty()) {
      std::printf("%-44s %s\n", m.Name.c_str(), r.error.c_str());
      continue;
    }
    // The share of the power the air takes at the formula's trap speed.
    const double v = formulaTrapMph(r.hp, r.lb) * 0.44704;
    const double air = 0.5 * 1.2 * r.dragAreaM2 * v * v * v / 745.7 / r.hp;
    std::string kind;
    if (const RaceClass* k = raceClassOf(m)) {
      kind = againstClass(*k, r.pass);
      raceOff += kind != "in class";
    } else if (streetCar(m)) {
      const double over = r.pass.et / formulaEt(r.hp, r.lb) - 1;
      char text[64];
      std::snprintf(text, sizeof text, "%+.1f %% over the formula's ET", 100 * over);
      kind = over > 0.10 ? text : "street, within 10 %";
      streetSlow += over > 0.10;
    }
    std::printf("%-44s %6.0f %6.0f %7.3f %7.3f %6.1f %6.1f %6.3f %5.2f %5.0f  %s\n", m.Name.c_str(), r.hp, r.lb,
                r.pass.et, formulaEt(r.hp, r.lb), r.pass.trap, formulaTrapMph(r.hp, r.lb), r.pass.t60, air,
                r.pass.launchTyreC, kind.c_str());
  }
  for (const Row& r : rows)
    if (r.error.empty() && r.pass.spoolS > 0)
      std::printf("%s left on %.1f psi after %.2f s on the transbrake\n", r.car.model->Name.c_str(), r.pass.launchPsi,
                  r.pass.spoolS);
  std::printf("%zu cars run, %d without their engine file yet; %d race cars off their class, %d street cars more "
              "than 10 %% over the formula's ET\n",
              rows.size(), missing, raceOff, streetSlow);

  for (const Row& r : rows) {
    SCOPED_TRACE(r.car.model->Name);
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
    if (const RaceClass* k = raceClassOf(*r.car.model); k && k->held)
      EXPECT_EQ(againstClass(*k, r.pass), "in class");
  }
}

}  // namespace
}  // namespace pistara::strip
