// Real passes on the strip with the game's own simulation library: a pass through the tree to its
// timeslip, an automatic shifting through its gears and braking to a stop, a manual launched by
// the automatic clutch, a manual stalled.
// Each writes what it played to a WAV file.
#include <gtest/gtest.h>

#include <regex>

#include "app/files.h"
#include "runlog/file.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace {

constexpr uint16_t vkEnter = 13, vkSpace = 32, vkRight = 39, vkB = 0x42, vkG = 0x47, vkL = 0x4C, vkR = 0x52, vkX = 0x58,
                   vkZ = 0x5A;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

struct RealStrip : RealGame {
  void begin(const std::string& wav) {
    ASSERT_NO_FATAL_FAILURE(startGame(wav));
    ASSERT_TRUE(pista::HasDrivetrainAPI()) << "the game's pistara.so lacks its drivetrain";
    std::lock_guard l(g->a->mu);
    g->a->inMenu = false;
    g->a->strip.burnout = false;  // the driving itself, from the line
  }
  void load(const vuveru::CarSpec& car) { g->loadCar(car); }
  // G, then the engine cranks and settles on the line.
  void toStrip() {
    g->tap(vkG);
    ASSERT_TRUE(g->a->drv.on);
    ASSERT_TRUE(g->saidContaining("On the start line. "));
    g->ticks(4 * 60);
    ASSERT_TRUE(g->a->running) << "the engine did not start";
    // Speech interrupts: nothing the game does by itself may follow the start-line words.
    ASSERT_TRUE(platform::headless::WaitSpoken(g->spoken().size(), 2s));
    EXPECT_EQ(g->spoken().back().rfind("On the start line. ", 0), 0u) << g->spoken().back();
  }
  int lines(const std::string& part) {
    int n = 0;
    for (const auto& l : g->console()) n += l.find(part) != std::string::npos;
    return n;
  }
  pista::DrivetrainReadings readings() {
    std::lock_guard l(g->a->mu);
    return g->a->lastDT;
  }
};

}  // namespace

TEST_F(RealStrip, AnAutomaticShiftsThroughItsGearsAndBrakesToAStop) {
  begin("strip automatic pass");
  if (IsSkipped()) return;
  load(vuveru::CarModelByName(catalogCar)->NewCar());
  toStrip();
  EXPECT_EQ(readings().Gear, 0) << "an automatic waits in first";

  g->key(vkSpace);
  int gears = 0;
  for (int i = 0; i < 20 * 60; i++) {
    g->ticks(1);
    gears = readings().Gears;
    if (gears > 0 && readings().Gear == gears - 1 && readings().SpeedMph > 40) break;
  }
  ASSERT_GT(gears, 1);
  EXPECT_EQ(readings().Gear, gears - 1) << "held Space takes it through its gears";
  for (int gear = 1; gear < gears; gear++)
    EXPECT_EQ(lines(vuveru::GearWords(gear) + "."), 1) << "the words of gear " << gear + 1;
  g->ticks(60);

  g->tap(vkR);
  std::string report = g->console().back();
  EXPECT_TRUE(std::regex_match(report, std::regex(R"(\d+ miles per hour, \w+ gear, \d+0 RPM, \d+ feet\.)"))) << report;

  g->key(vkSpace, false);
  g->key(vkB);
  bool stopped = false;
  for (int i = 0; i < 40 * 60 && !stopped; i++) {
    g->ticks(1);
    stopped = readings().SpeedMph < 0.5;
  }
  ASSERT_TRUE(stopped) << "B brings the car to a stop";
  EXPECT_EQ(lines("Brakes on."), 1);
  g->ticks(2);
  g->key(vkB, false);
  g->ticks(30);
  {
    std::lock_guard l(g->a->mu);
    EXPECT_FALSE(g->a->drv.brakeOn);
    EXPECT_TRUE(g->a->drv.holdBrake) << "the held brake takes over below 0.5 mph";
    EXPECT_EQ(g->a->drv.brake, 1);
  }
  EXPECT_LT(readings().SpeedMph, 0.5) << "and keeps it there with B let go";

  g->tap(vkG);
  EXPECT_EQ(g->console().back(), "Back on the engine stand, in neutral.");
  g->ticks(3);
  EXPECT_EQ(readings().Gear, -1);
  EXPECT_EQ(g->a->cue->squeal, 0);
}

TEST_F(RealStrip, AManualLaunchesOnLWithTheAutomaticClutch) {
  begin("strip manual launch");
  if (IsSkipped()) return;
  vuveru::CarSpec car = vuveru::CarModelByName(catalogCar)->NewCar();
  vuveru::setGearbox(*car.Drivetrain, "manual4");
  load(car);
  toStrip();
  EXPECT_EQ(readings().Gear, 0) << "the automatic clutch put first in by itself";
  EXPECT_EQ(lines("First."), 0) << "the reset's own first gear is not spoken";

  g->key(vkSpace);
  g->ticks(60);
  EXPECT_EQ(lines("Staged. L to launch."), 1);
  EXPECT_GT(g->a->last.RPM, 2000) << "the engine revs against the pressed pedal";

  g->tap(vkL);
  const double bite = g->a->drv.ac->Bite;
  double atBite = -1, engaged = -1;
  for (int i = 1; i <= 4 * 60 && engaged < 0; i++) {
    g->ticks(1);
    double pedal = g->a->drv.pedal;
    if (atBite < 0 && pedal <= bite) atBite = i / 60.0;
    if (pedal <= 1e-9) engaged = i / 60.0;
  }
  ASSERT_GE(atBite, 0) << "the pedal never came up to the bite point";
  EXPECT_LT(atBite, 0.2);
  ASSERT_GE(engaged, 0) << "the clutch never engaged fully";
  EXPECT_GT(engaged - atBite, 0.4) << "it rises through the bite zone, it is not dumped";
  EXPECT_LT(engaged - atBite, 3.0);
  g->ticks(60);
  EXPECT_GT(readings().SpeedMph, 10) << "the car pulls away";
  EXPECT_TRUE(g->a->running) << "without stalling";
  g->key(vkSpace, false);
}

TEST_F(RealStrip, AManualStallsWhenTheClutchIsDroppedAtIdle) {
  begin("strip manual stall");
  if (IsSkipped()) return;
  vuveru::CarSpec car = vuveru::CarModelByName(catalogCar)->NewCar();
  vuveru::setGearbox(*car.Drivetrain, "manual4");
  car.Drivetrain->AutoClutch = false;
  {
    std::lock_guard l(g->a->mu);
    g->a->ctl.m.Settings = {.ClutchRelease = 0.1, .SlipHold = 0, .BitePoint = 0.55};  // a dropped clutch
  }
  load(car);
  toStrip();
  EXPECT_EQ(readings().Gear, -1) << "with the automatic clutch off it waits in neutral";
  g->key(vkZ);
  g->ticks(20);
  g->tap(vkRight);
  g->ticks(20);
  ASSERT_EQ(readings().Gear, 0);
  g->key(vkZ, false);
  for (int i = 0; i < 4 * 60 && g->a->running; i++) g->ticks(1);
  EXPECT_FALSE(g->a->running) << "dropped at idle, the engine stalls";
  EXPECT_EQ(lines("Stalled, in neutral. Enter restarts the engine, then Right Arrow for first."), 1);
  g->ticks(3);
  EXPECT_EQ(readings().Gear, -1);
  EXPECT_FALSE(g->a->lastDT.Gear >= 0);
  auto ev = g->events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "stalled"), ev.end());
  // Enter restarts it, as on the stand.
  g->tap(vkEnter);
  EXPECT_TRUE(g->saidContaining("Starting the engine."));
}

TEST_F(RealStrip, APassThroughTheTreeToTheTimeslip) {
  begin("strip tree pass");
  if (IsSkipped()) return;
  load(vuveru::CarModelByName(catalogCar)->NewCar());
  toStrip();
  ASSERT_TRUE(readings().Staged) << "the start line is in the beams";

  // The transbrake holds the car while the revs come up; the tree starts, and X goes on green.
  g->key(vkX);
  g->key(vkSpace);
  for (int i = 0; i < 5 * 60 && g->a->tree.greenHeard.load() == 0; i++) g->ticks(1);
  ASSERT_NE(g->a->tree.greenHeard.load(), 0) << "the green was never heard";
  EXPECT_LT(readings().SpeedMph, 0.5) << "held on the transbrake";
  g->ticks(18);
  g->key(vkX, false);
  for (int i = 0; i < 30 * 60 && !g->a->drv.finished; i++) g->ticks(1);
  ASSERT_TRUE(g->a->drv.finished) << "never reached the finish line";
  g->key(vkSpace, false);
  // Let go 0.3 s after the green was mixed; the clock starts as the car rolls out of the beam.
  EXPECT_FALSE(g->a->tree.red);
  EXPECT_GT(g->a->tree.rt, 0.2);
  EXPECT_LT(g->a->tree.rt, 0.8);
  std::string slip;
  for (const auto& l : g->console())
    if (l.rfind("Timeslip. ", 0) == 0) slip = l;
  EXPECT_TRUE(std::regex_search(
      slip, std::regex(R"(^Timeslip\. Reaction time \.\d{3}\. 60 foot, \d\.\d{3}\. 330 foot, \d+\.\d{3}\. Eighth mile, )"
                       R"(\d+\.\d{3} at \d+\.\d\d\. 1000 foot, \d+\.\d{3}\. Quarter mile, \d+\.\d{3} at \d+\.\d\d miles per )"
                       R"(hour\. Off the gas and B to brake\.$)")))
      << slip;
  EXPECT_TRUE(app::waitForSaves(2s));
  std::ifstream in(g->dataDir() / "logs" / "timeslips.txt", std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find(std::string(", ") + catalogCar + " ("), std::string::npos) << line;
  EXPECT_NE(line.find("): Quarter mile at Test track; Reaction time ."), std::string::npos) << line;

  // Leaving the strip ends the logged run and saves it with the timeslip's marks.
  pista::DrivetrainReadings d = readings();
  double rt = g->a->tree.rt;
  g->tap(vkG);
  ASSERT_TRUE(g->a->run.saves.flush(2s));
  auto files = runlog::List(g->dataDir() / "run logs", catalogCar);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  auto run = runlog::Load(files->front());
  ASSERT_TRUE(run) << run.error().msg;
  EXPECT_NEAR(run->Marks.T1320, d.T1320, 5e-4);
  EXPECT_NEAR(run->Marks.MPH1320, d.Trap1320, 5e-4);
  EXPECT_NEAR(run->Marks.RT, rt, 5e-4);
  ASSERT_GT(run->Samples.size(), 100u);
  // Sampled every twentieth of a second: the last sample is at most three ticks short of the line.
  EXPECT_GT(run->Samples.back().Feet, d.DistanceFt - 3 * d.SpeedMph * 1.4667 / 60) << "logged to the finish line";
  auto top = std::max_element(run->Samples.begin(), run->Samples.end(),
                              [](const auto& a, const auto& b) { return a.Gear < b.Gear; });
  EXPECT_GT(top->Gear, 0) << "it shifted";
}
