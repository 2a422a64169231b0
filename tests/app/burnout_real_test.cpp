// The burnout guide with the game's own simulation library and its tyre heat: backed into the
// water, a short and a good burnout on the line lock, rolled into stage and launched; a car whose
// launch the tyres hold back, launched on cold tyres and after a good burnout through the same
// guide; and Space held with the editor open does not move the car.
#include <gtest/gtest.h>

#include <regex>

#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_spec.h"

namespace {

constexpr uint16_t vkBackspace = 8, vkEscape = 27, vkSpace = 32, vkLeft = 37, vkRight = 39, vkE = 0x45, vkG = 0x47,
                   vkL = 0x4C, vkV = 0x56, vkX = 0x58;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";
// Its converter holds the race-cam truck's engine at about 4,450 RPM while the car gathers speed,
// using half the slicks' grip: hot tyres cannot help it. The bracket dragster's 540 on the
// transbrake asks more of its slicks than they hold cold.
constexpr const char* tyreLimitedCar = "2005 Longhorn Bracket Dragster 540";

struct BurnoutReal : RealGame {
  void begin(const std::string& wav, bool burnout, const char* model = catalogCar, const std::string& gearbox = "") {
    ASSERT_NO_FATAL_FAILURE(startGame(wav, [](Game& x) {
      // The dragster's engine as the game ships it.
      const fs::path drag = fs::path("builtin") / "0-drag" / "bb540_bracket.mr";
      fs::create_directories(x.prog / "engines" / drag.parent_path());
      fs::copy_file(fs::path(VANTORY_SOURCE_DIR) / "engines" / drag, x.prog / "engines" / drag,
                    fs::copy_options::overwrite_existing);
    }));
    ASSERT_TRUE(pista::HasDrivetrainAPI());
    {
      std::lock_guard l(g->a->mu);
      g->a->inMenu = false;
      g->a->strip.burnout = burnout;
    }
    vuveru::CarSpec car = vuveru::CarModelByName(model)->NewCar();
    if (!gearbox.empty()) vuveru::setGearbox(*car.Drivetrain, gearbox);
    g->loadCar(car);
    g->tap(vkG);
    ASSERT_TRUE(g->a->drv.on);
    g->ticks(4 * 60);
    ASSERT_TRUE(g->a->running);
  }
  pista::DrivetrainReadings dt() {
    std::lock_guard l(g->a->mu);
    return g->a->lastDT;
  }
  // Ticks until the condition holds, at most the seconds given; false when it never did.
  bool until(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < int(seconds * 60); i++) {
      if (done()) return true;
      g->ticks(1);
    }
    return done();
  }
  std::string lineWith(const std::string& part) {
    for (const auto& l : g->console())
      if (l.find(part) != std::string::npos) return l;
    return "";
  }
  // From the start spot: reverse, and Space held until the guide has the rear tyres in the water.
  void backIntoTheWater() {
    g->tap(vkLeft);
    g->ticks(10);
    g->tap(vkLeft);
    g->ticks(10);
    ASSERT_EQ(dt().Gear, -2);
    g->key(vkSpace);
    ASSERT_TRUE(until([&] { return g->a->burn.phase == 2; }, 40)) << "never stopped in the water";
    g->key(vkSpace, false);
    g->tap(vkRight);
    g->ticks(10);
    g->tap(vkRight);
    g->ticks(30);
    ASSERT_EQ(dt().Gear, 0);
  }
  // On the line lock at full gas for the seconds given, then off the line lock to roll out of the
  // water still spinning, the gas held for the roll-out seconds, and off it: the guide stops the car.
  // The feet the car moved on the line lock.
  double burnOut(double seconds, double rollOut) {
    g->key(vkV);
    g->ticks(10);
    g->key(vkSpace);
    const double from = dt().DistanceFt;
    g->ticks(int(seconds * 60));
    const double held = dt().DistanceFt - from;
    g->key(vkV, false);
    g->ticks(int(rollOut * 60));
    g->key(vkSpace, false);
    EXPECT_TRUE(until([&] { return g->a->burn.phase == 5; }, 10)) << "the burnout never ended";
    return held;
  }
  // From the start spot: into the water and out again without a burnout, re-armed by the guide.
  void throughTheWater() {
    backIntoTheWater();
    g->key(vkSpace);
    ASSERT_TRUE(until([&] { return g->a->burn.phase == 4; }, 20)) << "never out of the water";
    g->key(vkSpace, false);
    ASSERT_TRUE(until([&] { return g->a->burn.phase == 5; }, 10)) << "never armed";
  }
  // One press of Space: the guide rolls the car into stage.
  void rollIn() {
    g->key(vkSpace);
    g->ticks(6);
    g->key(vkSpace, false);
    ASSERT_TRUE(until([&] { return g->a->burn.phase == 0; }, 40)) << "never staged";
    EXPECT_TRUE(dt().Staged);
    EXPECT_NE(lineWith("Staged. Let go of Space. The tree starts on its own"), "");
    g->ticks(30);
  }
  // Transbrake and revs on the tree, let go on the green; the 60-foot time.
  double launch() {
    g->key(vkX);
    g->key(vkSpace);
    EXPECT_TRUE(until([&] { return g->a->tree.greenHeard.load() != 0; }, 8)) << "no green";
    g->ticks(18);
    g->key(vkX, false);
    EXPECT_TRUE(until([&] { return dt().T60 > 0; }, 10)) << "never reached 60 feet";
    g->key(vkSpace, false);
    EXPECT_FALSE(g->a->tree.red);
    return dt().T60;
  }
};

}  // namespace

TEST_F(BurnoutReal, AShortAndAGoodBurnoutHeatTheTyresThenTheGuideStagesTheCarForTheLaunch) {
  begin("burnout guided", true);
  ASSERT_NE(lineWith("Burnout. You're in the staging lane"), "");
  const double coldC = dt().TireTempC;

  // A short one first.
  backIntoTheWater();
  burnOut(0.5, 0.3);
  EXPECT_NE(lineWith("Short burnout, tires at "), "");
  std::printf("%s\n", lineWith("Short burnout, tires at ").c_str());

  // Back to the start spot and again, two seconds at full gas.
  g->tap(vkBackspace);
  g->ticks(30);
  ASSERT_EQ(g->a->burn.phase, 1);
  backIntoTheWater();
  const double held = burnOut(2.0, 1.5);
  EXPECT_LT(std::fabs(held), 0.5) << "the fronts, on the dry, hold the truck in the water on the line lock";
  const double hotC = dt().TireTempC;
  std::smatch m;
  const std::string said = lineWith("Good burnout, tires at ");
  ASSERT_TRUE(std::regex_search(said, m, std::regex(R"(^Good burnout, tires at (\d+) degrees\. Good, \d+ feet behind )"
                                                    R"(the beams, in first\. Press Space once)")))
      << said;
  EXPECT_NEAR(std::stod(m[1]), hotC * 9 / 5 + 32, 2) << "the library's tyre temperature in degrees F";
  EXPECT_GT(hotC, coldC + 20) << "the tyres are measurably hotter";
  std::printf("tyres %.1f C cold, %.1f C after the burnout\n", coldC, hotC);

  rollIn();
  EXPECT_EQ(g->a->burn.wet, 0) << "the tyres dried on the way up";
  EXPECT_GT(dt().TireTempC, coldC + 5) << "still warm at the line";
  EXPECT_GT(launch(), 0);
}

TEST_F(BurnoutReal, AfterAGoodBurnoutATyreLimitedCarsLaunchIsQuickerThanOnColdTyres) {
  RELEASE_ONLY("two passes of the real library, made in the release build");
  // Cold tyres, through the water without a burnout and rolled in by the guide.
  begin("burnout cold launch", true, tyreLimitedCar);
  const double coldC = dt().TireTempC;
  throughTheWater();
  rollIn();
  const double cold60 = launch();
  ASSERT_GT(cold60, 0);

  // Light at the front, the dragster still stands in the water on the line lock; its slicks heat
  // as they roll out onto the dry, spinning.
  begin("burnout hot launch", true, tyreLimitedCar);
  backIntoTheWater();
  EXPECT_LT(std::fabs(burnOut(1.7, 1.5)), 0.5) << "held in the water on the line lock";
  ASSERT_NE(lineWith("Good burnout, tires at "), "");
  rollIn();
  const double lineC = dt().TireTempC;
  const double hot60 = launch();
  std::printf("tyres at the line %.1f C cold, %.1f C after the burnout; 60 foot %.3f s cold, %.3f s after\n", coldC,
              lineC, cold60, hot60);
  EXPECT_GT(lineC, coldC + 5) << "still warm at the line";
  EXPECT_GT(hot60, 0);
  EXPECT_LT(hot60, cold60 - 0.02) << "warm slicks hold what cold ones spin away";
}

TEST_F(BurnoutReal, AFourSpeedManualBacksInBurnsOutAndCreepsIntoStageUnderTheGuide) {
  RELEASE_ONLY("a pass of the real library, made in the release build");
  begin("burnout manual", true, catalogCar, "manual4");
  ASSERT_EQ(g->a->drv.box, 0);
  // Space straight after reverse: the guide waits for the gear, then eases the clutch out.
  backIntoTheWater();
  EXPECT_FALSE(dt().GearGrind);
  EXPECT_TRUE(g->a->running) << "the creep did not stall the engine";
  burnOut(2.0, 0.5);
  EXPECT_NE(lineWith("Good burnout, tires at "), "");
  rollIn();
  EXPECT_TRUE(g->a->running);
  // Revs up, L on the green.
  g->key(vkSpace);
  ASSERT_TRUE(until([&] { return g->a->tree.greenHeard.load() != 0; }, 8)) << "no green";
  g->tap(vkL);
  EXPECT_TRUE(until([&] { return dt().T60 > 0; }, 10)) << "never reached 60 feet";
  g->key(vkSpace, false);
  std::printf("manual: 60 foot %.3f s\n", dt().T60);
}

TEST_F(BurnoutReal, SpaceHeldWithTheEditorOpenAtTheLineDoesNotMoveTheCar) {
  begin("burnout editor revs", false);
  const double at = dt().DistanceFt;
  ASSERT_EQ(dt().Gear, 0) << "an automatic waits in first";
  g->tap(vkE);
  ASSERT_TRUE(g->a->ed);
  g->key(vkSpace);
  g->ticks(3 * 60);
  EXPECT_LT(dt().SpeedMph, 0.1);
  EXPECT_NEAR(dt().DistanceFt, at, 0.05) << "the car stays where it was";
  EXPECT_TRUE(g->a->drv.holdBrake);
  g->key(vkSpace, false);
  g->tap(vkEscape);
}
