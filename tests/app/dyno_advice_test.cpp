// The dyno sheets read back and the setup advice worked out from them, against the stand-in
// library with sheets the tests lay down: the sheet's lines, the comparison of two pulls, and the
// shift-point, rear-gear and tire values the Dyno menu shows.
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_spec.h"

namespace {

constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";

// Peaks at 400 lb-ft at 4,000 RPM and 366 hp at 6,000; the top is 7,000.
const std::map<int64_t, double> peakedCurve = {{2000, 300}, {3000, 350}, {4000, 400},
                                               {5000, 380}, {6000, 320}, {7000, 250}};

std::vector<std::string> labels(const menu::Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m.Items) out.push_back(i.Label);
  return out;
}

struct DynoAdvice : ::testing::Test {
  Game g;

  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.loadCar(vuveru::CarModelByName(carName)->NewCar());
  }
  template <class F>
  auto with(F f) {
    std::lock_guard l(g.a->mu);
    return f(*g.a);
  }
  // A sheet as a pull keeps it, newest last.
  void sheet(const std::string& car, double hp, double hpRPM, double tq, double tqRPM,
             std::map<int64_t, double> curve = peakedCurve, std::chrono::system_clock::time_point when = {}) {
    with([&](app::App& a) {
      app::dynoPeaks s{.hp = hp, .hpRPM = hpRPM, .tq = tq, .tqRPM = tqRPM, .curve = std::move(curve), .car = car,
                       .when = when};
      a.dy.sheets.push_back(std::move(s));
    });
  }
  // The car's gearbox, with the player's own ratios when given.
  void gears(const std::string& box, const std::vector<double>& ratios = {}) {
    with([&](app::App& a) {
      vuveru::DrivetrainSpec& d = *a.spec->Drivetrain;
      vuveru::setGearbox(d, box);
      for (size_t i = 0; i < ratios.size(); i++) d.Values[vuveru::gearRatioKey(int(i) + 1)] = ratios[i];
    });
  }
};

}  // namespace

TEST_F(DynoAdvice, TheLastSheetLineByLine) {
  setenv("TZ", "UTC", 1);
  tzset();
  with([](app::App& a) {
    menu::Menu m = a.sheetMenu();
    EXPECT_EQ(m.Title, "Dyno sheet");
    EXPECT_EQ(labels(m), std::vector<std::string>{"No pull of this car yet. Run a dyno pull first."});
  });
  // 300 lb-ft at 1,200 rising 0.02 an RPM to 5,100: the lines run from 1,500 to 5,000.
  std::map<int64_t, double> rising;
  for (int64_t rpm = 1200; rpm <= 5100; rpm += 100) rising[rpm] = 300 + 0.02 * double(rpm - 1200);
  const auto at = [](int h, int m) { return std::chrono::system_clock::time_point{} + std::chrono::hours(h) +
                                            std::chrono::minutes(m); };
  sheet(carName, 387.5, 5100, 378, 5100, rising, at(19, 9));
  sheet("Another car", 500, 6000, 500, 4000, rising, at(20, 0));
  with([&](app::App& a) {
    menu::Menu m = a.sheetMenu();
    EXPECT_EQ(m.Title, "Dyno sheet, 7:09 PM") << "another car's newer sheet is not this car's";
    EXPECT_EQ(labels(m), (std::vector<std::string>{
                             "Dyno results: peak power 388 horsepower at 5100 RPM. Peak torque 378 pound feet at "
                             "5100 RPM.",
                             "1,500 RPM: 306 pound feet, 87 horsepower",
                             "2,000 RPM: 316 pound feet, 120 horsepower",
                             "2,500 RPM: 326 pound feet, 155 horsepower",
                             "3,000 RPM: 336 pound feet, 192 horsepower",
                             "3,500 RPM: 346 pound feet, 231 horsepower",
                             "4,000 RPM: 356 pound feet, 271 horsepower",
                             "4,500 RPM: 366 pound feet, 314 horsepower",
                             "5,000 RPM: 376 pound feet, 358 horsepower",
                         }));
  });
  struct Case {
    int h, m;
    const char* title;
  };
  for (Case k : std::vector<Case>{{0, 5, "Dyno sheet, 12:05 AM"},
                                  {11, 59, "Dyno sheet, 11:59 AM"},
                                  {12, 0, "Dyno sheet, 12:00 PM"},
                                  {13, 30, "Dyno sheet, 1:30 PM"}}) {
    sheet(carName, 387.5, 5100, 378, 5100, rising, at(k.h, k.m));
    EXPECT_EQ(with([](app::App& a) { return a.sheetMenu().Title; }), k.title);
  }
}

TEST_F(DynoAdvice, ComparingTheLastTwoPullsOfThisCar) {
  const std::string needTwo = "Two pulls of this car are needed to compare. Change a part and run another pull.";
  with([](app::App& a) { a.compareSheets(); });
  EXPECT_EQ(g.console().back(), needTwo);
  sheet(carName, 400, 5500, 420, 4000);
  // Another car's two sheets, newer, do not make a pair for this one.
  sheet("Another car", 300, 5000, 320, 3500);
  sheet("Another car", 310, 5000, 330, 3500);
  with([](app::App& a) { a.compareSheets(); });
  EXPECT_EQ(g.console().back(), needTwo);

  struct Case {
    double hp, hpRPM, tq, tqRPM;
    const char* said;
  };
  // Each is compared with the one before it: first with the 400 hp, 420 lb-ft sheet.
  for (Case k : std::vector<Case>{
           {412.4, 5730, 419.6, 4020,
            "Since the pull before: peak power up 12 horsepower, now 412 at 5,750 RPM. Peak torque the same pound "
            "feet, now 420 at 4,000 RPM."},
           {412.6, 5700, 409, 3975,
            "Since the pull before: peak power the same horsepower, now 413 at 5,700 RPM. Peak torque down 11 pound "
            "feet, now 409 at 4,000 RPM."},
           {380, 6100, 409.4, 3950,
            "Since the pull before: peak power down 33 horsepower, now 380 at 6,100 RPM. Peak torque the same pound "
            "feet, now 409 at 3,950 RPM."},
       }) {
    sheet(carName, k.hp, k.hpRPM, k.tq, k.tqRPM);
    with([](app::App& a) { a.compareSheets(); });
    EXPECT_EQ(g.console().back(), k.said);
  }
}

TEST_F(DynoAdvice, ShiftPointsFromTheCurveAndTheCarsGears) {
  EXPECT_EQ(with([](app::App& a) { return a.shiftAdvice(); }), "run a dyno pull first");
  // Three points are too few for advice.
  sheet(carName, 366, 6000, 400, 4000, {{2000, 300}, {4000, 400}, {7000, 250}});
  EXPECT_EQ(with([](app::App& a) { return a.shiftAdvice(); }), "run a dyno pull first");

  sheet(carName, 366, 6000, 400, 4000);
  // 2.0 to 1.5 pulls harder from 6,475, rounded to 6,500; 1.5 to 1.0 from 6,875, to 6,900.
  gears("th400", {2.0, 1.5, 1.0});
  EXPECT_EQ(with([](app::App& a) { return a.shiftAdvice(); }), "first to second at 6,500, second to third at 6,900");
  gears("powerglide", {2.0, 1.5});
  EXPECT_EQ(with([](app::App& a) { return a.shiftAdvice(); }), "first to second at 6,500");
  with([](app::App& a) { a.spec->Drivetrain.reset(); });
  EXPECT_EQ(with([](app::App& a) { return a.shiftAdvice(); }), "run a dyno pull first");
}

TEST_F(DynoAdvice, TheRearGearForTheTrapSpeed) {
  EXPECT_EQ(with([](app::App& a) { return a.gearAdvice(); }), "run a dyno pull first");
  sheet(carName, 366, 6000, 400, 4000);
  // 1.07 of the 6,000 power peak is 6,420 at the finish, on 28-inch drag radials.
  struct Case {
    const char* what;
    double trap;
    std::vector<double> ratios;
    double rearNow;
    const char* want;
  };
  for (const Case& k : std::vector<Case>{
           // 120 mph in a 1.00 fourth: 4.458, nearest 4.56; the 0.80 fifth is an overdrive, passed over.
           {"from the pass", 120, {2.95, 1.94, 1.34, 1.0, 0.8}, 3.73,
            "4.56, for 120 miles an hour from your last pass; now 3.73"},
           {"30 mph is a pass", 30, {2.95, 1.94, 1.34, 1.0, 0.8}, 3.73,
            "6.20, for 30 miles an hour from your last pass; now 3.73"},
           // Below 30 mph: 224 times the cube root of 366 hp over 3,000 lb is 111 mph; 4.82, nearest 4.88.
           {"no pass to speak of", 29.9, {2.95, 1.94, 1.34, 1.0, 0.8}, 3.73,
            "4.88, for 111 miles an hour from an estimate from the power and weight; now 3.73"},
           {"already in", 120, {2.95, 1.94, 1.34, 1.0, 0.8}, 4.557,
            "4.56, for 120 miles an hour from your last pass; now 4.56, already right"},
           {"just off", 120, {2.95, 1.94, 1.34, 1.0, 0.8}, 4.55,
            "4.56, for 120 miles an hour from your last pass; now 4.55"},
           // Every gear an overdrive: first, 0.90, is the top gear: 4.95, nearest 4.88.
           {"all overdrives", 120, {0.9, 0.85, 0.8, 0.75, 0.7}, 3.73,
            "4.88, for 120 miles an hour from your last pass; now 3.73"},
       }) {
    gears("manual5", k.ratios);
    with([&](app::App& a) {
      a.lastDT.Trap1320 = k.trap;
      a.spec->Drivetrain->Values["car/mass"] = 3000;
      a.spec->Drivetrain->Tires = "drag_radial";
      a.spec->Drivetrain->Values["drivetrain/rear_gear"] = k.rearNow;
    });
    EXPECT_EQ(with([](app::App& a) { return a.gearAdvice(); }), k.want) << k.what;
  }
  // No pass and no weight: no estimate, so no advice.
  with([](app::App& a) {
    a.lastDT.Trap1320 = 0;
    a.spec->Drivetrain->Values["car/mass"] = 0;
    EXPECT_EQ(a.gearAdvice(), "run a dyno pull first");
  });
}

TEST_F(DynoAdvice, TheTirePressureForTheCompound) {
  struct Case {
    const char* tires;
    double own;  // 0: none of the player's own
    const char* want;
  };
  for (const Case& k : std::vector<Case>{
           {"slick28", 0, "10 psi, already set"},
           {"slick28", 10.1, "10 psi, already set"},
           {"slick28", 12.5, "10 psi; now 12.5"},
           {"drag_radial", 0, "16 psi, already set"},
           {"drag_radial", 10, "16 psi; now 10"},
           {"street", 0, "32 psi, already set"},
           {"street", 28, "32 psi; now 28"},
       }) {
    with([&](app::App& a) {
      vuveru::DrivetrainSpec& d = *a.spec->Drivetrain;
      d.Tires = k.tires;
      d.Values.erase("tires/pressure");
      if (k.own != 0) d.Values["tires/pressure"] = k.own;
      EXPECT_EQ(a.tireAdvice(), k.want) << k.tires << " " << k.own;
    });
  }
  with([](app::App& a) {
    a.spec->Drivetrain.reset();
    EXPECT_EQ(a.tireAdvice(), "no tires yet");
  });
}
