// The dyno sheets read back and the setup advice worked out from them, against the stand-in
// library with sheets the tests lay down: the sheet's lines, the comparison of two pulls, the
// shift-point, rear-gear and tire values the Dyno menu shows, and each applied to the car, in free
// play and in a career, with the shop's undo.
#include <gtest/gtest.h>

#include "career_fixture.h"
#include "vuveru/car_file.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_spec.h"

namespace {

constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";

// Peaks at 400 lb-ft at 4,000 RPM and 366 hp at 6,000; the top is 7,000.
const std::map<int64_t, double> peakedCurve = {{2000, 300}, {3000, 350}, {4000, 400},
                                               {5000, 380}, {6000, 320}, {7000, 250}};

template <class F>
auto with(Game& g, F f) {
  std::lock_guard l(g.a->mu);
  return f(*g.a);
}

std::vector<std::string> labels(const menu::Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m.Items) out.push_back(i.Label);
  return out;
}

struct DynoAdvice : ::testing::Test {
  CareerGame g;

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
  // A new career at a small track; false when it did not start.
  bool inCareer() {
    g.newCareer(CareerGame::smallTrack());
    return g.a->cr.on;
  }
  // A 120 mph pass on 28-inch drag radials, on the given rear gear.
  void passMade(double rearNow) {
    with([&](app::App& a) {
      a.lastDT.Trap1320 = 120;
      a.spec->Drivetrain->Tires = "drag_radial";
      a.spec->Drivetrain->Values["drivetrain/rear_gear"] = rearNow;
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
  const std::vector<double> five = {2.95, 1.94, 1.34, 1.0, 0.8};
  struct Case {
    const char* what;
    double trap;
    std::vector<double> ratios;
    double rearNow;
    const char* want;
  };
  for (const Case& k : std::vector<Case>{
           // 120 mph in a 1.00 fourth: 4.458, nearest 4.56; the 0.80 fifth is an overdrive, passed over.
           {"from the pass", 120, five, 3.73,
            "4.56, for 120 miles an hour from your last pass; now 3.73"},
           {"30 mph is a pass", 30, five, 3.73,
            "6.20, for 30 miles an hour from your last pass; now 3.73"},
           // Below 30 mph: 224 times the cube root of 366 hp over 3,000 lb is 111 mph; 4.82, nearest 4.88.
           {"no pass to speak of", 29.9, five, 3.73,
            "4.88, for 111 miles an hour from an estimate from the power and weight; now 3.73"},
           {"already in", 120, five, 4.557,
            "4.56, for 120 miles an hour from your last pass; now 4.56, already right"},
           {"just off", 120, five, 4.55,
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

TEST_F(DynoAdvice, TheDynoMenuReadsItsValuesAfresh) {
  menu::Menu m = with([](app::App& a) { return a.dynoMenu(); });
  EXPECT_EQ(m.Title, std::string("Dyno, ") + carName);
  EXPECT_EQ(labels(m), (std::vector<std::string>{"Run a dyno pull", "Last dyno sheet", "Compare with the pull before",
                                                 "Recommended shift points", "Recommended rear gear",
                                                 "Best tire pressure"}));
  auto values = [&] {
    return with([&](app::App&) {
      std::vector<std::string> out;
      for (const auto& i : m.Items) out.push_back(i.Value ? i.Value() : "-");
      return out;
    });
  };
  with([](app::App& a) { a.spec->Drivetrain->Tires = "slick28"; });
  EXPECT_EQ(values(), (std::vector<std::string>{"-", "-", "-", "run a dyno pull first", "run a dyno pull first",
                                                "10 psi, already set"}));
  // A new pull shows in the menu already open.
  sheet(carName, 366, 6000, 400, 4000);
  gears("th400", {2.0, 1.5, 1.0});
  passMade(3.73);
  EXPECT_EQ(values(), (std::vector<std::string>{"-", "-", "-", "first to second at 6,500, second to third at 6,900",
                                                "4.56, for 120 miles an hour from your last pass; now 3.73",
                                                "16 psi, already set"}));
  with([](app::App& a) {
    a.inMenu = false;
    a.dynoMenu().Items[0].Do();
    EXPECT_EQ(a.dy.autoPull, app::pullWaiting) << "Run a dyno pull starts one";
  });
}

TEST_F(DynoAdvice, ShiftPointsGoOnTheCarAndComeOffWithTheUndo) {
  with([](app::App& a) { a.applyShiftAdvice(); });
  EXPECT_EQ(g.console().back(), "Run a dyno pull first.");
  sheet(carName, 366, 6000, 400, 4000);
  gears("th400", {2.0, 1.5, 1.0});
  // A shift point past the two the car uses stays.
  with([](app::App& a) { a.spec->Drivetrain->ShiftRPM = {5000, 0, 7777}; });
  const vuveru::CarSpec before = with([](app::App& a) { return a.spec->Clone(); });
  with([](app::App& a) { a.applyShiftAdvice(); });
  EXPECT_EQ(g.console().back(), "Shift points set: first to second at 6,500, second to third at 6,900. The car is saved.");
  with([&](app::App& a) {
    EXPECT_EQ(a.spec->Drivetrain->ShiftRPM, (std::vector<double>{6500, 6900, 7777}));
    ASSERT_NE(a.shopPrev, nullptr);
    EXPECT_TRUE(*a.shopPrev == before);
    ASSERT_TRUE(a.carSaves.flush(5s));
    auto saved = vuveru::LoadCar(a.carsDir / (vuveru::SafeName(a.spec->Name) + ".json"));
    ASSERT_TRUE(saved) << saved.error().msg;
    EXPECT_EQ(saved->Drivetrain->ShiftRPM, (std::vector<double>{6500, 6900, 7777}));
    a.shopUndo();
    EXPECT_EQ(a.spec->Drivetrain->ShiftRPM, (std::vector<double>{5000, 0, 7777}));
  });
  EXPECT_EQ(g.console().back(), "Put back the way it was before the last part. The car is saved.");
  // A car that will not load keeps the shift points the running engine has, and nothing to put back.
  std::strcpy(g.fake->refuseContaining, "node");
  with([](app::App& a) { a.applyShiftAdvice(); });
  g.fake->refuseContaining[0] = 0;
  EXPECT_EQ(g.console().back().rfind("That part wouldn't fit: the engine didn't load, so the old one is still in. ", 0),
            0u)
      << g.console().back();
  with([](app::App& a) {
    EXPECT_EQ(a.spec->Drivetrain->ShiftRPM, (std::vector<double>{5000, 0, 7777}));
    EXPECT_EQ(a.shopPrev, nullptr);
  });
  // None of its own yet: the list grows to the two upshifts.
  with([](app::App& a) {
    a.spec->Drivetrain->ShiftRPM.clear();
    a.applyShiftAdvice();
    EXPECT_EQ(a.spec->Drivetrain->ShiftRPM, (std::vector<double>{6500, 6900}));
    a.spec->Drivetrain.reset();
    a.applyShiftAdvice();
  });
  EXPECT_EQ(g.console().back(), "Run a dyno pull first.");
}

// In a career the gear is bought: refused for money with nothing changed, paid and put back with
// the undo, and given back when the car with it will not load.
TEST_F(DynoAdvice, ACareerBuysTheRearGear) {
  ASSERT_TRUE(inCareer());
  career::Career& k = g.career();
  const std::string car = with([](app::App& a) { return a.spec->Name; });
  sheet(car, 366, 6000, 400, 4000);
  gears("th400", {2.0, 1.5, 1.0});
  app::shopUndoMoney earlier;
  earlier.cost = 300;
  auto ready = [&](double rearNow) {
    passMade(rearNow);
    with([&](app::App& a) { a.cr.undo = earlier; });
  };
  struct Kept {
    int64_t money;
    size_t ledger;
    vuveru::CarSpec car;
  };
  auto kept = [&] { return with([&](app::App& a) { return Kept{k.Money, k.Ledger.items.size(), a.spec->Clone()}; }); };
  auto unchanged = [&](const Kept& was, const char* what) {
    with([&](app::App& a) {
      EXPECT_EQ(k.Money, was.money) << what;
      EXPECT_EQ(k.Ledger.items.size(), was.ledger) << what;
      EXPECT_TRUE(*a.spec == was.car) << what;
      EXPECT_EQ(a.cr.undo, earlier) << what << ": the earlier purchase can still be put back";
      EXPECT_EQ(a.shopPrev, nullptr) << what;
    });
  };

  ready(3.73);
  with([&](app::App&) { k.Money = 500; });
  Kept was = kept();
  with([](app::App& a) { a.applyGearAdvice(); });
  EXPECT_EQ(g.console().back(), "The gear costs 850 dollars and you have 500 dollars.");
  unchanged(was, "too little money");

  with([&](app::App&) { k.Money = 10'000; });
  was = kept();
  std::strcpy(g.fake->refuseContaining, "node");
  with([](app::App& a) { a.applyGearAdvice(); });
  g.fake->refuseContaining[0] = 0;
  EXPECT_EQ(g.console().back().rfind("That part wouldn't fit: the engine didn't load, so the old one is still in. ", 0),
            0u)
      << g.console().back();
  EXPECT_EQ(g.consoleCount("Installed a"), 0);
  with([&](app::App& a) { EXPECT_EQ(a.spec->Drivetrain->RearGear(), 3.73); });
  // The charge went back: the ledger has it and its return, and the money is as it was.
  EXPECT_EQ(k.Money, 10'000);
  EXPECT_EQ(k.Ledger.items.back().Text, "Returned a part");
  with([&](app::App& a) {
    EXPECT_EQ(a.cr.undo, earlier);
    EXPECT_EQ(a.shopPrev, nullptr);
  });
  EXPECT_EQ(g.onDisk().Money, 10'000) << "the career file has the money back";

  const int64_t earned = k.Stats.Earned;
  ready(3.73);
  with([](app::App& a) { a.applyGearAdvice(); });
  EXPECT_EQ(g.console().back(), "Installed a 4.56 rear gear, 850 dollars. The car is saved.");
  with([&](app::App& a) {
    EXPECT_EQ(a.spec->Drivetrain->RearGear(), 4.56);
    EXPECT_EQ(k.Money, 9'150);
    EXPECT_EQ(k.Ledger.items.back().Text, "Rear gear 4.56");
    EXPECT_EQ(k.Ledger.items.back().Amount, -850);
    ASSERT_TRUE(a.cr.undo);
    EXPECT_EQ(a.cr.undo->cost, 850);
    EXPECT_FALSE(a.cr.undo->spare);
  });
  EXPECT_EQ(g.onDisk().Money, 9'150);

  // Within 0.005 of the advice: nothing bought.
  was = kept();
  with([](app::App& a) {
    a.lastDT.Trap1320 = 120;
    a.spec->Drivetrain->Values["drivetrain/rear_gear"] = 4.557;
    a.applyGearAdvice();
    a.spec->Drivetrain->Values["drivetrain/rear_gear"] = 4.56;
  });
  EXPECT_EQ(g.console().back(), "The 4.56 rear gear is already in.");
  EXPECT_EQ(k.Money, 9'150);

  with([](app::App& a) { a.shopUndo(); });
  EXPECT_EQ(g.console().back(),
            "Put back the way it was before the last part. The car is saved. 850 dollars back. 10,000 dollars in the "
            "bank.");
  with([&](app::App& a) { EXPECT_EQ(a.spec->Drivetrain->RearGear(), 3.73); });
  EXPECT_EQ(k.Stats.Earned, earned) << "a refund is not money won";
}

TEST_F(DynoAdvice, FreePlayInstallsTheGearAtItsPriceInWords) {
  sheet(carName, 366, 6000, 400, 4000);
  gears("th400", {2.0, 1.5, 1.0});
  passMade(3.73);
  with([](app::App& a) {
    a.applyGearAdvice();
    EXPECT_EQ(a.spec->Drivetrain->RearGear(), 4.56);
    EXPECT_FALSE(a.cr.undo);
  });
  EXPECT_EQ(g.console().back(), "Installed a 4.56 rear gear, 850 dollars. The car is saved.");
  with([](app::App& a) {
    a.lastDT.Trap1320 = 0;
    a.dy.sheets.clear();
    a.applyGearAdvice();
  });
  EXPECT_EQ(g.console().back(), "Run a dyno pull first.");
}

// The tire advice sets the pressure on the running car without a reload; like the shift points
// it charges nothing, so the undo after it refunds no earlier purchase.
TEST_F(DynoAdvice, TheTirePressureIsSentSavedAndLeavesNoEarlierRefund) {
  ASSERT_TRUE(inCareer());
  career::Career& k = g.career();
  with([&](app::App& a) {
    a.spec->Drivetrain->Tires = "slick28";
    a.spec->Drivetrain->Values["tires/pressure"] = 14;
    a.cr.undo.emplace().cost = 650;
    k.Money = 9'350;
  });
  pista::Sim* running = g.a->cur.load();
  g.mark();
  with([](app::App& a) { a.applyTireAdvice(); });
  EXPECT_EQ(g.console().back(), "Tire pressure set to 10 psi, where these tires grip best. The car is saved.");
  g.ticks(1);
  auto sent = g.calls();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "pz_dt_set_tire_pressure 10"), sent.end())
      << ::testing::PrintToString(sent);
  EXPECT_EQ(g.a->cur.load(), running) << "no reload";
  with([&](app::App& a) {
    EXPECT_FALSE(a.spec->Drivetrain->Values.contains("tires/pressure"));
    EXPECT_EQ(a.tireAdvice(), "10 psi, already set");
    ASSERT_NE(a.shopPrev, nullptr);
    EXPECT_EQ(a.shopPrev->Drivetrain->Values.at("tires/pressure"), 14);
    EXPECT_FALSE(a.cr.undo) << "the earlier purchase's refund is gone";
    ASSERT_TRUE(a.carSaves.flush(5s));
    auto saved = vuveru::LoadCar(a.carsDir / (vuveru::SafeName(a.spec->Name) + ".json"));
    ASSERT_TRUE(saved) << saved.error().msg;
    EXPECT_FALSE(saved->Drivetrain->Values.contains("tires/pressure"));
    a.shopUndo();
    EXPECT_EQ(a.spec->Drivetrain->Values.at("tires/pressure"), 14);
  });
  EXPECT_EQ(g.console().back(), "Put back the way it was before the last part. The car is saved.")
      << "nothing refunded";
  EXPECT_EQ(k.Money, 9'350);

  // Already right, Enter still sends it, keeps an undo copy and saves.
  g.mark();
  with([](app::App& a) {
    a.shopPrev.reset();
    a.applyTireAdvice();
    EXPECT_NE(a.shopPrev, nullptr);
  });
  g.ticks(1);
  sent = g.calls();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "pz_dt_set_tire_pressure 10"), sent.end());

  // The shift points, too, leave no earlier refund behind them.
  sheet(with([](app::App& a) { return a.spec->Name; }), 366, 6000, 400, 4000);
  gears("th400", {2.0, 1.5, 1.0});
  with([&](app::App& a) {
    a.cr.undo.emplace().cost = 650;
    a.applyShiftAdvice();
    EXPECT_FALSE(a.cr.undo);
    a.shopUndo();
  });
  EXPECT_EQ(g.console().back(), "Put back the way it was before the last part. The car is saved.");
  EXPECT_EQ(k.Money, 9'350);

  // Without a drivetrain nothing happens and nothing is said.
  size_t lines = g.console().size();
  with([](app::App& a) {
    a.shopPrev.reset();
    a.spec->Drivetrain.reset();
    a.applyTireAdvice();
    EXPECT_EQ(a.shopPrev, nullptr);
  });
  EXPECT_EQ(g.console().size(), lines);
}

// A new player finds the Dyno menu in the upgrade shop by keys, with the race-cam 454 they start
// with: no advice before a pull, and Run a dyno pull starts one.
TEST(DynoMenu, ANewPlayerFindsItInTheUpgradeShop) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  constexpr uint16_t vkEnter = 13, vkEscape = 27, vkHome = 36, vkEnd = 35, vkUp = 38, vkDown = 40;
  auto letter = [&](char c) { g.tap(uint16_t(std::toupper(c)), false, false, c); };
  letter('v');
  g.tap(vkEnter);
  letter('u');
  g.tap(vkEnter);
  ASSERT_EQ(g.console().back().rfind("Upgrade shop, ", 0), 0u) << g.console().back();
  letter('d');
  letter('d');
  EXPECT_EQ(g.console().back().rfind("Dyno, ", 0), 0u) << g.console().back();
  g.tap(vkEnter);
  const std::string car = with(g, [](app::App& a) { return a.spec->Name; });
  EXPECT_EQ(g.console().back(), "Dyno, " + car + ". Run a dyno pull, 1 of 6.");
  g.tap(vkDown);
  g.tap(vkEnter);
  EXPECT_EQ(g.console().back(), "Dyno sheet. No pull of this car yet. Run a dyno pull first., 1 of 1.");
  g.tap(vkEscape);
  g.tap(vkEnd);
  EXPECT_EQ(g.console().back(), "Best tire pressure, 10 psi, already set, 6 of 6") << "the race-cam 454 is on slicks";
  g.tap(vkUp);
  EXPECT_EQ(g.console().back(), "Recommended rear gear, run a dyno pull first, 5 of 6");
  g.tap(vkEnter);
  EXPECT_EQ(g.console().back(), "Run a dyno pull first.");
  g.tap(vkUp);
  EXPECT_EQ(g.console().back(), "Recommended shift points, run a dyno pull first, 4 of 6");
  g.tap(vkHome);
  g.tap(vkEnter);
  EXPECT_EQ(g.console().back().rfind("Dyno pull for " + car + ". ", 0), 0u) << g.console().back();
  EXPECT_EQ(with(g, [](app::App& a) { return a.dy.autoPull; }), app::pullWaiting);
}
