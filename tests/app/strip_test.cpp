// Going to the strip, the start line, the driving step and the drive keys, against the recording
// stand-in library: what reaches the simulator, in what order, and what the player hears.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game_fixture.h"
#include "vuveru/car_profile.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/script.h"

namespace {


// These tests play both the driver and the simulator: they press keys, write the readings the game
// will see, and advance it in ticks of a sixtieth of a second. A key's commands reach the library
// on a later tick, so most cases go write, tick, check. g.mark() starts a new stretch of recorded
// calls and g.calls() returns that stretch, so set-up traffic has to be ticked out before the
// mark. Gear numbers are 0 for first, -1 for neutral and -2 for reverse. The clutch command runs
// from 0, pedal down, to 1, engaged.
constexpr uint16_t vkBackspace = 8, vkSpace = 32, vkPageDown = 34, vkLeft = 37, vkRight = 39, vkDown = 40,
                   vkB = 0x42, vkD = 0x44, vkG = 0x47, vkH = 0x48, vkL = 0x4C, vkO = 0x4F, vkR = 0x52, vkS = 0x53,
                   vkT = 0x54, vkX = 0x58, vkZ = 0x5A;

struct Strip : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(3);
    g.noBurnout();  // the driving itself, from the line
  }
  void dt(dtSlot slot, double v) { g.fake->dt[slot] = v; }
  void rpm(double v) { g.fake->engine[0] = v; }

  // Loads a car under the lock, as a menu would.
  void load(const vuveru::CarSpec& car) { g.loadCar(car); }
  // The catalog car of the test engine (a two-speed automatic) with another gearbox.
  vuveru::CarSpec carWith(const std::string& gearbox) {
    vuveru::CarSpec car = vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar();
    vuveru::setGearbox(*car.Drivetrain, gearbox);
    car.Drivetrain->Values["drivetrain/launch_rpm"] = 0;  // launches aim at the engine's own revs
    return car;
  }
  // On the strip with the engine running at the given RPM, the commands of getting there run.
  void onStrip(const vuveru::CarSpec& car, int box, double engineRPM = 900) {
    // G is a toggle, so a car still on the strip from an earlier call must leave first; otherwise
    // the G below would take it back to the stand.
    if (g.a->drv.on) g.tap(vkG);
    g.fake->gearboxType = box;
    load(car);
    rpm(engineRPM);
    g.tap(vkG);
    ASSERT_TRUE(g.a->drv.on);
    g.ticks(20);  // the crank catches
    ASSERT_TRUE(g.a->running);
    ASSERT_EQ(g.a->cranking, app::time_point{});
  }
  std::string lastLine() {
    auto c = g.console();
    return c.empty() ? "" : c.back();
  }
  // Lines said so far that hold the text; the console has them at once, in order.
  int said(const std::string& part) {
    int n = 0;
    for (const auto& l : g.console()) n += l.find(part) != std::string::npos;
    return n;
  }
};

}  // namespace

TEST_F(Strip, ACarWithoutADrivetrainGetsTheDefaultAndIsReloadedOntoTheLine) {
  load(vuveru::NewCar("Bare 454", "orvel:454_race_cam.mr"));
  g.ticks(2);  // the chassis's first sends are out of the way
  ASSERT_FALSE(g.a->spec->Drivetrain);
  auto sc = vuveru::ParseScript(g.a->source);
  ASSERT_TRUE(sc);
  // The expected drivetrain is worked out from the loaded script before G is pressed, because
  // afterwards the car already has one and there would be nothing independent to compare with.
  vuveru::DrivetrainSpec suggested = vuveru::DefaultDrivetrainFor(**sc);
  size_t said = g.console().size();
  g.mark();

  g.tap(vkG);
  auto lines = g.consoleSince(said);
  ASSERT_FALSE(lines.empty());
  const std::string given =
      "This car had no transmission, so it gets a 3-speed automatic, a 3,000 stall converter and drag radials. "
      "Change them in the editor, E.";
  EXPECT_EQ(lines.front(), given);
  ASSERT_TRUE(g.a->spec->Drivetrain);
  EXPECT_EQ(*g.a->spec->Drivetrain, suggested);
  EXPECT_TRUE(g.a->dirty) << "the car now differs from its file";
  EXPECT_TRUE(g.a->drv.on);
  // The start-line words come last, after the reload's own outcome, whole.
  EXPECT_TRUE(g.saidContaining("Applied. Control S saves the car."));
  std::string shifting = suggested.AutoShiftOn() ? "Automatic: it shifts itself. S to shift yourself."
                                                 : "Automatic, you shift: Right Arrow at the beep. S lets it shift itself.";
  const std::string lineWords =
      "On the start line. Staged. Pro tree: bring up the revs and the tree starts. One tone for the three ambers, "
      "then green four tenths later. Hold X for the transbrake or B for the brake, bring up the revs, then let "
      "go. " + shifting + " H for strip help.";
  EXPECT_EQ(lines.back(), lineWords);
  // Speech interrupts, so what the car was given, the outcome and the line's words are one line.
  EXPECT_EQ(g.spoken().back(), given + " Applied. Control S saves the car. " + lineWords);

  // The reload made a new instance, held on its brake in neutral before the swap.
  auto loadCalls = g.calls();
  auto made = std::find_if(loadCalls.begin(), loadCalls.end(), [](auto& c) { return c.rfind("pz_create2", 0) == 0; });
  ASSERT_NE(made, loadCalls.end()) << ::testing::PrintToString(loadCalls);
  // The search starts at the creation of the new instance, so a brake command sent to the old one
  // cannot satisfy it.
  EXPECT_NE(std::find(made, loadCalls.end(), "pz_dt_set_brake 1"), loadCalls.end());

  // The next tick gives the new instance the venue's air and grip, runs the set-up, then the
  // start-line batch, then the crank, before stepping.
  g.mark();
  g.ticks(1);
  // The list is fetched with true because this check needs to see pz_update: everything in the
  // expected list has to come before the first simulation step.
  auto c = g.calls(true);
  // The stand-in's gearbox is an automatic: automatic shifting as the car has it, one shift point
  // for each gear but the top one.
  std::vector<std::string> want = {"pz_ext_set_atmosphere 101325 298.15", "pz_dt_set_track_grip 1",
                                   std::string("pz_dt_set_auto_shift ") + (suggested.AutoShiftOn() ? "1" : "0")};
  // Writing the bound as i + 1 < size leaves out the top gear and also copes with an empty ratio
  // list, where size() - 1 would wrap round to a huge number. Three ratios give shift points 0 and
  // 1.
  for (size_t i = 0; i + 1 < suggested.Ratios().size(); i++)
    want.push_back("pz_dt_set_shift_rpm " + std::to_string(i) + " 0");
  for (const char* c : {"pz_dt_set_transbrake 0", "pz_dt_set_line_lock 0", "pz_dt_set_brake 1", "pz_set_clutch 0",
                        "pz_dt_reset_run 0", "pz_dt_request_gear 0", "pz_set_ignition 1", "pz_set_starter 1"})
    want.push_back(c);
  // The two extra entries are the throttle and the update read just after the expected batch, so
  // this guards those index reads as well as the range comparison.
  ASSERT_GE(c.size(), want.size() + 2);
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + int64_t(want.size())), want);
  EXPECT_EQ(c[want.size()].rfind("pz_set_throttle", 0), 0u);
  EXPECT_EQ(c[want.size() + 1], "pz_update 0.0166667");
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "on the start line"), ev.end());
  EXPECT_NE(std::find_if(ev.begin(), ev.end(), [](auto& e) { return e.rfind("drivetrain: ", 0) == 0; }), ev.end());
}

TEST_F(Strip, ACarWhoseScriptDescribesItGoesAsBuilt) {
  std::string text = readFile(g.prog / "engines" / "orvel" / "454_race_cam.mr");
  // The comment line above the vehicle_words node is the text the game reads out as the car's
  // description. The addition goes into the program folder of this test's game, under a new file
  // name, so the original script stays as it was.
  text += "\n// 1970 Dragtown Special, a test car\nprivate node vehicle_words {\n}\n";
  writeFile(g.prog / "engines" / "orvel" / "described.mr", text);
  load(vuveru::NewCar("Described", "orvel:described.mr"));
  g.tap(vkG);
  EXPECT_TRUE(g.saidContaining("This car goes to the strip as it was built: 1970 Dragtown Special, a test car. Change "
                               "it in the editor, E. Applied."));
  EXPECT_TRUE(g.a->drv.on);
}

TEST(StripWithoutDrivetrain, TheCarStaysOnTheStand) {
  // This game is started with the "partial" library rather than through the fixture, to have one
  // that lacks the drivetrain calls. The trip is refused, yet the dyno, switched on beforehand,
  // must still end up off.
  Game plain("partial");
  ASSERT_EQ(plain.start(), std::nullopt);
  std::lock_guard l(plain.a->mu);
  plain.a->inMenu = false;
  plain.a->dyno = true;
  plain.a->toggleStrip();
  EXPECT_FALSE(plain.a->drv.on);
  EXPECT_FALSE(plain.a->dyno) << "the dyno goes off first";
  EXPECT_EQ(plain.console().back(), "This copy of pistara.so has no drivetrain yet, so the car can't go to the strip.");
}

TEST_F(Strip, GAgainGoesBackToTheStandInNeutralAndSilencesTheRoad) {
  onStrip(carWith("powerglide"), 1);
  dt(dtWheelMph, 30);
  dt(dtSlip, 0.6);
  dt(dtSpeed, 20);
  g.ticks(2);
  EXPECT_GT(g.a->cue->squeal, 0) << "the spinning tyres squeal";
  // The road sounds are given nonzero levels by hand, so that the zero sum checked after leaving
  // shows they were silenced and not merely never started.
  g.a->cue->setRoad(0.2, 0.3, 0.1);
  g.mark();
  g.tap(vkG);
  EXPECT_EQ(lastLine(), "Back on the engine stand, in neutral.");
  EXPECT_FALSE(g.a->drv.on);
  EXPECT_EQ(g.a->drv.idleFloor, 0);
  EXPECT_EQ(g.a->cue->squeal, 0);
  EXPECT_EQ(g.a->cue->wind + g.a->cue->scrub + g.a->cue->flap, 0);
  g.ticks(1);
  auto c = g.calls();
  std::vector<std::string> want = {"pz_dt_set_transbrake 0", "pz_dt_set_line_lock 0", "pz_dt_set_brake 1",
                                   "pz_dt_request_gear -1", "pz_set_clutch 1"};
  ASSERT_GE(c.size(), want.size());
  // The comparison is made from the tail because the tick may still send pedal positions from the
  // last driving step. The order matters: brakes that could hold or release the car are settled
  // first, then neutral is asked for, and the clutch is engaged last, when no gear should be
  // driving the wheels.
  EXPECT_EQ(std::vector<std::string>(c.end() - int64_t(want.size()), c.end()), want)
      << "after the last driving step's pedals";
  g.mark();
  g.ticks(3);
  EXPECT_EQ(g.calls(), std::vector<std::string>{}) << "off the strip the driving step sends nothing";
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "left the strip"), ev.end());
}

TEST_F(Strip, SetUpSendsShiftPointsAndAMeasuredConverter) {
  vuveru::CarSpec car = carWith("th400");
  // One shift point is given for a three-speed box. The second is missing from the list and must
  // go out as 0, the same value a car with no shift points sends.
  car.Drivetrain->ShiftRPM = {5800};
  car.Drivetrain->MeasuredTorque = 400;
  car.Drivetrain->ClutchRelease = 1.2;
  g.fake->gearboxType = 1;
  load(car);
  {
    std::lock_guard l(g.a->mu);
    // These are set after the load and before G, because the driving helpers checked below take
    // their bite point and idle from the state at the moment of going to the strip.
    g.a->idleRPM = 550;
    g.a->strip.selfStage = true;
    g.a->ctl.m.Settings.BitePoint = 0.6;
  }
  g.mark();
  g.tap(vkG);
  g.ticks(1);
  auto c = g.calls();
  // The venue's air and grip go first to each new instance (the venue's own tests hold them).
  while (!c.empty() && (c.front().starts_with("pz_ext_set_atmosphere") || c.front().starts_with("pz_dt_set_track_grip")))
    c.erase(c.begin());
  std::vector<std::string> want = {"pz_dt_set_auto_shift 1", "pz_dt_set_shift_rpm 0 5800", "pz_dt_set_shift_rpm 1 0",
                                   "pz_dt_set_transbrake 0", "pz_dt_set_line_lock 0", "pz_dt_set_brake 1",
                                   "pz_set_clutch 0", "pz_dt_reset_run 1.5", "pz_dt_request_gear 0"};
  ASSERT_GE(c.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + int64_t(want.size())), want);
  const auto& drv = g.a->drv;
  ASSERT_TRUE(drv.kb && drv.ac);
  EXPECT_DOUBLE_EQ(drv.kb->Release, 1.2) << "the car's own let-out time";
  EXPECT_DOUBLE_EQ(drv.kb->Bite, 0.6);
  EXPECT_DOUBLE_EQ(drv.ac->Bite, 0.6);
  EXPECT_DOUBLE_EQ(drv.ac->IdleRPM, 600) << "a learned idle of 550 counts as 600";
  // -99 lies outside the gear numbers used here, so the automatic clutch starts out with no gear
  // taken as known.
  EXPECT_EQ(drv.ac->gearKnown, -99);
  EXPECT_EQ(drv.box, 1);
}

TEST_F(Strip, BurnoutAndSelfStagingStartSpots) {
  struct row {
    bool burnout, selfStage;
    std::string reset;
    std::string starts;
  };
  // The row with the burnout has to stay last: the check after the loop looks at the burnout phase
  // the final row leaves behind.
  const row rows[] = {
      {false, false, "pz_dt_reset_run 0", "On the start line. Staged. Pro tree"},
      {false, true, "pz_dt_reset_run 1.5", "On the start line. A foot and a half behind the beams."},
      // A 108 inch wheelbase: the rear tyres start 64 ft behind the line, in front of the water.
      {true, false, "pz_dt_reset_run 54.042", "Burnout. You're in the staging lane, just in front of the water box."},
  };
  onStrip(carWith("powerglide"), 1);
  for (const row& r : rows) {
    {
      std::lock_guard l(g.a->mu);
      g.a->strip.burnout = r.burnout;
      g.a->strip.selfStage = r.selfStage;
      g.mark();
      // The reset is called directly, under the same lock as the settings and the mark, so no tick
      // can slip in between and send commands under half-changed settings. The command itself goes
      // out on the tick below.
      g.a->resetToLine(true);
    }
    EXPECT_EQ(lastLine().rfind(r.starts, 0), 0u) << lastLine();
    // The ending is 18 characters long with its leading space, so it is checked as a suffix
    // whatever the row's own words are.
    EXPECT_EQ(lastLine().substr(lastLine().size() - 18), " H for strip help.");
    g.ticks(1);
    auto c = g.calls();
    EXPECT_NE(std::find(c.begin(), c.end(), r.reset), c.end()) << r.reset;
  }
  EXPECT_EQ(g.a->burn.phase, 1) << "the guide waits for the car to back into the water";
}

TEST_F(Strip, AManualWithTheAutomaticClutchEngagesFirstAndLaunchesOnL) {
  onStrip(carWith("manual4"), 0, 900);
  // The reset asks for neutral; the automatic clutch then presses the pedal for first.
  auto c = g.calls();
  EXPECT_NE(std::find(c.begin(), c.end(), "pz_dt_request_gear -1"), c.end());
  EXPECT_NE(std::find(c.begin(), c.end(), "pz_dt_request_gear 0"), c.end())
      << "first is requested once the pedal is down: " << ::testing::PrintToString(c);
  dt(dtGear, 0);
  g.ticks(10);
  EXPECT_EQ(g.a->drv.ac->state, controls::acIdle);
  EXPECT_EQ(said("First."), 0) << "the reset's own first gear is not spoken";

  // Gas at the line stages it, once.
  rpm(4000);
  g.key(vkSpace);
  g.ticks(10);
  EXPECT_EQ(said("Staged. L to launch."), 1);
  // L: the pedal comes up from the bite point over about the launch time.
  g.tap(vkL);
  g.mark();
  std::vector<double> clutch;
  // Seventy ticks are about 1.17 seconds, enough for the whole rise of the pedal. Marking after
  // each tick means every clutch command is collected once; the 14 characters cut off are the
  // command's name and its space.
  for (int i = 0; i < 70; i++) {
    g.ticks(1);
    for (const auto& call : g.calls())
      if (call.rfind("pz_set_clutch ", 0) == 0) clutch.push_back(std::stod(call.substr(14)));
    g.mark();
  }
  ASSERT_GE(clutch.size(), 60u) << ::testing::PrintToString(clutch);
  EXPECT_EQ(clutch[0], 0) << "pedal down at the line";
  // The clutch value is one minus the pedal, so a bite point at 0.55 of the pedal shows up as
  // 0.45. If it were never reached, the iterator would be at the end, at least 60 entries in, and
  // the limit of 5 below would fail too.
  auto bite = std::find_if(clutch.begin(), clutch.end(), [](double v) { return v >= 1 - 0.55 - 1e-9; });
  EXPECT_LE(bite - clutch.begin(), 5) << "the pedal comes quickly up to the bite point";
  for (size_t i = 1; i < clutch.size(); i++) EXPECT_GE(clutch[i], clutch[i - 1] - 1e-12);
  auto full = std::find_if(clutch.begin(), clutch.end(), [](double v) { return v > 0.849; });
  ASSERT_NE(full, clutch.end());
  double seconds = double(full - clutch.begin()) / 60;
  // One command per tick makes the index a time. The first value above 0.849 has to come 48 to 60
  // ticks after the start, which is 0.8 to 1.0 seconds.
  EXPECT_NEAR(seconds, 0.9, 0.1) << "full engagement over the launch time";
  g.key(vkSpace, false);
}

TEST_F(Strip, DroppingTheClutchAtIdleStallsIntoNeutral) {
  vuveru::CarSpec car = carWith("manual4");
  car.Drivetrain->AutoClutch = false;
  onStrip(car, 0, 900);
  EXPECT_EQ(said("Hold Z for the clutch, Right Arrow for first gear, bring up the revs and let Z go. Manual: hold Z, "
                 "press Right Arrow at the beep, let Z go. H for strip help."),
            1);
  g.key(vkZ);
  // The pedal needs time to go down before the shift. A request made with the clutch still engaged
  // would test a different case.
  g.ticks(10);
  g.tap(vkRight);  // first, clutch in
  g.ticks(1);
  auto c = g.calls();
  EXPECT_NE(std::find(c.begin(), c.end(), "pz_dt_request_gear 0"), c.end());
  dt(dtGear, 0);
  g.key(vkZ, false);  // dropped at idle: the engine dies
  rpm(200);
  g.mark();
  g.ticks(30);
  EXPECT_FALSE(g.a->running);
  EXPECT_EQ(said("Stalled, in neutral. Enter restarts the engine, then Right Arrow for first."), 1);
  c = g.calls();
  auto off = std::find(c.begin(), c.end(), "pz_set_ignition 0");
  ASSERT_NE(off, c.end());
  // The gear has to come out directly after the ignition goes off, so that a restart with Enter
  // finds the car in neutral, as the spoken words promise.
  EXPECT_EQ(*(off + 1), "pz_dt_request_gear -1");
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "stalled"), ev.end());
}

TEST_F(Strip, ShiftRules) {
  struct row {
    const char* gearbox;
    int box;
    int gear;
    double mph;
    bool up;
    const char* words;     // "" nothing new is said
    const char* command;   // "" nothing is sent
  };
  // The gear column is the simulator's number, so "manual4" in gear 1 is in second and Right Arrow
  // asks for 2, third. Box 2 shifts by up and down steps and names no gear in its commands.
  const row rows[] = {
      {"th400", 1, 0, 0, false, "Neutral. Left Arrow again for reverse.", "pz_dt_request_gear -1"},
      {"th400", 1, -1, 0, false, "", "pz_dt_request_gear -2"},
      {"th400", 1, -1, 0, true, "", "pz_dt_request_gear 0"},
      {"th400", 1, -2, 0, true, "Neutral. Right Arrow again for first.", "pz_dt_request_gear -1"},
      {"th400", 1, -2, 5, true, "Stop first, then Right Arrow.", ""},
      {"th400", 1, -2, 0, false, "In reverse.", ""},
      {"th400", 1, 0, 10, false, "Stop the car first for reverse.", ""},
      {"th400", 1, 1, 40, true, "This car shifts itself. S to shift yourself.", ""},
      {"manual4", 0, 3, 80, true, "Top gear.", ""},
      {"manual4", 0, 1, 30, true, "", "pz_dt_request_gear 2"},
      {"manual4", 0, 2, 150, false, "Too fast for second.", ""},
      {"lenco5", 2, 1, 30, true, "", "pz_dt_shift_up"},
      {"lenco5", 2, 2, 30, false, "", "pz_dt_shift_down"},
  };
  for (const row& r : rows) {
    vuveru::CarSpec car = carWith(r.gearbox);
    car.Drivetrain->AutoClutch = false;
    // With automatic shifting left on, this box could answer the arrow with a refusal, as the
    // th400 row at 40 mph does, and no shift command would be seen.
    if (r.box == 2) car.Drivetrain->AutoShift = false;
    onStrip(car, r.box);
    dt(dtGear, r.gear);
    dt(dtGears, r.box == 0 ? 4 : r.box == 1 ? 3 : 5);
    dt(dtSpeed, r.mph);
    dt(dtWheelMph, r.mph);
    // These ticks let the game take in the new gear and speed, and say whatever that brings,
    // before the line count and the mark. What follows can then only come from the arrow key.
    g.ticks(2);
    size_t said = g.console().size();
    g.mark();
    g.tap(r.up ? vkRight : vkLeft);
    g.ticks(1);
    auto lines = g.consoleSince(said);
    std::string words = lines.empty() ? "" : lines.back();
    SCOPED_TRACE(std::string(r.gearbox) + " gear " + std::to_string(r.gear) + (r.up ? " up" : " down"));
    // Rows without words check the commands alone.
    if (*r.words) {
      EXPECT_EQ(words, r.words);
    }
    auto c = g.calls();
    // The driving step sends brake and clutch positions whether or not a gear is asked for. They
    // are removed so that the rest must be exactly the one shift command, or nothing.
    std::erase_if(c, [](const std::string& s) {
      return s.rfind("pz_dt_set_brake", 0) == 0 || s.rfind("pz_set_clutch", 0) == 0;
    });
    if (*r.command)
      EXPECT_EQ(c, std::vector<std::string>{r.command});
    else
      EXPECT_TRUE(c.empty()) << ::testing::PrintToString(c);
    std::lock_guard l(g.a->mu);
    g.a->toggleStrip();
  }
}

TEST_F(Strip, WithTheAutomaticClutchArrowShiftsGoThroughThePedal) {
  onStrip(carWith("manual4"), 0, 3000);
  dt(dtGear, 0);
  dt(dtGears, 4);
  dt(dtSpeed, 30);
  dt(dtWheelMph, 30);
  g.ticks(30);
  g.mark();
  g.tap(vkRight);
  EXPECT_EQ(g.a->drv.ac->state, controls::acShiftIn);
  // wantGear counts from 1 while the library's gear numbers count from 0, so second is 2 here and
  // appears as "pz_dt_request_gear 1" below.
  EXPECT_EQ(g.a->drv.ac->wantGear, 2);
  std::vector<std::string> sent;
  for (int i = 0; i < 10; i++) {
    g.ticks(1);
    for (const auto& call : g.calls())
      if (call.rfind("pz_dt_request_gear", 0) == 0 || call == "pz_set_clutch 0") sent.push_back(call);
    g.mark();
  }
  // The clutch is all the way free when second is asked for, and only then.
  ASSERT_FALSE(sent.empty());
  auto gear = std::find(sent.begin(), sent.end(), "pz_dt_request_gear 1");
  ASSERT_NE(gear, sent.end()) << ::testing::PrintToString(sent);
  EXPECT_NE(gear, sent.begin());
  EXPECT_EQ(*(gear - 1), "pz_set_clutch 0");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "pz_dt_request_gear 1"), 1);
}

TEST_F(Strip, TheGameShiftsAManualAtTheShiftPoint) {
  vuveru::CarSpec car = carWith("manual4");
  car.Drivetrain->AutoShift = true;
  car.Drivetrain->ShiftRPM = {6000, 6000, 6000};
  onStrip(car, 0, 3000);
  dt(dtGear, 0);
  dt(dtGears, 4);
  g.key(vkSpace);
  g.ticks(5);
  g.tap(vkL);
  // Two seconds let the launch run to full engagement, since the shift has to start from an
  // engaged clutch.
  g.ticks(120);
  ASSERT_EQ(g.a->drv.ac->state, controls::acEngaged);
  // At the shift point, but too slow for first to carry it: no shift.
  rpm(6100);
  g.ticks(2);
  EXPECT_EQ(g.a->drv.ac->state, controls::acEngaged);
  // Fast enough: second through the clutch.
  double radius = 14, rear = car.Drivetrain->Value("drivetrain/rear_gear").value();
  double ratio = car.Drivetrain->Ratios()[0];
  // This is the road speed at which first gear turns the engine at 6000 RPM, from a tyre radius of
  // 14 inches. The bracket turns engine RPM into wheel radians per second, then the radius gives
  // metres per second and 0.44704 makes it mph. With an overall ratio of 10 it would be 62.8
  // rad/s, 22.3 m/s and about 50 mph.
  double mph = 6000 / (rear * ratio * 60 / (2 * std::numbers::pi)) / 0.44704 * radius * 0.0254;
  dt(dtSpeed, mph);
  dt(dtWheelMph, mph);
  g.ticks(1);
  EXPECT_EQ(g.a->drv.ac->state, controls::acShiftIn);
  EXPECT_EQ(g.a->drv.ac->wantGear, 2);
  // Never from the top gear.
  dt(dtGear, 3);
  g.ticks(30);
  // From fourth, the next gear counted from 1 would be 5, so that value would mean a shift past
  // the top gear had been asked for.
  EXPECT_NE(g.a->drv.ac->wantGear, 5);
  EXPECT_NE(g.a->drv.ac->state, controls::acShiftIn);
  g.key(vkSpace, false);
}

TEST_F(Strip, TheBrakeLatchesAtSpeedAndTheHeldBrakeTakesOverWhenStopped) {
  onStrip(carWith("powerglide"), 1, 3000);
  dt(dtGear, 1);
  dt(dtSpeed, 60);
  dt(dtWheelMph, 60);
  g.key(vkSpace);
  g.ticks(2);
  EXPECT_FALSE(g.a->drv.holdBrake);
  g.key(vkSpace, false);
  g.key(vkB);
  g.ticks(1);
  g.key(vkB, false);
  EXPECT_TRUE(g.a->drv.brakeOn);
  EXPECT_EQ(said("Brakes on."), 1);
  g.mark();
  g.ticks(5);
  auto c = g.calls();
  // The brake is sent afresh on each tick, so five ticks give five commands although B has been
  // let go.
  EXPECT_EQ(std::count(c.begin(), c.end(), "pz_dt_set_brake 1"), 5) << "the latch holds the brake on";
  // The gas pressed again lets it off.
  g.key(vkSpace);
  g.ticks(1);
  EXPECT_FALSE(g.a->drv.brakeOn);
  EXPECT_TRUE(g.saidContaining("Brake off."));
  g.key(vkSpace, false);
  g.ticks(1);
  // Latched again, then stopped: held.
  g.key(vkB);
  g.ticks(1);
  g.key(vkB, false);
  ASSERT_TRUE(g.a->drv.brakeOn);
  // At 0.3 mph the car counts as stopped. The latch is cleared and the held brake set in the same
  // tick, so the brake never drops out between them and the car cannot roll away.
  dt(dtSpeed, 0.3);
  g.ticks(1);
  EXPECT_FALSE(g.a->drv.brakeOn);
  EXPECT_TRUE(g.a->drv.holdBrake);
  g.ticks(1);
  g.mark();
  g.ticks(2);
  c = g.calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "pz_dt_set_brake 1"), 2);
}

TEST_F(Strip, HardBrakingInAManualGoesToNeutralOnceASecond) {
  vuveru::CarSpec car = carWith("manual4");
  car.Drivetrain->AutoClutch = false;
  onStrip(car, 0, 1200);
  dt(dtGear, 1);
  dt(dtSpeed, 30);
  g.key(vkB);
  g.mark();
  // Ninety ticks are 1.5 seconds. The reading stays in second, so the game goes on wanting
  // neutral; limited to once a second, it asks at the start and again after one second, which
  // makes two.
  g.ticks(90);
  g.key(vkB, false);
  auto c = g.calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "pz_dt_request_gear -1"), 2) << "at most once a second";
  EXPECT_GE(said("Neutral."), 2);
}

TEST_F(Strip, IdleFloor) {
  struct row {
    double rpm, floor;
  };
  // The floor grows with the shortfall below 850 RPM: 700 gives 150 / 850 * 0.3, about 0.053. At
  // 450 the same sum is 0.141 and is capped at 0.12. At 850 and above no help is needed, and at
  // 150 none is given, while 200 still gets the cap.
  const row rows[] = {{700, (850.0 - 700) / 850 * 0.3}, {450, 0.12}, {850, 0}, {900, 0}, {150, 0}, {200, 0.12}};
  onStrip(carWith("powerglide"), 1, 900);
  dt(dtGear, 0);
  for (const row& r : rows) {
    rpm(r.rpm);
    g.ticks(1);
    EXPECT_NEAR(g.a->drv.idleFloor, r.floor, 1e-12) << r.rpm;
  }
}

TEST_F(Strip, TransbrakeInAManualIsRefusedOncePerPressAndNeverSent) {
  vuveru::CarSpec car = carWith("manual4");
  onStrip(car, 0);
  // Going to the line sends a transbrake release of its own, so the mark has to come after it for
  // the count of zero below to hold.
  g.mark();
  g.key(vkX);
  g.ticks(10);
  g.key(vkX, false);
  g.ticks(1);
  g.key(vkX);
  g.ticks(3);
  g.key(vkX, false);
  // Ten ticks with X held bring one refusal, and the second press brings another, so letting the
  // key go is what re-arms the words.
  EXPECT_EQ(said("This car has no transbrake: it launches on the clutch."), 2);
  auto c = g.calls();
  EXPECT_EQ(std::count_if(c.begin(), c.end(), [](auto& s) { return s.rfind("pz_dt_set_transbrake", 0) == 0; }), 0);

  // An automatic sends it when it changes, and only then.
  onStrip(carWith("powerglide"), 1);
  g.ticks(2);
  g.mark();
  g.key(vkX);
  g.ticks(3);
  g.key(vkX, false);
  g.ticks(2);
  c = g.calls();
  std::erase_if(c, [](auto& s) { return s.rfind("pz_dt_set_transbrake", 0) != 0; });
  EXPECT_EQ(c, (std::vector<std::string>{"pz_dt_set_transbrake 1", "pz_dt_set_transbrake 0"}));
}

TEST_F(Strip, KeysHeldForAnOpenEditorDoNotDrive) {
  onStrip(carWith("powerglide"), 1);
  dt(dtGear, 0);
  g.ticks(2);
  g.tap(0x45);  // E
  ASSERT_TRUE(g.a->ed) << "E opens the editor at the strip";
  {
    std::lock_guard l(g.a->mu);
    // The held brake would send 1 on a standing car by itself and hide whether B got through. With
    // it lifted, a brake of 0 on both ticks shows that the held keys are ignored.
    g.a->drv.holdBrake = false;
  }
  g.key(vkX);
  g.key(vkB);
  g.ticks(1);
  g.mark();
  g.ticks(2);
  auto c = g.calls();
  EXPECT_EQ(std::count(c.begin(), c.end(), "pz_dt_set_brake 0"), 2);
  EXPECT_EQ(std::count(c.begin(), c.end(), "pz_dt_set_transbrake 1"), 0);
}

TEST_F(Strip, GearWordsShiftSoundsAndTheShiftBeep) {
  onStrip(carWith("th400"), 1, 3000);
  dt(dtGear, 0);
  g.ticks(2);
  EXPECT_EQ(said("First."), 0) << "the reset's own first gear would cut off the start-line words";
  // The player's own way into first is spoken.
  g.tap(vkLeft);
  dt(dtGear, -1);
  g.ticks(2);
  g.tap(vkRight);
  dt(dtGear, 0);
  g.ticks(2);
  EXPECT_EQ(lastLine(), "First.");
  dt(dtSpeed, 40);
  dt(dtWheelMph, 40);
  dt(dtGear, 1);
  size_t bursts = g.a->cue->bursts.size();
  g.ticks(1);
  // The words change with the gear reading, not with the key press, so a shift the gearbox makes
  // by itself is announced too. The event log counts gears from 1, so reading 1 appears there as
  // gear 2.
  EXPECT_EQ(lastLine(), "second.");
  EXPECT_EQ(g.a->cue->bursts.size(), bursts + 1) << "an automatic's shift is a dull burst";
  dt(dtGear, -2);
  g.ticks(1);
  EXPECT_EQ(lastLine(), "Reverse.");
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "gear 2 at 3000 rpm, 40.0 mph"), ev.end());

  // A driver who shifts hears the shift point once per gear until the revs drop 400 below it.
  {
    std::lock_guard l(g.a->mu);
    g.a->spec->Drivetrain->AutoShift = false;
  }
  g.fake->engine[1] = 6500;  // redline
  dt(dtGear, 1);
  rpm(5000);
  // This tick gets the change out of reverse over with at low revs, so the tones counted from here
  // on are shift beeps alone.
  g.ticks(1);
  size_t tones = g.a->cue->tones.size();
  rpm(6600);
  g.ticks(3);
  EXPECT_EQ(g.a->cue->tones.size(), tones + 1);
  EXPECT_DOUBLE_EQ(g.a->cue->tones.back().freq, 1760);
  rpm(6200);
  g.ticks(1);
  rpm(6600);
  g.ticks(1);
  EXPECT_EQ(g.a->cue->tones.size(), tones + 1) << "not re-armed 300 RPM under";
  // The shift point is 6500, so the beep re-arms below 6100. 6200 is only 300 under and stays
  // silent at the next rise; 6099 is just past the limit and lets the beep sound again.
  rpm(6100 - 1);
  g.ticks(1);
  rpm(6600);
  g.ticks(1);
  EXPECT_EQ(g.a->cue->tones.size(), tones + 2);
}

TEST_F(Strip, WheelspinGrindAndTheRunStart) {
  onStrip(carWith("powerglide"), 1, 4000);
  dt(dtGear, 0);
  g.ticks(2);
  // A running timer and some distance covered are what the start of a run looks like from the
  // simulator, and they make the game mark the run as started.
  dt(dtRunTimer, 0.5);
  dt(dtSinceLaunch, 0.5);
  dt(dtDistance, 3);
  dt(dtSpeed, 10);
  dt(dtWheelMph, 25);
  dt(dtSlip, 0.5);
  dt(dtWheelspin, 1);
  g.ticks(40);
  EXPECT_TRUE(g.a->drv.started);
  EXPECT_EQ(said("Tires spinning."), 1);
  EXPECT_NEAR(g.a->cue->squeal, 0.3 + 0.3 * 0.8, 1e-12);
  dt(dtGrind, 1);
  g.ticks(60);
  EXPECT_EQ(said("Grinding. Hold Z for the clutch."), 1) << "at most every 3 s";
  // The first warning comes at once and the next is due 3 seconds later. One second gives one, and
  // four seconds in all give two, as a third would need six.
  g.ticks(3 * 60);
  EXPECT_EQ(said("Grinding. Hold Z for the clutch."), 2);
  auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "run started at 4000 rpm"), ev.end());
}

TEST_F(Strip, DriveKeysSpeak) {
  onStrip(carWith("th400"), 1, 4567);
  dt(dtGear, 1);
  dt(dtSpeed, 36.6);
  dt(dtDistance, 120.4);
  g.ticks(2);
  struct row {
    uint16_t vk;
    bool shift, ctrl;
    std::string said;
  };
  // The rows run in order on one car, so each sees what the earlier ones changed: the two S
  // presses cancel out and leave automatic shifting on. The report rounds 36.6 mph to 37, 4567 RPM
  // to the nearest ten and 120.4 feet to 120.
  const row rows[] = {
      {vkR, false, false, "37 miles per hour, second gear, 4570 RPM, 120 feet."},
      {vkT, false, false, "No timeslip yet. Make a full pass to the finish line."},
      {vkPageDown, false, false, "Press G to leave the strip before changing cars."},
      {vkD, true, false, "The dyno is on the engine stand. Press G to leave the strip first."},
      {vkO, false, false,
       "The other lane is empty. Settings, Drag strip, Other lane, puts a computer racer or your ghost there."},
      {vkL, false, false, "Automatics launch when you let go of the transbrake, X, or the brake."},
      {vkS, false, false, "Automatic shifting off."},
      {vkS, false, false, "Automatic shifting on."},
      {vkZ, true, false, "Automatic clutch launch off. Shifts in this gearbox need no clutch."},
  };
  for (const row& r : rows) {
    size_t before = g.console().size();
    g.tap(r.vk, r.shift, r.ctrl);
    auto lines = g.consoleSince(before);
    ASSERT_EQ(lines.size(), 1u) << r.said;
    EXPECT_EQ(lines[0], r.said);
  }
  g.mark();
  // This third press leaves automatic shifting off, which the strip help below depends on: it
  // describes a car whose driver does the shifting.
  g.tap(vkS);
  g.ticks(1);
  auto c = g.calls();
  EXPECT_NE(std::find(c.begin(), c.end(), "pz_dt_set_auto_shift 0"), c.end());
  EXPECT_FALSE(g.a->dtChanged) << "the toggles are not unsaved strip settings";

  size_t before = g.console().size();
  g.tap(vkL);
  EXPECT_EQ(g.consoleSince(before).size(), 0u) << "the launch hint is said once a pass";
  g.tap(vkH);
  EXPECT_EQ(lastLine().rfind("This car: Automatic, you shift: Right Arrow at the beep. S lets it shift itself. At the "
                             "drag strip. Escape goes back to the menu, G to the engine stand.\nSpace or Up Arrow",
                             0),
            0u);
  std::string help = lastLine();
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 13) << "fourteen lines";
  // Control S is the stand's.
  before = g.console().size();
  g.tap(vkS, false, true);
  EXPECT_EQ(g.consoleSince(before), (std::vector<std::string>{"Saved 1996 Kestrel Prairie 454 Race Cam."}));

  // Backspace: back to the line, the run state cleared, without the start-line speech.
  {
    std::lock_guard l(g.a->mu);
    // Both are set by hand, as if a run had been made and the parachute used, so the reset has
    // something to clear and a repacking to announce.
    g.a->drv.started = true;
    g.a->tree.chute = true;
  }
  g.tap(vkBackspace);
  EXPECT_EQ(lastLine(), "Back on the start line. Parachute repacked. Staged. Pro tree: bring up the revs and the tree "
                        "starts. One tone for the three ambers, then green four tenths later. ");
  EXPECT_FALSE(g.a->drv.started);
  EXPECT_TRUE(g.a->drv.resetting);
}

TEST_F(Strip, AManualsToggleWordsAndTheResetWait) {
  onStrip(carWith("manual4"), 0);
  size_t before = g.console().size();
  g.tap(vkZ, true);
  g.tap(vkS);
  auto lines = g.consoleSince(before);
  ASSERT_EQ(lines.size(), 2u);
  // With the automatic clutch just turned off, S explains what is missing but still flips the
  // setting, so its line ends with "Automatic shifting on." The order of the two key presses
  // matters here.
  EXPECT_EQ(lines[0], "Automatic clutch off.");
  EXPECT_EQ(lines[1],
            "Automatic shifting needs the automatic clutch in a manual car. Shift Z turns it on. Automatic shifting on.");

  // After a reset the tree and the announcements wait for the simulator to report it.
  dt(dtRunTimer, 5);
  dt(dtSpeed, 30);
  dt(dtGear, 2);
  g.tap(vkBackspace);
  g.ticks(3);
  EXPECT_TRUE(g.a->drv.resetting);
  EXPECT_EQ(g.a->drv.lastGear, -1) << "no gear words for the last run's readings";
  // Timer, speed and gear go back to their starting values together, which is how the game
  // recognises that the reset has taken effect. One tick is enough to end the wait.
  dt(dtRunTimer, 0);
  dt(dtSpeed, 0);
  dt(dtGear, -1);
  g.ticks(1);
  EXPECT_FALSE(g.a->drv.resetting);
}
