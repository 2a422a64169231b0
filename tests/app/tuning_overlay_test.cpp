// The tuning overlay and its table editor by keys on the headless game, against the recording
// stand-in library: what each key says, the tune files and "active.txt" after each step, and the
// commands the next tick sends for each change.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "ecu/tune_file.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkBack = 8, vkEnter = 13, vkEscape = 27, vkSpace = 32, vkPageUp = 33, vkPageDown = 34, vkEnd = 35,
                   vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkF1 = 112, vkMinus = 189,
                   vkPadMinus = 109, vkPeriod = 190, vkPad3 = 99, vkOpen = 219, vkClose = 221, vkU = 0x55,
                   vkG = 0x47;
constexpr int blower = 1, turbo = 2;
// Starts with a space because it is joined straight onto the position line when a table opens.
// Space in the editor repeats the position without this text.
constexpr const char* usage =
    " Arrows move, brackets change: with Shift the whole row, with Control the whole column, with both the whole "
    "table. Type a number and Enter to set it. Escape goes back.";

// An aggregate, so a test lists only what it needs: {vkClose} is the plain key, {vkClose, true}
// adds Shift and {vkClose, false, true} adds Control.
struct K {
  uint16_t vk;
  bool shift = false, ctrl = false;
};
using V = std::vector<std::string>;

// Builds the line a recorded call is compared with, as text. Default stream formatting keeps six
// significant digits, so a factor of 1.01 ends the line as "1.01" and a rounding error in the last
// bits of a double does not show.
std::string sent(const std::string& name, double v) {
  std::ostringstream os;
  os << name << ' ' << v;
  return os.str();
}

struct Overlay : ::testing::Test {
  Game g;
  vuveru::CarSpec car = vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar();

  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on a
    // game that did not start.
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(2);
  }
  // The features go in before the car, so the car is loaded with the kit under test. Loading also
  // takes up the tune marked active on disk, so a test that wants one running from the start must
  // mark it before calling this.
  void load(int features) {
    g.fake->features = features;
    g.loadCar(car);
  }
  fs::path tunes() { return g.dataDir() / "tunes"; }
  // What the keys made the game say, line by line.
  V press(const std::vector<K>& keys) {
    // The console keeps its earlier lines, so its length before the taps marks where this call's
    // own lines begin.
    size_t from = g.console().size();
    for (const K& k : keys) g.tap(k.vk, k.shift, k.ctrl);
    return g.consoleSince(from);
  }
  // For keys that must say exactly one line. Silence or a second line fails the test, and silence
  // returns an empty string so that back() is not called on an empty vector. Keys that say several
  // lines, or none, go through press().
  std::string said(K k) {
    V v = press({k});
    EXPECT_EQ(v.size(), 1u) << ::testing::PrintToString(v);
    return v.empty() ? "" : v.back();
  }
  // The tune folder once every save asked so far is written: each file's tune by file name.
  std::map<std::string, ecu::Tune> onDisk() {
    // Without the flush a read could come before a save still waiting in the writer, and the test
    // would see the state of the step before. A writer that needs more than five seconds fails the
    // test.
    EXPECT_TRUE(g.a->ecu.writer.flush(5s));
    std::map<std::string, ecu::Tune> out;
    for (const auto& p : ecu::List(tunes(), car.Name)) {
      auto t = ecu::Load(p);
      EXPECT_TRUE(t) << p;
      // A file that doesn't load is reported and left out of the map, so names() then lacks it
      // too.
      if (t) out[p.stem().string()] = *t;
    }
    return out;
  }
  // These are file names without the extension, not the Name inside each tune. The two can differ
  // when a test renames the running tune in memory.
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& [name, t] : onDisk()) out.insert(name);
    return out;
  }
  // Empty when the engine runs as built, with no tune chosen.
  std::string active() {
    EXPECT_TRUE(g.a->ecu.writer.flush(5s));
    return ecu::Active(tunes(), car.Name);
  }
  // Saved tunes, the first given the oldest.
  void saved(const std::vector<std::string>& oldestFirst) {
    // Times are set by hand, a day back and a minute apart, because files saved in quick
    // succession could carry equal times and leave the newest-first order to chance. Tunes the
    // game saves during the test are newer than all of these.
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& name : oldestFirst) {
      // The arguments are idle RPM, redline RPM, number of gears, turbo, blower and boost in psi.
      ecu::Tune t = ecu::Default(750, 7000, 2, true, false, 15);
      t.Name = name;
      auto p = ecu::Save(tunes(), car.Name, t);
      ASSERT_TRUE(p);
      fs::last_write_time(*p, when);
      when += std::chrono::minutes(1);
    }
  }
  // Reads the tune in the game's memory, under its lock, where active() reads the choice on disk.
  // Checking both shows that a choice reached the engine computer and will also outlast the
  // session.
  std::string runningName() {
    std::lock_guard l(g.a->mu);
    return g.a->ecu.tune ? g.a->ecu.tune->Name : "none";
  }
  // The overlay opened with U from the engine stand, its opening line said.
  std::string openWithU() { return said({vkU}); }
  // The engine computer's sends in the tick after the change.
  V sends() {
    // Calls made before the mark are left out, so the result holds only what these two ticks sent.
    g.mark();
    g.ticks(2);
    V out;
    for (const auto& c : g.calls())
      for (const char* name : {"pz_ext_set_timing_offset", "pz_ext_set_fuel_enrichment", "pz_ext_set_boost_target",
                               "pz_dt_set_launch_rpm"})
        if (c.rfind(std::string(name) + " ", 0) == 0) out.push_back(c);
    return out;
  }
};

}  // namespace

// With files aged Cruise, Street, Drag from oldest to newest, Right goes from none to Drag,
// Street, Cruise and back to none, and Left runs the same ring the other way.
TEST_F(Overlay, TheTuneRingRunsNewestToOldestAndBackToNone) {
  load(turbo);
  EXPECT_EQ(openWithU(), "Tuning, " + car.Name + ". Tune, none, the engine as built, 1 of 9.");
  EXPECT_EQ(said({vkRight}), "No saved tunes yet. New tune starts one.");
  EXPECT_EQ(said({vkLeft}), "No saved tunes yet. New tune starts one.");
  EXPECT_EQ(said({vkEscape}), "Tuning closed.") << "on the stand there is no menu to announce";
  EXPECT_FALSE(g.a->tun.open);

  // Saved while the game is already running and the car is loaded, so the overlay has to look at
  // the folder again to find them.
  saved({"Cruise", "Street", "Drag"});
  EXPECT_EQ(openWithU(), "Tuning, " + car.Name + ". Tune, none, the engine as built, 1 of 9.");
  struct Step {
    uint16_t vk;
    const char* said;
    const char* running;
    const char* active;
  } steps[] = {
      {vkRight, "Drag.", "Drag", "Drag"},     {vkRight, "Street.", "Street", "Street"},
      {vkRight, "Cruise.", "Cruise", "Cruise"}, {vkRight, "None, the engine as built.", "none", ""},
      {vkLeft, "Cruise.", "Cruise", "Cruise"}, {vkLeft, "Street.", "Street", "Street"},
      {vkLeft, "Drag.", "Drag", "Drag"},      {vkLeft, "None, the engine as built.", "none", ""},
      {vkLeft, "Cruise.", "Cruise", "Cruise"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.said);
    EXPECT_EQ(said({s.vk}), s.said);
    EXPECT_EQ(runningName(), s.running);
    EXPECT_EQ(active(), s.active);
    EXPECT_EQ(names(), (std::set<std::string>{"Cruise", "Drag", "Street"})) << "choosing writes no tune";
  }
  // The menu is not rebuilt after the Tune item changes, but its value is read afresh.
  EXPECT_EQ(said({vkSpace}), "Tuning, " + car.Name + ". Tune, Cruise, 1 of 9.");
}

// Numbers fill gaps: with "Tune 1" and "Tune 3" on disk the first new tune is 2 and the next is 4.
TEST_F(Overlay, NewAndCopiedTunesTakeTheFirstFreeNumber) {
  load(turbo);
  saved({"Tune 1", "Tune 3"});
  openWithU();
  EXPECT_EQ(said({vkDown}), "New tune, 2 of 9");
  EXPECT_EQ(said({vkEnter}), "Tune 2 started: it changes nothing until you do. The car runs it now.");
  EXPECT_EQ(said({vkSpace}), "Tuning, " + car.Name + ". New tune, 2 of 10.") << "the copy item joins, the cursor stays";
  auto files = onDisk();
  ASSERT_EQ(names(), (std::set<std::string>{"Tune 1", "Tune 2", "Tune 3"}));
  EXPECT_EQ(active(), "Tune 2");
  {
    std::lock_guard l(g.a->mu);
    ecu::Tune want = ecu::Default(750, 7000, int64_t(car.Drivetrain->Ratios().size()), true, false, 15);
    want.Name = "Tune 2";
    EXPECT_EQ(files["Tune 2"], want) << "every table zero, on the car's own axes";
    EXPECT_EQ(*g.a->ecu.tune, want);
  }
  // A second new tune at once counts the first one's file, still being written a moment ago.
  EXPECT_EQ(said({vkEnter}), "Tune 4 started: it changes nothing until you do. The car runs it now.");
  EXPECT_EQ(names(), (std::set<std::string>{"Tune 1", "Tune 2", "Tune 3", "Tune 4"}));
  EXPECT_EQ(active(), "Tune 4");

  // A copy takes its tune's name less the number at its end.
  fs::remove(ecu::Dir(tunes(), car.Name) / "Tune 1.json");
  // Each row depends on the files left by the one before. "Street 12" exists only in memory, so
  // its copy takes the free "Street 1"; that file then pushes the next copy to "Street 2". "123"
  // has nothing left once its number is gone and falls back to "Tune", where 1 was just deleted.
  // The last finds 1 to 4 taken and becomes "Tune 5".
  struct Copy {
    const char* running;
    const char* made;
  } copies[] = {{"Street 12", "Street 1"}, {"Street 1", "Street 2"}, {"123", "Tune 1"}, {"Tune 1", "Tune 5"}};
  for (const auto& c : copies) {
    SCOPED_TRACE(c.running);
    {
      std::lock_guard l(g.a->mu);
      g.a->ecu.tune->Name = c.running;
      // A value that differs from a new tune's, so finding it in the copy's file shows that the
      // settings were copied and not just the name.
      g.a->ecu.tune->LaunchTiming = 3;
    }
    // Lets the engine computer act on the tune edited in memory first; what sends() sees later can
    // then come only from the copy.
    g.ticks(2);
    EXPECT_EQ(said({vkDown}), "Copy this tune, 3 of 10");
    std::set<std::string> before = names();
    EXPECT_EQ(said({vkEnter}), std::string("Copied as ") + c.made + ". The car runs the copy now.");
    EXPECT_EQ(runningName(), c.made);
    EXPECT_EQ(active(), c.made);
    auto after = onDisk();
    before.insert(c.made);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(after[c.made].LaunchTiming, 3);
    EXPECT_EQ(sends(), V{}) << "the copy asks what its tune asked";
    // Puts the cursor back on "New tune", where the next round's Down expects it.
    EXPECT_EQ(said({vkUp}), "New tune, 2 of 10");
  }
}

TEST_F(Overlay, SteppedSettingsAreSpokenAndStoredAsTheTuneKeepsThem) {
  load(turbo);
  openWithU();
  press({{vkDown}, {vkEnter}});  // New tune
  const size_t gears = car.Drivetrain->Ratios().size();
  ASSERT_GE(gears, 2u);
  // Reads the file anew at each use, so every check shows that the step was saved at once, before
  // the menu is left.
  auto stored = [&] { return onDisk()["Tune 1"]; };

  EXPECT_EQ(press({{'L'}, {vkEnter}}), (V{"Launch control, 8 of 10", "Launch control. Two-step RPM, the car's own, 1 of 3."}));
  EXPECT_EQ(said({vkRight}), "100 RPM");
  EXPECT_EQ(stored().TwoStepRPM, 100);
  EXPECT_EQ(said({vkLeft}), "the car's own");
  EXPECT_EQ(said({vkLeft}), "the car's own") << "at a bound the value is spoken again";
  EXPECT_EQ(said({vkDown}), "Timing on the line, no change, 2 of 3");
  EXPECT_EQ(said({vkLeft}), "minus 1 degrees");
  EXPECT_EQ(stored().LaunchTiming, -1);
  EXPECT_EQ(said({vkDown}), "Boost on the line, off, 3 of 3");
  EXPECT_EQ(said({vkRight}), "1 psi");
  EXPECT_EQ(stored().LaunchBoost, 1);
  EXPECT_EQ(said({vkEscape}), "Tuning, " + car.Name + ". Launch control, 8 of 10.");

  EXPECT_EQ(press({{vkDown}, {vkEnter}}), (V{"Traction control, 9 of 10", "Traction control. Traction control, off, 1 of 5."}));
  struct Case {
    K key;
    const char* said;
    std::function<bool(const ecu::Tune&)> holds;
  } cases[] = {
      {{vkRight}, "Traction control on.", [](const ecu::Tune& t) { return t.TCOn; }},
      {{vkDown}, "Slip target, 10 percent, 2 of 5", [](const ecu::Tune& t) { return t.SlipTarget == 10; }},
      {{vkLeft}, "9 percent", [](const ecu::Tune& t) { return t.SlipTarget == 9; }},
      {{vkDown}, "Timing pulled, 0.5 degrees per percent, 3 of 5", [](const ecu::Tune& t) { return t.PullPerPct == 0.5; }},
      {{vkRight}, "0.6 degrees per percent", [](const ecu::Tune& t) { return t.PullPerPct == 0.6; }},
      {{vkDown}, "Most timing pulled, 10 degrees, 4 of 5", [](const ecu::Tune& t) { return t.MaxPull == 10; }},
      {{vkRight}, "11 degrees", [](const ecu::Tune& t) { return t.MaxPull == 11; }},
      {{vkDown}, "Throttle cut, 30 percent, 5 of 5", [](const ecu::Tune& t) { return t.Cut == 0.3; }},
      {{vkRight}, "35 percent", [](const ecu::Tune& t) { return t.Cut == 0.35; }},
      {{vkLeft}, "30 percent", [](const ecu::Tune& t) { return t.Cut == 0.3; }},
      {{vkDown}, "Traction control, on, 1 of 5", [](const ecu::Tune& t) { return t.TCOn; }},
      {{vkLeft}, "Traction control off.", [](const ecu::Tune& t) { return !t.TCOn; }},
  };
  // The rows are one walk through the menu. Down from the fifth item wraps to the first, which is
  // how the last rows reach the on/off switch again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(said(c.key), c.said);
    EXPECT_TRUE(c.holds(stored()));
  }
  // Timing pulled tops out at 3 and says so again.
  EXPECT_EQ(press({{vkDown}, {vkDown}}).back(), "Timing pulled, 0.6 degrees per percent, 3 of 5");
  V ups = press(std::vector<K>(30, {vkRight}));
  ASSERT_EQ(ups.size(), 30u);
  // From 0.6, 24 steps of 0.1 reach 3, so index 23 is the first press at the top and the six after
  // it repeat the value. The stored number is then compared with exactly 3, so the steps may not
  // add up a rounding error.
  EXPECT_EQ(ups[23], "3 degrees per percent");
  EXPECT_EQ(ups.back(), "3 degrees per percent");
  EXPECT_EQ(stored().PullPerPct, 3);
  EXPECT_EQ(said({vkF1}), "Degrees taken out for each percent of slip over the target.");
  press({{vkEscape}});

  // Up three times from "Traction control", the ninth item, lands on the sixth.
  EXPECT_EQ(press({{vkUp}, {vkUp}, {vkUp}, {vkEnter}}).back(), "Boost by gear. first gear, the car's own, 1 of " +
                                                                   std::to_string(gears) + ".");
  EXPECT_EQ(said({vkRight}), "1 psi");
  EXPECT_EQ(said({vkDown}), "second gear, the car's own, 2 of " + std::to_string(gears));
  EXPECT_EQ(stored().BoostByGear[0], 1);
  press({{vkEscape}});
  EXPECT_EQ(press({{vkDown}, {vkEnter}}).back(), "Boost by time. 0 seconds after the launch, no limit, 1 of 6.");
  // Three steps down from the first point reach the fourth, which is index 3 in the file, at 1.5
  // seconds.
  EXPECT_EQ(press({{vkDown}, {vkDown}, {vkDown}}).back(), "1.5 seconds after the launch, no limit, 4 of 6");
  EXPECT_EQ(said({vkRight}), "1 psi");
  EXPECT_EQ(said({vkLeft}), "no limit");
  EXPECT_EQ(said({vkRight}), "1 psi");
  EXPECT_EQ(stored().BoostByTime[3].Psi, 1);
  EXPECT_EQ(stored().BoostByTime[3].T, 1.5) << "a point's time is fixed";
}

TEST_F(Overlay, ABlowerCarAndACarWithoutATune) {
  load(blower);
  // From the garage menu: closing the overlay announces the menu again.
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = true;
  }
  // Only the last line is compared, because the ones before it belong to the garage menu.
  EXPECT_EQ(press({{'V'}, {vkEnter}, {'T'}}).back(), "Tuning, 6 of 8");
  EXPECT_EQ(said({vkEnter}), "Tuning, " + car.Name + ". Tune, none, the engine as built, 1 of 9.");

  struct Case {
    std::vector<K> keys;
    V said;
  } cases[] = {
      {{{'T'}, {vkEnter}}, {"Timing table, 3 of 9", "No tune yet. New tune starts one."}},
      {{{'F'}, {vkEnter}}, {"Fuel table, 4 of 9", "No tune yet. New tune starts one."}},
      {{{'B'}, {vkEnter}},
       {"Boost by gear, 5 of 9",
        "Boost by gear. This car has no turbo: a blower's boost follows the RPM, so there's nothing to set by gear., 1 "
        "of 1."}},
      {{{vkF1}}, {"This car has no turbo: a blower's boost follows the RPM, so there's nothing to set by gear."}},
      {{{vkRight}}, {"This car has no turbo: a blower's boost follows the RPM, so there's nothing to set by gear., 1 "
                     "of 1. Left and Right Arrow change settings only."}},
      {{{vkEscape}, {'B'}, {vkEnter}},
       {"Tuning, " + car.Name + ". Boost by gear, 5 of 9.", "Boost by time, 6 of 9",
        "Boost by time. This car has no turbo., 1 of 1."}},
      {{{vkEscape}, {'L'}, {vkEnter}},
       {"Tuning, " + car.Name + ". Boost by time, 6 of 9.", "Launch control, 7 of 9",
        "No tune yet. New tune starts one.", "Launch control. No tune yet. Escape, then New tune., 1 of 1."}},
      {{{vkEscape}, {vkDown}, {vkEnter}},
       {"Tuning, " + car.Name + ". Launch control, 7 of 9.", "Traction control, 8 of 9",
        "No tune yet. New tune starts one.", "Traction control. No tune yet. Escape, then New tune., 1 of 1."}},
      {{{vkEscape}, {'Q'}}, {"Tuning, " + car.Name + ". Traction control, 8 of 9.", "Nothing starts with Q."}},
  };
  // The rows run in order without a reset, so a row that starts with Escape first leaves the
  // submenu the row before it opened. The menu has 9 items here and not 10, because "Copy this
  // tune" joins only once a tune has been made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said.front());
    EXPECT_EQ(press(c.keys), c.said);
  }
  EXPECT_EQ(names(), std::set<std::string>{}) << "nothing is saved without a tune";

  // A blower car's launch control has no boost on the line.
  press({{vkHome}, {vkDown}, {vkEnter}});
  EXPECT_EQ(press({{'L'}, {vkEnter}}).back(), "Launch control. Two-step RPM, the car's own, 1 of 2.");
  EXPECT_EQ(press({{vkEnd}}), V{"Timing on the line, no change, 2 of 2"});

  // "Copy this tune" stays listed after the tune is set to none; chosen then, it changes nothing.
  press({{vkEscape}, {vkHome}});
  EXPECT_EQ(said({vkLeft}), "None, the engine as built.");
  EXPECT_EQ(active(), "");
  // Still holds the tune made above: choosing none clears the active choice but deletes no file.
  auto before = names();
  EXPECT_EQ(press({{vkDown}, {vkDown}, {vkEnter}}), (V{"New tune, 2 of 10", "Copy this tune, 3 of 10",
                                                      "No tune yet. New tune starts one."}));
  EXPECT_EQ(names(), before);
  EXPECT_EQ(runningName(), "none");

  // Backspace closes the overlay as Escape does when no number is being typed. The garage menu
  // speaks next because inMenu was set at the start.
  EXPECT_EQ(press({{vkBack}}), (V{"Tuning closed.", "Vuveru. Tuning, 6 of 8."}));
  EXPECT_FALSE(g.a->tun.open);
}

TEST_F(Overlay, TheTableEditorWalksAndChangesTheTableByKeys) {
  load(turbo);
  openWithU();
  press({{vkDown}, {vkEnter}});  // New tune
  EXPECT_EQ(said({'T'}), "Timing table, 4 of 10");
  EXPECT_EQ(said({vkEnter}),
            std::string("Timing table. 750 RPM, 12 psi vacuum: no change. Row 1 of 7, column 1 of 9.") + usage);
  // Indexed by boost row first, then RPM column: v[4][0] is 5 psi boost at 750 RPM.
  auto timing = [&] { return onDisk()["Tune 1"].Timing.V; };
  auto rowOf = [](double v) { return std::vector<double>(9, v); };

  // The rows build on each other. The top left cell goes 3.5, then 19.5, then 20, where a second
  // step up stays at the limit, then 19.5 as its column drops by 0.5. That same drop takes v[4][0]
  // from 0.5 to 0 but leaves v[4][1] at 0.5. A number typed but not entered is dropped when the
  // cursor moves, so v[0][1] stays 0. A null check means that only the speech is compared.
  struct Case {
    std::vector<K> keys;
    V said;
    std::function<bool(const std::vector<std::vector<double>>&)> holds;
  } cases[] = {
      {{{vkLeft}}, {"Edge. 750 RPM, 12 psi vacuum: no change"}, nullptr},
      {{{vkUp}}, {"Edge. 750 RPM, 12 psi vacuum: no change"}, nullptr},
      {{{'3'}, {vkPeriod}, {vkPad3}, {vkEnter}},
       {"3", ".", "3", "Set. 750 RPM, 12 psi vacuum: plus 3.5 degrees"},
       [](const auto& v) { return v[0][0] == 3.5; }},
      {{{vkDown}, {vkDown}, {vkDown}, {vkDown}},
       {"750 RPM, 8 psi vacuum: no change", "750 RPM, 4 psi vacuum: no change", "750 RPM, no boost: no change",
        "750 RPM, 5 psi boost: no change"},
       nullptr},
      {{{vkClose, true}},
       {"5 psi boost row, every RPM, up 0.5 degrees. plus 0.5 degrees"},
       [&](const auto& v) { return v[4] == rowOf(0.5) && v[3] == rowOf(0) && v[5] == rowOf(0); }},
      {{{'1'}, {vkMinus}, {vkBack}, {vkBack}}, {"1", "", "Cleared."}, nullptr},
      {{{vkPadMinus}, {'4'}, {vkBack}}, {"-", "4", "Cleared."}, nullptr},
      {{{vkEnd}}, {"6,750 RPM, 5 psi boost: plus 0.5 degrees"}, nullptr},
      {{{vkRight}}, {"Edge. 6,750 RPM, 5 psi boost: plus 0.5 degrees"}, nullptr},
      {{{vkPageDown}}, {"6,750 RPM, 15 psi boost: no change"}, nullptr},
      {{{vkHome}}, {"750 RPM, 15 psi boost: no change"}, nullptr},
      {{{vkPageUp}}, {"750 RPM, 12 psi vacuum: plus 3.5 degrees"}, nullptr},
      {{{'1'}, {'9'}, {vkPeriod}, {'5'}, {vkEnter}, {vkClose}, {vkClose}},
       {"1", "9", ".", "5", "Set. 750 RPM, 12 psi vacuum: plus 19.5 degrees", "plus 20 degrees", "plus 20 degrees"},
       [](const auto& v) { return v[0][0] == 20; }},
      {{{vkOpen, false, true}},
       {"750 RPM column, every boost, down 0.5 degrees. plus 19.5 degrees"},
       [](const auto& v) { return v[0][0] == 19.5 && v[1][0] == -0.5 && v[4][0] == 0 && v[4][1] == 0.5; }},
      {{{'2'}, {vkRight}, {vkEnter}},
       {"2", "1,500 RPM, 12 psi vacuum: no change", "Timing table. 1,500 RPM, 12 psi vacuum: no change. Row 1 of 7, "
                                                    "column 2 of 9."},
       [](const auto& v) { return v[0][1] == 0; }},
      {{{vkSpace}}, {"Timing table. 1,500 RPM, 12 psi vacuum: no change. Row 1 of 7, column 2 of 9."}, nullptr},
      {{{vkF1}},
       {"Arrows move: across is RPM, down is boost. Left and Right brackets change the cell; with Shift the whole "
        "row, with Control the whole column, with both the whole table. Type a number and Enter. Home and End go to "
        "the first and last RPM, Page Up and Page Down to the first and last boost. Space says where you are. Escape "
        "goes back."},
       nullptr},
      {{{'Q'}, {uint16_t(vkF1 + 1)}}, {}, nullptr},
      {{{vkEscape}}, {"Saved. Timing table, 4 of 10"}, [](const auto& v) { return v[0][0] == 19.5; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said.empty() ? "ignored keys" : c.said.front());
    EXPECT_EQ(press(c.keys), c.said);
    if (c.holds) {
      EXPECT_TRUE(c.holds(timing()));
    }
    EXPECT_EQ(active(), "Tune 1");
  }

  EXPECT_EQ(said({vkDown}), "Fuel table, 5 of 10");
  EXPECT_EQ(said({vkEnter}),
            std::string("Fuel table. 750 RPM, 12 psi vacuum: no change. Row 1 of 7, column 1 of 9.") + usage);
  // The typed 45 is held to the table's limit of 30 percent.
  EXPECT_EQ(press({{vkMinus}, {'4'}, {'5'}, {vkEnter}}), (V{"-", "4", "5", "Set. 750 RPM, 12 psi vacuum: minus 30 percent"}));
  EXPECT_EQ(said({vkOpen, true, true}), "Whole table down 1 percent. This cell minus 30 percent");
  auto fuel = onDisk()["Tune 1"].Fuel.V;
  // The whole table went down by 1, but the top left cell was already at the limit and stays at
  // minus 30. The sum r + c is 0 for that cell only.
  for (size_t r = 0; r < fuel.size(); r++)
    for (size_t c = 0; c < fuel[r].size(); c++) EXPECT_EQ(fuel[r][c], r + c == 0 ? -30 : -1) << r << " " << c;
  EXPECT_EQ(press({{vkPeriod}, {vkPeriod}, {vkEnter}}), (V{".", ".", "Not a number."}));
  EXPECT_EQ(said({vkEscape}), "Saved. Fuel table, 5 of 10");
  EXPECT_EQ(said({vkEscape}), "Tuning closed.");
}

TEST_F(Overlay, TheNextTickSendsWhatEachEditAsks) {
  load(turbo);
  // Gear 0 is first gear, so the first entry of "Boost by gear" is the one in force when a row
  // below sets it to 2 psi.
  g.fake->dt[dtGear] = 0;
  // Read from the car, because going back to no tune has to give the engine its own launch RPM
  // again.
  const double launchRPM = car.Drivetrain->LaunchRPM();
  openWithU();
  EXPECT_EQ(sends(), V{}) << "no tune, nothing";
  auto timing = [](double deg) { return sent("pz_ext_set_timing_offset", deg); };
  auto fuel = [](double f) { return sent("pz_ext_set_fuel_enrichment", f); };
  // The tune holds psi and the library takes kPa.
  auto boost = [](double psi) { return sent("pz_ext_set_boost_target", psi * pista::psiToKPa); };
  // The stand-in's engine is at 0 RPM and no boost: the first column of the no-boost row.
  struct Case {
    std::vector<K> keys;
    V sends;
  } cases[] = {
      {{{vkDown}, {vkEnter}}, {timing(0), fuel(1)}},
      {{{'T'}, {vkEnter}, {vkDown}, {vkDown}, {vkDown}, {'4'}, {vkEnter}}, {timing(4)}},
      {{{vkRight}, {vkClose}}, {}},
      {{{vkClose, true, true}}, {timing(4.5)}},
      {{{vkEscape}, {vkDown}, {vkEnter}, {vkClose, true, true}, {vkEscape}}, {fuel(1.01)}},
      {{{vkDown}, {vkEnter}, {vkRight}, {vkRight}}, {boost(2)}},
      {{{vkEscape}, {vkHome}, {vkLeft}}, {timing(0), fuel(1), boost(0), sent("pz_dt_set_launch_rpm", launchRPM)}},
      {{{vkRight}}, {timing(4.5), fuel(1.01), boost(2)}},
  };
  // Only a change in what the engine's present cell asks is sent. Setting that cell to 4 sends
  // timing 4; raising the cell to its right sends nothing; raising the whole table by 0.5 sends
  // 4.5. Fuel up 1 percent becomes the factor 1.01. Choosing none sends the neutral values and the
  // car's launch RPM, and choosing the tune again sends its three values back.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sends));
    press(c.keys);
    EXPECT_EQ(sends(), c.sends);
    EXPECT_EQ(sends(), V{}) << "steady: nothing more";
  }
}

TEST_F(Overlay, AtTheStripTheOpenOverlayKeepsTheHeldBrake) {
  load(turbo);
  g.noBurnout();
  g.tap(vkG);
  ASSERT_TRUE(g.a->drv.on);
  // Gives the strip time to bring the car to the line and take the brake before the test looks.
  g.ticks(10);
  auto holding = [&] {
    std::lock_guard l(g.a->mu);
    return g.a->drv.holdBrake;
  };
  ASSERT_TRUE(holding()) << "the car waits on the line with the brake held";
  openWithU();
  ASSERT_TRUE(g.a->tun.open);
  // Space revs the engine with the overlay open (and announces the menu); the car stays parked.
  g.key(vkSpace);
  // Space stays down for ten ticks, so the game has acted on the gas by the time the brake is
  // checked. The same press is made again after closing, which leaves the open overlay as the only
  // difference between the two results.
  g.ticks(10);
  g.key(vkSpace, false);
  EXPECT_TRUE(holding());
  EXPECT_EQ(said({vkEscape}), "Tuning closed.");
  // Closed, the same gas is the player's and lets the brake go.
  g.key(vkSpace);
  g.ticks(10);
  g.key(vkSpace, false);
  EXPECT_FALSE(holding());
}

TEST_F(Overlay, AHandEditedTableWithNoRPMEntriesOpensWithoutFault) {
  // Every boost row holds as many values as the empty RPM list, so the file loads.
  writeFile(ecu::Dir(tunes(), car.Name) / "Bare.json",
            R"({"name": "Bare", "timing": {"rpm": [], "boost_psi": [-12, 0], "values": [[], []]},)"
            R"( "fuel": {"rpm": [1000, 2000], "boost_psi": [0], "values": [[2, 4]]}})");
  // Must come before load(), which is what makes this tune the running one.
  ASSERT_TRUE(ecu::SetActive(tunes(), car.Name, "Bare"));
  load(turbo);
  ASSERT_EQ(runningName(), "Bare");
  openWithU();
  const std::string none = "No cells: this table's RPM or boost list is empty.";
  EXPECT_EQ(press({{'T'}, {vkEnter}}), (V{"Timing table, 4 of 10", "Timing table. " + none + usage}));
  // None of these keys may index a cell, since both value rows are empty. A digit is still echoed,
  // and Enter then gives the same answer as the other keys instead of setting anything.
  EXPECT_EQ(press({{vkRight}, {vkDown}, {vkEnd}, {vkPageDown}, {vkClose}, {vkClose, true}, {vkOpen, true, true},
                   {'5'}, {vkEnter}, {vkSpace}}),
            (V{none, none, none, none, none, none, none, "5", none, "Timing table. " + none}));
  EXPECT_EQ(said({vkEscape}), "Saved. Timing table, 4 of 10");
  // At 0 RPM and no boost the fuel table is read below its first column, 1,000 RPM, so that
  // column's 2 percent applies and gives 1.02.
  EXPECT_EQ(sends(), (V{sent("pz_ext_set_timing_offset", 0), sent("pz_ext_set_fuel_enrichment", 1.02)}))
      << "the empty table reads 0, the other one its edge";
  auto files = onDisk();
  EXPECT_TRUE(files["Bare"].Timing.RPM.empty()) << "saved as it was";
  // Opening and closing the editor saves the whole tune, so the fuel table nobody touched must
  // come back unchanged too.
  EXPECT_EQ(files["Bare"].Fuel.V, (std::vector<std::vector<double>>{{2, 4}}));
}
