// The dyno's advice with the game's own simulation library: a pull of the race-cam 454, the
// shift point, rear gear and tire pressure it gives, each put on the car, and the next pass run
// on them; and tires pumped past their best put right for the pass after.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/dyno.h"

namespace {

constexpr uint16_t vkBackspace = 8, vkB = 0x42, vkG = 0x47, vkX = 0x58, vkSpace = 32;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

// What one pass showed.
struct Pass {
  std::vector<double> shiftRPM;  // the engine's highest RPM in each gear it shifted out of
  double ratioInTop = 0;         // the overall ratio in the last gear
  double topGearRatio = 0;
  double finishRPM = 0;
  double trapMph = 0, t60 = 0;
  double maxSlip = 0;
};

struct RealAdvice : RealGame {
  RealAdvice() : RealGame("passes of the real engine, made in the release build") {}

  // The catalog car as it comes, or with the player's own tire pressure.
  void begin(const std::string& wav, double ownPsi = 0) {
    ASSERT_NO_FATAL_FAILURE(startGame(wav));
    ASSERT_TRUE(pista::HasDrivetrainAPI()) << "the game's pistara.so lacks its drivetrain";
    g->noBurnout();
    vuveru::CarSpec car = vuveru::CarModelByName(catalogCar)->NewCar();
    if (ownPsi > 0) car.Drivetrain->Values["tires/pressure"] = ownPsi;
    g->loadCar(car);
    std::lock_guard l(g->a->mu);
    g->a->inMenu = false;
  }
  template <class F>
  auto with(F f) {
    return g->with(f);
  }
  // A pull, and its sheet kept.
  void pull() {
    g->dynoPull();
    ASSERT_EQ(with([](app::App& a) { return a.dy.sheets.size(); }), 1u) << ::testing::PrintToString(g->console());
  }
  // From the start line: the transbrake, full throttle, let go on the green, to the finish.
  Pass pass() {
    Pass p;
    if (!with([](app::App& a) { return a.drv.on; }))
      g->tap(vkG);
    else
      g->tap(vkBackspace);
    g->ticks(4 * 60);
    EXPECT_TRUE(g->a->running) << "the engine did not start";
    g->key(vkX);
    g->key(vkSpace);
    for (int i = 0; i < 5 * 60 && g->a->tree.greenHeard.load() == 0; i++) g->ticks(1);
    g->ticks(18);
    g->key(vkX, false);
    int gear = 0;
    double top = 0;
    for (int i = 0; i < 30 * 60 && !g->a->drv.finished; i++) {
      g->ticks(1);
      with([&](app::App& a) {
        if (a.lastDT.Gear > gear) {
          p.shiftRPM.push_back(top);
          top = 0;
        }
        gear = std::max(gear, a.lastDT.Gear);
        top = std::max(top, a.last.RPM);
        p.finishRPM = a.last.RPM;
        p.ratioInTop = a.lastDT.OverallRatio;
        p.maxSlip = std::max(p.maxSlip, a.lastDT.Slip);
      });
    }
    g->key(vkSpace, false);
    EXPECT_TRUE(g->a->drv.finished) << "never reached the finish line";
    with([&](app::App& a) {
      p.trapMph = a.lastDT.Trap1320;
      p.t60 = a.lastDT.T60;
      p.topGearRatio = a.spec->Drivetrain->Ratios().back();
    });
    // Stopped on the brakes, ready to go back to the line.
    g->key(vkB);
    for (int i = 0; i < 40 * 60 && with([](app::App& a) { return a.lastDT.SpeedMph; }) > 0.5; i++) g->ticks(1);
    g->key(vkB, false);
    return p;
  }
  std::string value(const std::string& label) {
    return with([&](app::App& a) {
      menu::Menu m = a.dynoMenu();
      int i = m.find(label);
      return i >= 0 && m.Items[size_t(i)].Value ? m.Items[size_t(i)].Value() : std::string("-");
    });
  }
  // Enter on the Dyno menu's item, and what it said.
  std::string enter(const std::string& label) {
    with([&](app::App& a) {
      menu::Menu m = a.dynoMenu();
      m.Items[size_t(m.find(label))].Do();
    });
    return g->console().back();
  }
};

}  // namespace

TEST_F(RealAdvice, APullsAdviceGoesOnTheCarAndRunsInTheNextPass) {
  begin("dyno advice passes");
  if (IsSkipped()) return;
  pull();
  const vuveru::Curve curve = with([](app::App& a) { return a.dy.sheets.back().curveOf(); });
  double peakRPM = 0, peakHp = 0;
  for (const auto& pt : curve.Points)
    if (double hp = pt.RPM * pt.LbFt / 5252; hp > peakHp) {
      peakHp = hp;
      peakRPM = pt.RPM;
    }
  const double massLb = with([](app::App& a) { return a.spec->Drivetrain->Value("car/mass").value_or(0); });
  const double tireIn = with([](app::App& a) { return a.spec->Drivetrain->Value("tires/diameter").value_or(0); });
  // The nearest stocked gear to the ideal in the powerglide's 1.00 top gear, the lower of two
  // equally near.
  auto nearest = [&](double trap) {
    double ideal = std::min(1.07 * peakRPM, 0.97 * curve.Points.back().RPM) * tireIn / (1.0 * 336 * trap);
    double best = 0;
    for (double gear : vuveru::standardRearGears)
      if (best == 0 || std::abs(gear - ideal) < std::abs(best - ideal)) best = gear;
    std::printf("ideal %.4f for %.2f mph: %.2f\n", ideal, trap, best);
    return best;
  };

  // No pass yet: the trap speed is the estimate from the power and the weight.
  const double estimate = 224 * std::cbrt(peakHp / massLb);
  std::printf("peak %.0f hp at %.0f, top %.0f, %.0f lb, %.1f in: estimate %.1f mph\n", peakHp, peakRPM,
              curve.Points.back().RPM, massLb, tireIn, estimate);
  EXPECT_EQ(value("Recommended rear gear"),
            fmt::format("{:.2f}, for {} miles an hour from an estimate from the power and weight; now 4.56",
                        nearest(estimate), std::lround(estimate)));
  const std::string shifts = value("Recommended shift points");
  std::printf("shift points: %s\n", shifts.c_str());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(shifts, m, std::regex(R"(first to second at (\d),(\d{3}))"))) << shifts;
  const double advisedShift = std::stod(m[1].str() + m[2].str());
  EXPECT_EQ(value("Best tire pressure"), "10 psi, already set") << "slicks, at the preset's pressure";

  const Pass before = pass();
  std::printf("before: shift %.0f, ratio %.3f, finish %.0f rpm, trap %.2f, 60 ft %.3f\n",
              before.shiftRPM.empty() ? 0 : before.shiftRPM[0], before.ratioInTop, before.finishRPM, before.trapMph,
              before.t60);
  ASSERT_EQ(before.shiftRPM.size(), 1u);
  const double gear = nearest(before.trapMph);
  EXPECT_EQ(value("Recommended rear gear"), fmt::format("{:.2f}, for {} miles an hour from your last pass; now 4.56",
                                                        gear, std::lround(before.trapMph)));

  EXPECT_EQ(enter("Recommended rear gear"), fmt::format("Installed a {:.2f} rear gear, 850 dollars. The car is saved.", gear));
  EXPECT_EQ(enter("Recommended shift points"), "Shift points set: " + shifts + ". The car is saved.");
  EXPECT_EQ(enter("Best tire pressure"), "Tire pressure set to 10 psi, where these tires grip best. The car is saved.");

  const Pass after = pass();
  std::printf("after: shift %.0f, ratio %.3f, finish %.0f rpm, trap %.2f, 60 ft %.3f\n",
              after.shiftRPM.empty() ? 0 : after.shiftRPM[0], after.ratioInTop, after.finishRPM, after.trapMph,
              after.t60);
  ASSERT_EQ(after.shiftRPM.size(), 1u);
  EXPECT_NEAR(after.ratioInTop / after.topGearRatio, gear, 0.005) << "the new gear is in";
  EXPECT_NEAR(before.ratioInTop / before.topGearRatio, 4.56, 0.005);
  EXPECT_NEAR(after.shiftRPM[0], advisedShift, 40) << "the shift comes at the advised RPM";
  // Its torque holds to the top, so the advice may shift above the car's own point as well
  // as below it: only far enough away that the pass after shows the advice.
  EXPECT_GT(std::abs(before.shiftRPM[0] - advisedShift), 40) << "as it came, the car shifted elsewhere";
}

TEST_F(RealAdvice, TiresPumpedPastTheirBestArePutRightForTheNextPass) {
  begin("dyno advice tire pressure", 20);
  if (IsSkipped()) return;
  const Pass first = pass();
  // A second pass on the same pressure, on tires that one pass has warmed, as the one after the advice is.
  const Pass before = pass();
  EXPECT_EQ(value("Best tire pressure"), "10 psi; now 20");
  EXPECT_EQ(enter("Best tire pressure"), "Tire pressure set to 10 psi, where these tires grip best. The car is saved.");
  const Pass after = pass();
  std::printf("on 20 psi: 60 ft %.3f, %.3f, most slip %.3f, %.3f; on 10 psi: 60 ft %.3f, most slip %.3f\n", first.t60,
              before.t60, first.maxSlip, before.maxSlip, after.t60, after.maxSlip);
  EXPECT_GT(before.maxSlip, 0.25) << "20 psi slicks spin at the launch";
  EXPECT_LT(after.maxSlip, 0.5 * before.maxSlip) << "at 10 psi they hook";
  EXPECT_LE(after.t60, before.t60);
  EXPECT_EQ(value("Best tire pressure"), "10 psi, already set");
}
