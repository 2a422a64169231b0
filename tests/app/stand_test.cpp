// The engine stand with the real simulation library: keys, readouts, the RPM hold and typed
// entries, and the game settings file.
#include <gtest/gtest.h>

#include <regex>

#include "app/files.h"
#include "game_fixture.h"
#include "vuveru/car_file.h"

namespace {

// Builds a key-down event. A key with no character leaves ch at 0, as the commands here do; typed
// digits need both the key code and the character.
platform::KeyPress press(uint16_t vk, int32_t ch = 0, bool shift = false, bool ctrl = false) {
  platform::KeyPress k;
  k.Down = true;
  k.VK = vk;
  k.Char = ch;
  k.Shift = shift;
  k.Ctrl = ctrl;
  return k;
}

// Runs each test on a fresh game with the real simulation library, started and already out of the
// menu, so keys go to the engine stand. Tests send keys, advance time with g.ticks at 60 ticks to
// the second, then look at what was spoken and at the game's own state. Nothing moves in the
// simulation between two taps unless a test calls ticks.
struct Stand : ::testing::Test {
  Game g{"real"};
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a game that
    // did not start.
    ASSERT_EQ(g.start(), std::nullopt);
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }
  // Press and release come with no tick between them, so this suits commands but not the gas.
  // Holding Space takes g.key(32), then ticks, then g.key(32, false).
  void tap(uint16_t vk, int32_t ch = 0, bool shift = false, bool ctrl = false) {
    g.a->keyEvent(press(vk, ch, shift, ctrl));
    auto up = press(vk, ch, shift, ctrl);
    up.Down = false;
    g.a->keyEvent(up);
  }
  void type(const std::string& digits) {
    // For digits the virtual key code equals the ASCII code ('3' is 0x33 in both), so one value
    // fills both fields. Punctuation or lower-case letters would send the wrong key code.
    for (char c : digits) tap(uint16_t(c), c);
  }
  std::string lastSaid() {
    auto s = g.spoken();
    return s.empty() ? "" : s.back();
  }
  // The last line said, once the speech thread has taken it.
  std::string said(const std::string& part) {
    EXPECT_TRUE(g.saidContaining(part)) << "never said: " << part;
    // Searches a copy of the spoken lines from newest to oldest, so a phrase said twice gives its
    // latest line. A line from earlier in the test also matches; where that matters, check the
    // state as well.
    for (auto s = g.spoken(); !s.empty(); s.pop_back())
      if (s.back().find(part) != std::string::npos) return s.back();
    return "";
  }
  double rpm() { return g.a->last.RPM; }
  // Call it with the engine off, since Enter also switches a running engine off. Its ASSERTs
  // return from this helper only: the failure is recorded, but the calling test continues.
  void startEngine() {
    tap(13);
    g.ticks(3 * 60);
    ASSERT_TRUE(g.a->running);
    ASSERT_GT(rpm(), 500) << "the engine did not start";
  }
};

}  // namespace

TEST_F(Stand, StartRevStopAndReadouts) {
  tap(0x52);  // R with the engine off
  EXPECT_EQ(said("Engine off."), "Engine off.");
  startEngine();
  g.ticks(3 * 60);
  double idle = rpm();
  EXPECT_GT(idle, 500);
  tap(0x52);
  std::string readout = said(" RPM, ");
  // regex_match must fit the whole line, and the 0 after \d+ demands RPM in tens: "850 RPM" passes
  // and "853 RPM" does not.
  EXPECT_TRUE(std::regex_match(readout, std::regex(R"(\d+0 RPM, \d+ inches of vacuum\.)"))) << readout;

  // The gas stays down across the ticks until the release below. With an idle of 800, two seconds
  // of it must pass 2,300 RPM, and three seconds after letting go the speed must be over 1,000
  // below the peak reading.
  g.key(32);  // hold Space
  g.ticks(2 * 60);
  double revved = rpm();
  EXPECT_GT(revved, idle + 1500) << "full gas revs it";
  g.key(32, false);
  g.ticks(3 * 60);
  EXPECT_LT(rpm(), revved - 1000) << "letting go brings the revs down";

  tap(0x54);  // T with the dyno off
  EXPECT_EQ(said("Torque and power"), "Torque and power are measured on the dyno. Press D first.");
  tap(0x44);  // D
  said("Dyno on. The engine is loaded like a car in gear.");
  g.key(32);
  g.ticks(60);
  // Torque is asked for while Space is still down, after a second of full gas. The pattern below
  // has no minus sign, so a reading taken while the engine is being dragged round could fail it.
  tap(0x54);
  g.key(32, false);
  std::string torque = said(" pound feet, ");
  EXPECT_TRUE(std::regex_match(torque, std::regex(R"(\d+ pound feet, \d+ horsepower, at \d+0 RPM\.)"))) << torque;
  tap(0x44);
  said("Dyno off. Free revving.");
  tap(0x50);  // P
  std::string load = said("percent of one processor core");
  // A loaded machine (a sanitizer build beside other tests) may lower the detail; the readout
  // then says so.
  EXPECT_TRUE(load.find("at 10 thousand simulation steps a second") != std::string::npos ||
              load.find("lowered from 10 thousand so the sound keeps up") != std::string::npos)
      << load;
  tap(0x42);  // B
  said("No blower or turbo on this engine.");
  tap(0x4B);  // K
  std::string health = said(" knock events, ");
  // The dead cylinder and hydraulic lock parts are optional, but the order is fixed. "0 knock
  // events, 2 misfires. No damage." followed by the Shift K sentence fits.
  EXPECT_TRUE(std::regex_match(
      health, std::regex(R"(\d+ knock events, \d+ misfires(, \d+ cylinders dead right now)?(, \d+ hydraulic locks)?\. (No damage|Damage \d+ percent)\. Shift K rebuilds the engine and clears the counters\.)")))
      << health;
  tap(13);
  said("Engine off.");
  EXPECT_FALSE(g.a->running);
  g.ticks(4 * 60);
  EXPECT_LT(rpm(), 60) << "the engine spins down after it is switched off";
}

TEST_F(Stand, TimingEnrichmentAndBoostKeys) {
  tap(0xBE);
  said("Timing plus 1 degrees.");
  // With the tap above this makes 26 degrees asked for, held at 20. The 20 taps down that follow
  // must then land exactly on 0; a count kept past the limit would still stand at 6.
  for (int i = 0; i < 25; i++) tap(0xBE);
  EXPECT_EQ(g.a->timing, 20);
  said("Timing plus 20 degrees.");
  for (int i = 0; i < 20; i++) tap(0xBC);
  EXPECT_EQ(g.a->timing, 0);
  said("Timing as built.");
  tap(0xBC);
  said("Timing minus 1 degrees.");
  // With Shift the same key changes fuel, five points a tap. Forty taps from 100 percent would
  // reach 300, so this also proves the ceiling of 250.
  for (int i = 0; i < 40; i++) tap(0xBE, 0, true);
  EXPECT_DOUBLE_EQ(g.a->enrich, 2.5);
  said("Fuel 250 percent.");
  tap(0xDD);
  said("Boost can only be set on a turbo engine. A blower's boost comes from its size and pulley.");
}

TEST_F(Stand, ListeningSpacesWrapAndAreSaved) {
  tap(0x41, 0, true);  // Shift A from the open strip goes to Dry
  said("Dry. The plain engine sound, centered, exactly as Pistara makes it.");
  tap(0x41);
  said("Open drag strip. Outdoors at the track");
  // The file is written in the background. Reading it before the saves finish could find the old
  // content or no file.
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(readFile(g.dataDir() / "ambience.txt"), "Open drag strip");
}

TEST_F(Stand, RpmHoldKeepsTheTargetOnTheDyno) {
  startEngine();
  tap(0x4D);  // M
  said("Hold the engine at what RPM? Type it and press Enter, Escape to cancel.");
  // While the prompt is open, digits and Enter go to the number entry. Enter here confirms the
  // number and does not switch the engine off.
  type("3000");
  tap(13);
  said("Holding 3000 RPM. Space adds load, M lets go.");
  // Three seconds to settle, then two seconds in which the worst single tick counts. An average
  // would hide a swing above and below the target.
  g.ticks(3 * 60);
  double worst = 0;
  for (int i = 0; i < 120; i++) {
    g.ticks(1);
    worst = std::max(worst, std::abs(rpm() - 3000));
  }
  EXPECT_LT(worst, 50) << "the hold stays within 50 RPM";
  tap(0x4D);
  said("RPM hold off.");
  EXPECT_FALSE(g.a->holding);
}

TEST_F(Stand, NumberEntryRules) {
  tap(0x4D);
  type("123456");
  // The sixth digit is dropped and the first five stay; the buffer does not shift along.
  EXPECT_EQ(g.a->entry->buf, "12345") << "five digits at most";
  for (int i = 0; i < 5; i++) tap(8);
  said("nothing");
  tap(8);  // nothing left: says nothing
  // Enter on an empty entry cancels. It must not count as 0, because 0 means "as built" in the
  // idle and rev limiter prompts.
  tap(13);
  said("No number typed. Cancelled.");
  EXPECT_FALSE(g.a->entry);
  tap(0x4D);
  type("9000");
  tap(13);
  // The upper figure is matched as any number, so the test does not depend on the limit of the car
  // that is loaded.
  EXPECT_TRUE(std::regex_match(said("Pick an RPM from 500 to"), std::regex(R"(Pick an RPM from 500 to \d+ RPM\.)")));
  tap(0x4D, 0, true);
  said("Idle speed: type the RPM and press Enter, 0 for as built, Escape to cancel.");
  // One below the lowest idle allowed; 20001 further down is one above the highest rev limiter.
  // Both test the exact edge of the range.
  type("399");
  tap(13);
  said("Pick an idle from 400 to 3,000 RPM, or 0 for as built.");
  tap(0x4D, 0, false, true);
  type("20001");
  tap(13);
  said("Pick a rev limiter from 2,000 to 20,000 RPM, or 0 for as built.");
  tap(0x4D);
  tap(27);
  said("Cancelled.");
}

TEST_F(Stand, TypedRevLimitIsStoredAndApplied) {
  tap(0x4D, 0, false, true);  // Ctrl M
  type("5200");
  tap(13);
  said("Rev limiter 5200 RPM.");
  said("Applied. Control S saves the car.");
  bool stored = false;
  for (const auto& [id, text] : g.a->spec->Overrides) stored = stored || text.find("5200") != std::string::npos;
  EXPECT_TRUE(stored) << "the rev limit is the car's override";
  // And the engine now stops revving at it.
  startEngine();
  g.key(32);
  g.ticks(4 * 60);
  // Four seconds of full gas may overshoot the limit by less than 250 RPM, so the reading must
  // stay under 5,450.
  EXPECT_LT(rpm(), 5200 + 250);
  g.key(32, false);
}

// Shift M's idle is applied at once; Control S writes the car with it, and the warnings end there.
TEST_F(Stand, ControlSSavesTheAppliedCar) {
  const std::string name = g.a->spec->Name;
  tap(0x4D, 0, true);
  type("800");
  tap(13);
  // Said as one line: a separate "Applying." would cut off the idle a moment after it began.
  EXPECT_EQ(said("Applied."), "Idle 800 RPM. Applied. Control S saves the car.");
  // Without this check, the flag being false after the save would prove nothing.
  ASSERT_TRUE(g.a->unsavedEdit);

  tap(0x53, 0, false, true);
  EXPECT_EQ(said("Saved "), "Saved " + name + ".");
  EXPECT_FALSE(g.a->unsavedEdit);
  const fs::path file = g.dataDir() / "cars" / (vuveru::SafeName(name) + ".json");
  auto back = vuveru::LoadCar(file);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ(*back, *g.a->spec) << "the file reads back as the car in memory";
  // Comparing the two cars would also pass if both had lost the idle, so the typed value is looked
  // for in the file by itself.
  bool idle = false;
  for (const auto& [id, text] : back->Overrides) idle = idle || text.find("800") != std::string::npos;
  EXPECT_TRUE(idle) << "the idle override is in the file";
  // The file writer puts "last car.txt" in place through a temporary file of its own.
  ASSERT_TRUE(app::waitForSaves(2s));
  for (const auto& e : fs::directory_iterator(g.dataDir() / "cars"))
    EXPECT_NE(e.path().extension(), ".tmp") << "no temporary file is left behind";
  EXPECT_EQ(readFile(g.dataDir() / "cars" / "last car.txt"), name);

  // Saved: the next car comes without a warning.
  tap(0x22);
  EXPECT_TRUE(std::regex_match(said("Loading."), std::regex(R"(Car \d+ of \d+, .+\. Loading\.)")));
}

TEST_F(Stand, ASaveThatFailsKeepsTheUnsavedWarning) {
  const std::string name = g.a->spec->Name;
  tap(0x4D, 0, true);
  type("900");
  tap(13);
  said("Idle 900 RPM. Applied.");
  // A cars folder the game cannot write in. Root writes through a read-only folder, so a folder
  // also stands where the temporary file would go.
  const fs::path cars = g.dataDir() / "cars";
  fs::create_directories(cars / (vuveru::SafeName(name) + ".json.tmp"));
  // The folder can still be listed and entered but not written, so the exists check further down
  // keeps working.
  fs::permissions(cars, fs::perms::owner_read | fs::perms::owner_exec);
  tap(0x53, 0, false, true);
  // Waits for the failure to be spoken before the permissions come back; restoring them first
  // could change what the save meets. They are restored before the checks, so the folder can be
  // removed afterwards.
  std::string failed = said("Could not save. ");
  fs::permissions(cars, fs::perms::owner_all);
  EXPECT_NE(failed.find(".json.tmp: "), std::string::npos) << failed;
  EXPECT_FALSE(fs::exists(cars / (vuveru::SafeName(name) + ".json")));
  EXPECT_TRUE(g.a->unsavedEdit) << "the edits are still unsaved";

  // Page Down still warns before the edits are lost, once.
  tap(0x22);
  EXPECT_EQ(said("has changes"), name + " has changes that aren't saved, and they'll be lost. Control S saves it; press again "
                               "to change cars anyway.");
  EXPECT_EQ(g.a->spec->Name, name);
}

TEST_F(Stand, PageDownLoadsTheNextCar) {
  std::string before = g.a->spec->Name;
  ASSERT_GE(g.a->carList().cars.size(), 1u);
  tap(0x22);
  std::string line = said("Loading.");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(Car \d+ of \d+, .+\. Loading\.)"))) << line;
  tap(0x21);
  EXPECT_EQ(g.a->spec->Name, before) << "Page Up goes back";
}

TEST_F(Stand, HelpTextAndEscapeToTheMenu) {
  tap(0x48);
  std::string help = said("You are at the engine stand.");
  // rfind with position 0 tests only the start of the text. The line carries the version, and the
  // count below means 19 lines of help, so a new version or help line must change these too.
  EXPECT_EQ(help.rfind("Vantory, version 0.25.2. You are at the engine stand.", 0), 0u);
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 18);
  startEngine();
  tap(27);
  said("Main menu. Race, 1 of 7.");
  EXPECT_TRUE(g.a->inMenu);
  EXPECT_FALSE(g.a->running) << "Escape turns the engine off";
}

TEST(GameFile, RoundTripsEverySetting) {
  app::gameFile g;
  g.tutorialDone = true;
  // The values go by position, so reordering the fields of stripSettings changes their meaning.
  // The first 2 is written as tree=off, the second as track=660, and 11 as Ronnie Jessup.
  g.strip = {2, 2, true, false, false, 3, 2, 11, 2, 1, 1, "Quarter Hill Raceway"};
  g.positions = {{"Main menu", "Quit"}, {"Main menu/Settings/Drag strip", "Lane, right"}, {"Main menu/Vuveru", " Dyno"}};
  std::string text = app::gameFileText(g);
  // Only the start is compared, up to the first menu line; the other positions are covered by the
  // round trip below.
  EXPECT_EQ(text.rfind("# Vantory game settings. Safe to delete: the game starts fresh.\r\ntutorial=done\r\ntree=off\r\n"
                       "track=660\r\nvenue=Quarter Hill Raceway\r\nstaging=self\r\nfinishtone=off\r\ntreevolume=very loud\r\n"
                       "burnout=off\r\nother=ghost\r\nracer=Ronnie Jessup\r\nskill=pro\r\nracetype=bracket\r\nlane=right\r\n"
                       "menu:Main menu=Quit\r\n",
                       0),
            0u)
      << text;
  app::gameFile back = app::parseGameFile(text);
  EXPECT_EQ(back.strip, g.strip);
  EXPECT_EQ(back.positions, g.positions) << "a label with a leading space keeps it";
  EXPECT_TRUE(back.tutorialDone);
  EXPECT_EQ(app::gameFileText(back), text);
}

TEST(GameFile, DefaultsAndDamagedLines) {
  app::gameFile none = app::parseGameFile("");
  EXPECT_EQ(none.strip, app::stripSettings{});
  EXPECT_FALSE(none.tutorialDone);
  EXPECT_EQ(none.strip.treeVol, 2);
  EXPECT_EQ(none.strip.skill, 1);
  EXPECT_EQ(none.strip.racer, -1);
  // A damaged or half-written file: the good lines count, the bad ones give defaults.
  app::gameFile g = app::parseGameFile(
      "tree=full\r\ntrack=9999\nstaging\nskill=champion\ntreevolume=deafening\nburnout=no\nracer=Ray Dunbar\r\n"
      "racer=Nobody\r\nlane=right\nother=compu");
  EXPECT_EQ(g.strip.tree, 1);
  EXPECT_EQ(g.strip.track, 0);
  // A missing skill line gives 1, as checked above, but an unknown word gives 0. Volume differs:
  // an unknown word leaves its default of 2.
  EXPECT_EQ(g.strip.skill, 0) << "an unknown skill is rookie";
  EXPECT_EQ(g.strip.treeVol, 2) << "an unknown volume keeps loud";
  EXPECT_TRUE(g.strip.burnout) << "only off turns it off";
  EXPECT_EQ(g.strip.racer, 2) << "an unknown racer keeps the earlier one";
  EXPECT_EQ(g.strip.lane, 1);
  EXPECT_EQ(g.strip.other, 0);
  // "closest" is a real value, not an unknown name, so it replaces the racer named before it.
  EXPECT_EQ(app::parseGameFile("tree=Pro\nracer=Ray Dunbar\nracer=closest").strip.racer, -1);
  EXPECT_EQ(app::parseGameFile("tree=Pro").strip.tree, 0);
  // Nothing is lost on the next save: the good values are written back.
  std::string again = app::gameFileText(g);
  EXPECT_NE(again.find("tree=full\r\n"), std::string::npos);
  EXPECT_NE(again.find("racer=Ray Dunbar\r\n"), std::string::npos);
  EXPECT_NE(again.find("lane=right\r\n"), std::string::npos);
}

TEST_F(Stand, MenuPositionsAreRememberedAcrossRuns) {
  std::unique_lock l(g.a->mu);
  g.a->inMenu = true;
  // menuKey is called directly with mu held, unlike tap, which goes through keyEvent without it.
  // The lock is let go before waiting for the save, so the wait cannot hold up a thread that needs
  // it.
  g.a->menuKey(press(35));  // End: Quit
  l.unlock();
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_NE(readFile(g.dataDir() / "game.txt").find("menu:Main menu=Quit\r\n"), std::string::npos);
  app::gameFile back = app::parseGameFile(readFile(g.dataDir() / "game.txt"));
  EXPECT_EQ(back.positions.at("Main menu"), "Quit");
}

TEST_F(Stand, TypedIdleSpeedTakesEffectAndIsTheCarsOverride) {
  startEngine();
  g.ticks(4 * 60);
  double before = rpm();
  tap(0x4D, 0, true);  // Shift M
  said("Idle speed: type the RPM and press Enter, 0 for as built, Escape to cancel.");
  type("1100");
  tap(13);
  said("Idle 1100 RPM.");
  said("Applied. Control S saves the car.");
  bool stored = false;
  for (const auto& [id, text] : g.a->spec->Overrides)
    stored = stored || (id.find("idle_screw_rpm") != std::string::npos && text.find("1100") != std::string::npos);
  EXPECT_TRUE(stored) << "the idle speed is the car's override";
  ASSERT_TRUE(g.a->running) << "the engine was running, so it is cranked again";
  // Eight seconds for the newly cranked engine to settle, then the mean of two seconds. Idle speed
  // wanders, so the average is judged, here between 1,040 and 1,160 RPM, and not each tick.
  g.ticks(8 * 60);
  double sum = 0;
  for (int i = 0; i < 120; i++) {
    g.ticks(1);
    sum += rpm();
  }
  EXPECT_NEAR(sum / 120, 1100, 60) << "it idles at the typed speed (it idled at " << before << " before)";

  tap(0x4D, 0, true);
  type("0");
  tap(13);
  said("Idle as built.");
  // Typing 0 removes the override altogether; it does not store an idle of zero.
  for (const auto& [id, text] : g.a->spec->Overrides) EXPECT_EQ(id.find("idle_screw_rpm"), std::string::npos) << id;
}

// Held at 3,500 RPM on the dyno with full gas, the measured torque answers the keys.
TEST_F(Stand, TimingAndEnrichmentChangeTheMeasuredTorque) {
  startEngine();
  tap(0x4D);
  type("3500");
  tap(13);
  said("Holding 3500 RPM.");
  g.key(32);
  // Gives the mean torque over one second, after a second and a half for the last key changes to
  // take effect. It relies on the hold and Space staying on, so that speed and gas are equal in
  // every measurement.
  auto torque = [&] {
    g.ticks(90);
    double sum = 0;
    for (int i = 0; i < 60; i++) {
      g.ticks(1);
      sum += g.a->last.DynoTorqueNm;
    }
    return sum / 60;
  };
  double asBuilt = torque();
  EXPECT_GT(asBuilt, 100) << "full gas on the dyno makes torque";
  for (int i = 0; i < 10; i++) tap(0xBC);
  said("Timing minus 10 degrees.");
  double retarded = torque();
  // A loss of over 3 percent is required: from 400 Nm as built, the result must be under 388.
  EXPECT_LT(retarded, asBuilt * 0.97) << "ten degrees less timing costs torque";
  // Timing goes back to as built before the fuel changes, so the lean result differs from the
  // first measurement in fuel alone.
  for (int i = 0; i < 10; i++) tap(0xBE);
  said("Timing as built.");
  for (int i = 0; i < 4; i++) tap(0xBC, 0, true);
  said("Fuel 80 percent.");
  double lean = torque();
  EXPECT_LT(lean, asBuilt * 0.97) << "a lean mixture costs torque";
  // Seven steps of five points, from 80 to 115 percent. The result is compared with the lean one
  // only, not with the engine as built.
  for (int i = 0; i < 7; i++) tap(0xBE, 0, true);
  said("Fuel 115 percent.");
  double rich = torque();
  EXPECT_GT(rich, lean) << "richening from lean gives the torque back";
  g.key(32, false);
}

TEST_F(Stand, DamagePastTheLimitBlowsTheEngineUntilItIsRebuilt) {
  startEngine();
  {
    std::lock_guard l(g.a->mu);
    // The damage is added through doCmd with mu held. The engine is not stopped here; the game has
    // to notice the damage itself during the ticks that follow.
    g.a->doCmd([](pista::Sim& s) { s.AddDamage(1.2); });
  }
  g.ticks(70);  // the once-a-second check sees the damage
  EXPECT_FALSE(g.a->running);
  ASSERT_TRUE(g.a->blown.count(g.a->spec->Name));
  g.ticks(60);  // the words come 900 ms later
  said("The engine blew up: the damage passed the limit. It won't run until it is rebuilt: Shift K.");
  tap(13);
  said("This engine is blown and won't turn over. Shift K rebuilds it.");
  EXPECT_FALSE(g.a->running);
  // K alone only reports the state, and the engine stays blown until Shift K. The start at the end
  // proves that the rebuild cleared it, since startEngine checks that the engine really runs.
  tap(0x4B);
  said("The engine is blown: Shift K rebuilds it.");
  tap(0x4B, 0, true);
  said("Engine rebuilt, counters cleared. Enter starts it.");
  startEngine();
}
