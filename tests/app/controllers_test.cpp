// The game with game controllers: their start, a pad driving the car as the keyboard does, and the
// clutch settings dialog's changes reaching the car and "controls.json".
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>

#include "../support/virtual_joystick.h"
#include "controller_drive.h"
#include "controls/xbox.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace {

constexpr uint16_t vkEnter = 13, vkEscape = 27, vkSpace = 32, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40,
                   vkC = 0x43, vkH = 0x48;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

// Waits until the game's poller has published what the test wants.
template <class F>
bool polled(Game& g, F ok) {
  // Reads the snapshot the poller last published and never ticks the game, so after a true the app
  // may still hold older values in ctl.last. Tests that need those tick the game afterwards. The 3
  // second limit turns a change that never arrives into a failed assertion rather than a hang.
  auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    if (ok(*g.a->ctl.p->Snapshot())) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// The throttle sent in each of n ticks.
std::vector<double> throttles(Game& g, int n) {
  std::vector<double> out;
  for (int i = 0; i < n; i++) {
    // Marking before each tick keeps one tick's calls from being counted again in the next.
    g.mark();
    g.ticks(1);
    // A tick that sends no throttle adds nothing, so the result can be shorter than n and callers
    // check its size before indexing. The prefix with its space is 16 characters, so substr(16) is
    // the number: "pz_set_throttle 0.5" gives 0.5.
    for (const auto& c : g.calls(true))
      if (c.rfind("pz_set_throttle ", 0) == 0) out.push_back(std::stod(c.substr(16)));
  }
  return out;
}

bool mentionsControllers(Game& g) {
  // The first letter is left out of the search so that both "Controller" and "controller" match.
  for (const auto& s : g.spoken())
    if (s.find("ontroller") != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(Controllers, ANewPlayerWithoutControllersHearsNothingOfThem) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  ASSERT_TRUE(g.a->ctl.p);
  EXPECT_TRUE(g.a->ctl.p->Snapshot()->Devices.empty());
  EXPECT_TRUE(g.a->ctl.m.Empty());
  EXPECT_EQ(g.a->ctl.m.Settings, controls::Settings{});
  g.ticks(30);
  // Shows that speech was recorded at all; without it the check for no mention of controllers
  // would also pass on a silent game.
  ASSERT_TRUE(g.saidContaining("Main menu"));
  EXPECT_FALSE(mentionsControllers(g)) << ::testing::PrintToString(g.spoken());
  EXPECT_FALSE(fs::exists(g.dataDir() / "controls.json")) << "nothing to keep yet";
  EXPECT_FALSE(g.a->ctl.last.HasGas);
}

TEST(Controllers, StartUpSpeaksAMissingControllerOrAnUnreadableFile) {
  struct row {
    const char* file;
    const char* said;
  };
  // The first file names Pedal Box twice, for the gas and the horn, yet the message must name it
  // once. The second is JSON cut off after its opening brace.
  const row rows[] = {
      {R"({"analog": {"gas": {"device": "Pedal Box", "axis": 1, "rest": 0, "full": 1}},
          "buttons": {"shift_up": {"device": "Wheel", "button": 4}, "horn": {"device": "Pedal Box", "button": 1}}})",
       "Controller not found: Pedal Box, Wheel. The keyboard still works."},
      {"{", "The controller settings file could not be read, so the keyboard is used."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.said);
    Game g;
    // Written before start, because the mapping is read while the game starts.
    writeFile(g.dataDir() / "controls.json", r.file);
    ASSERT_EQ(g.start(), std::nullopt);
    EXPECT_TRUE(g.saidContaining(r.said));
    // Told through the voice only.
    for (const auto& l : g.console()) EXPECT_EQ(l.find("ontroller"), std::string::npos) << l;
  }
}

TEST(Controllers, APadPluggedInAtTheFirstStartIsLaidOutAndDrivesLikeTheKeyboard) {
  // Made before the game, so the pad is already plugged in when the game first looks for
  // controllers.
  VirtualPad pad;
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  EXPECT_TRUE(g.saidContaining("Xbox controller found and set up. " + controls::quickSummary(false)));
  EXPECT_TRUE(g.saidContaining("Xbox controller found and set up. Right trigger is the gas."));
  ASSERT_TRUE(fs::exists(g.dataDir() / "controls.json"));
  // An empty error means the file was read; comparing it with the mapping in memory shows that
  // nothing was lost in saving.
  auto [kept, err] = controls::Load(g.dataDir() / "controls.json");
  EXPECT_EQ(err, "");
  EXPECT_EQ(kept, g.a->ctl.m);
  EXPECT_EQ(kept.Analog.at("gas").AxisName, "right trigger");

  // On the stand: the trigger's throttle is the one Space gives.
  g.stripStandIn(3);
  g.fake->engine[0] = 900;  // the crank catches
  g.tap(vkEnter);
  g.ticks(30);
  ASSERT_TRUE(g.a->running);
  ASSERT_EQ(g.a->cranking, app::time_point{});
  // The virtual trigger runs from -1 to 1, while the snapshot gives the same axis as 0 to 1, so -1
  // here is a released trigger.
  pad.trigger(-1);
  // The device count is tested first, so Devices[0] is not touched while the list is still empty.
  ASSERT_TRUE(polled(g, [](const controls::Snapshot& s) { return s.Devices.size() == 1 && s.Devices[0].Axes[1] == 0; }));
  g.ticks(2);
  EXPECT_TRUE(g.a->ctl.last.HasGas);
  EXPECT_EQ(g.a->ctl.last.Gas, 0);
  g.key(vkSpace);
  std::vector<double> byKey = throttles(g, 20);
  g.key(vkSpace, false);
  // The result is dropped: these 30 ticks let the throttle close after Space, so that the
  // trigger's run starts from the same place as the key's.
  throttles(g, 30);
  pad.trigger(1);
  ASSERT_TRUE(polled(g, [](const controls::Snapshot& s) { return s.Devices[0].Axes[1] == 1; }));
  // One tick more than the key's 20, to leave 20 values to compare once the first is set aside.
  std::vector<double> byPad = throttles(g, 21);
  ASSERT_EQ(byPad.size(), 21u);
  // A tick sets the throttle before it reads the controllers, so the pad is heard one tick later.
  EXPECT_EQ(byPad[0], 0);
  EXPECT_EQ(std::vector<double>(byPad.begin() + 1, byPad.end()), byKey) << "the revs rise as the throttle's slew lets them";
  EXPECT_EQ(byPad.back(), 1);
  pad.trigger(-1);
  ASSERT_TRUE(polled(g, [](const controls::Snapshot& s) { return s.Devices[0].Axes[1] == 0; }));
  EXPECT_LT(throttles(g, 20).back(), 0.1) << "letting go lets the throttle close";

  // At the strip: the trigger lets the held brake go and opens the throttle.
  gasLetsTheHeldBrakeGo(g, [&] { pad.trigger(1); });
}

TEST(Controllers, TyresStartingToSpinRumbleThePad) {
  VirtualPad pad;
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.stripStandIn(3);
  g.fake->gearboxType = 1;
  g.loadCar(vuveru::CarModelByName(catalogCar)->NewCar());
  g.fake->engine[0] = 4000;
  g.tap(0x47);  // G
  ASSERT_TRUE(g.a->drv.on);
  g.fake->dt[dtGear] = 0;
  g.ticks(30);
  EXPECT_EQ(rumbleHigh.load(), -1) << "no rumble before the tyres spin";
  // The car does 10 mph while the wheels turn at 25, and the wheelspin flag is set as well.
  g.fake->dt[dtSpeed] = 10;
  g.fake->dt[dtWheelMph] = 25;
  g.fake->dt[dtWheelspin] = 1;
  g.ticks(2);
  // The wait reports nothing to the test itself; the two expectations after it decide.
  awaitRumble(32767, 52428);
  EXPECT_EQ(rumbleLow.load(), 32767);
  EXPECT_EQ(rumbleHigh.load(), 52428);
  // It lasts its 150 ms and stops, though the tyres go on spinning.
  awaitRumble(0, 0);
  EXPECT_EQ(rumbleLow.load(), 0);
  EXPECT_EQ(rumbleHigh.load(), 0);
}

namespace {

struct ClutchDialog : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(3);
  }
  // The last line spoken once it is the one wanted, else after a wait.
  std::string lastSpoken(const std::string& want) {
    // Speech may arrive after the key has been handled, so this polls for up to 2 seconds. On a
    // timeout it returns whatever was spoken last, and the failed comparison then shows the wrong
    // line instead of only a missing one.
    auto until = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      auto s = g.spoken();
      std::string last = s.empty() ? "" : s.back();
      if (last == want || std::chrono::steady_clock::now() > until) return last;
      std::this_thread::sleep_for(2ms);
    }
  }
  void heard(const std::string& want) { EXPECT_EQ(lastSpoken(want), want); }
  // The key, and what it says.
  void says(uint16_t vk, const std::string& want) {
    g.tap(vk);
    heard(want);
  }
  void open() { g.tap(vkC, true); }
  fs::path file() { return g.dataDir() / "controls.json"; }
  controls::Mapping kept() { return controls::Load(file()).m; }
  void carWithOwnRelease(double seconds) {
    vuveru::CarSpec car = vuveru::CarModelByName(catalogCar)->NewCar();
    // Set before the car is loaded, so the dialog finds a car with its own let-out time and
    // changes that rather than the mapping's.
    car.Drivetrain->ClutchRelease = seconds;
    g.loadCar(car);
  }
};

}  // namespace

TEST_F(ClutchDialog, OpensOnTheLetOutTimeInForceAndCirclesItsSettings) {
  carWithOwnRelease(1.2);
  open();
  EXPECT_TRUE(g.a->ctl.set);
  const std::string opening =
      "Clutch settings. Up and Down pick, Left and Right change, Escape closes. Clutch release 1.2 seconds. How long "
      "letting go of the clutch key takes to let the pedal all the way up.";
  heard(opening);
  const std::string bite = "Bite point 55 percent of pedal travel. Where the clutch starts to grab.";
  // Up from the first setting wraps round to the last, and the Down after it wraps back to the
  // first.
  says(vkUp, bite);
  says(vkDown, "Clutch release 1.2 seconds. How long letting go of the clutch key takes to let the pedal all the way up.");
  says(vkDown,
       "Bite point pause 0.3 seconds. The pedal waits this long just past the bite point while the car starts moving.");
  says(vkEscape, "Clutch settings closed.");
  EXPECT_FALSE(g.a->ctl.set);
  open();
  EXPECT_EQ(g.a->ctl.setSel, controls::ReleaseTime) << "every opening starts on the let-out time";
}

TEST_F(ClutchDialog, TheLetOutTimeStaysWithACarThatHasItsOwnAndTheRestGoToTheFile) {
  carWithOwnRelease(1.2);
  open();
  // One press moves the let-out time by 0.1 seconds.
  says(vkRight, "Clutch release 1.3 seconds.");
  EXPECT_EQ(g.a->spec->Drivetrain->ClutchRelease, 1.3);
  EXPECT_TRUE(g.a->dtChanged) << "the car's strip settings are unsaved";
  EXPECT_FALSE(fs::exists(file())) << "the mapping is not written for the car's own time";
  EXPECT_EQ(g.a->ctl.m.Settings.ClutchRelease, 0.8);

  g.tap(vkUp);
  says(vkRight, "Bite point 60 percent of pedal travel.");
  controls::Mapping m = kept();
  // An exact comparison: the step from 55 percent must land on the double 0.6, though 0.55 plus
  // 0.05 added as doubles comes out slightly above it.
  EXPECT_EQ(m.Settings.BitePoint, 0.6);
  EXPECT_EQ(m.Settings.ClutchRelease, 0.8) << "the mapping keeps its own let-out time, not the car's";
  EXPECT_EQ(g.a->ctl.m.Settings.BitePoint, 0.6);
}

TEST_F(ClutchDialog, WithoutADrivetrainTheLetOutTimeIsTheMappings) {
  g.loadCar(vuveru::NewCar("Bare 454", "orvel:454_race_cam.mr"));
  ASSERT_FALSE(g.a->spec->Drivetrain);
  open();
  says(vkRight, "Clutch release 0.9 seconds.");
  EXPECT_EQ(kept().Settings.ClutchRelease, 0.9);
  EXPECT_EQ(g.a->ctl.base, 0.9);
  EXPECT_FALSE(g.a->dtChanged);
  // From 0.9, eight steps of 0.1 reach the floor of 0.1; the press after that changes nothing and
  // says so again.
  for (int i = 0; i < 8; i++) g.tap(vkLeft);
  heard("Clutch release 0.1 seconds, the lowest.");
  says(vkLeft, "Clutch release 0.1 seconds, the lowest.");
  g.tap(vkDown);
  // From 0.3, five steps of 0.05 leave 0.05. The sixth reaches 0, which is spoken as "off" and
  // kept as 0 in the file.
  for (int i = 0; i < 5; i++) g.tap(vkLeft);
  heard("Bite point pause 0.05 seconds.");
  says(vkLeft, "Bite point pause off.");
  controls::Mapping m = kept();
  EXPECT_EQ(m.Settings.SlipHold, 0);
  EXPECT_EQ(m.Settings.ClutchRelease, 0.1);
  // A new start reads them back.
  auto [again, err] = controls::Load(file());
  EXPECT_EQ(err, "");
  EXPECT_EQ(again.Settings, g.a->ctl.m.Settings);
}

TEST_F(ClutchDialog, ChangesReachTheStripsClutchesAtOnce) {
  g.fake->gearboxType = 0;
  vuveru::CarSpec car = vuveru::CarModelByName(catalogCar)->NewCar();
  // The catalog car is given a manual gearbox before it loads, since this test needs both of the
  // strip's clutch objects, kb and ac.
  vuveru::setGearbox(*car.Drivetrain, "manual4");
  g.loadCar(car);
  g.tap(0x47);  // G
  ASSERT_TRUE(g.a->drv.on);
  // Both are pointers that are followed below, so the test stops here if either is missing.
  ASSERT_TRUE(g.a->drv.kb && g.a->drv.ac);
  open();
  g.tap(vkRight);
  EXPECT_DOUBLE_EQ(g.a->drv.kb->Release, 0.9);
  g.tap(vkDown);
  g.tap(vkLeft);
  EXPECT_DOUBLE_EQ(g.a->drv.kb->SlipHold, 0.25);
  g.tap(vkDown);
  g.tap(vkRight);
  EXPECT_DOUBLE_EQ(g.a->drv.kb->Bite, 0.6);
  // The bite point has to reach both clutches, kb and ac, not just the one that takes the release
  // time and the pause.
  EXPECT_DOUBLE_EQ(g.a->drv.ac->Bite, 0.6);
  // Drive keys are not offered while it is open: L asks for no launch.
  g.tap(0x4C);
  EXPECT_FALSE(g.a->drv.launchReq);
}

TEST_F(ClutchDialog, KeysItDoesNotUseGoOnAndEnterClosesIt) {
  open();
  // H has no line of its own to wait for, so a growing console is the sign that the dialog passed
  // the key on.
  size_t lines = g.console().size();
  g.tap(vkH);
  EXPECT_TRUE(g.a->ctl.set);
  EXPECT_GT(g.console().size(), lines) << "H reached the engine stand's keys";
  bool wasRunning = g.a->running;
  says(vkEnter, "Clutch settings closed.");
  EXPECT_EQ(g.a->running, wasRunning) << "Enter closed the dialog and did not start the engine";
  // With the menu open, closing it announces the menu again.
  open();
  ASSERT_TRUE(g.a->ctl.set);
  {
    // The lock is held only inside these braces, so it is free again when Escape is handled.
    std::lock_guard l(g.a->mu);
    g.a->inMenu = true;
  }
  g.tap(vkEscape);
  EXPECT_FALSE(g.a->ctl.set);
  EXPECT_TRUE(g.saidContaining("Main menu. "));
}
