// The car editor in the game, with the real simulation library: E opens it, its keys reach the
// editor, F5 applies a change the dyno then measures, Escape leaves, Control S saves.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/files.h"
#include "game_fixture.h"
#include "vuveru/car_file.h"

namespace {

// The letter codes equal their capital ASCII codes, so 0x45 is both E and its key. Keys such as
// minus share no number with the character they type and need a name here.
constexpr uint16_t vkBackspace = 8, vkTab = 9, vkEnter = 13, vkEscape = 27, vkSpace = 32, vkPageUp = 33, vkEnd = 35,
                   vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkDelete = 0x2E, vkB = 0x42,
                   vkD = 0x44, vkE = 0x45, vkF = 0x46, vkG = 0x47, vkH = 0x48, vkM = 0x4D, vkP = 0x50, vkS = 0x53,
                   vkZ = 0x5A, vkF1 = 0x70, vkF5 = 0x74, vkMinus = 0xBD;

// Each test gets a fresh game on a manual clock: simulated time moves only through g.ticks, so a
// key's effect can be checked before another tick runs.
struct Editing : ::testing::Test {
  Game g{"real"};
  std::string name;
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use g.a and name
    // without checking them.
    ASSERT_EQ(g.start(), std::nullopt);
    // The application exists only after start, so its lock can't be taken earlier. It is released
    // when SetUp returns, before the first key.
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
    name = g.a->spec->Name;
  }
  // The order differs from Game::tap: the character comes second here and last there, so typing
  // needs no shift or ctrl arguments.
  void tap(uint16_t vk, int32_t ch = 0, bool shift = false, bool ctrl = false) { g.tap(vk, shift, ctrl, ch); }
  void type(const std::string& text) {
    // Digits work as they are because '3' is 51 both as a character and as a key code. '-' is 45
    // as a character but 0xBD as a key, hence the exception. Letters in small type would send the
    // wrong key.
    for (char c : text) tap(c == '-' ? vkMinus : uint16_t(c), c);
  }
  // What the console last printed: the same lines the voice gets.
  std::string last() {
    auto c = g.console();
    return c.empty() ? "" : c.back();
  }
  // Through the editor's keys to the setting with the identifier, from where the editor opened.
  void goTo(const std::string& id) {
    // The loops mirror the cursor: one Down for each setting, one Tab for each category. This
    // holds only if the cursor starts on the first setting and Tab lands on the first one of the
    // next category.
    const auto& cats = g.a->ed->cats;
    for (size_t c = 0; c < cats.size(); c++) {
      for (size_t i = 0; i < cats[c].Settings.size(); i++) {
        // The check comes before the key, so the cursor rests on the match and the last console
        // line is its announcement, unless it was the very first setting.
        if (cats[c].Settings[i]->ID == id) return;
        tap(vkDown);
      }
      tap(vkTab);
    }
    FAIL() << "no setting " << id;
  }
  // The editor opens in guided mode; F goes on to the full editor, where most of these tests work.
  void open(bool full = true) {
    tap(vkE);
    // A failed assertion leaves only this helper, not the test that called it; the next line
    // relies on the editor being there.
    ASSERT_TRUE(g.a->ed) << last();
    if (full && g.a->ed->Guided()) tap(vkF);
  }
  // Full gas against an RPM hold of 3,000, the torque the dyno reads once it settles.
  double torqueAt3000() {
    tap(vkM);
    type("3000");
    tap(vkEnter);
    EXPECT_EQ(last(), "Holding 3000 RPM. Space adds load, M lets go.");
    // The key stays down through settling and measuring, since the gas has to be held: four
    // seconds of ticks first, then one second averaged to even out the swing between ticks.
    g.key(vkSpace);
    g.ticks(4 * 60);
    double sum = 0;
    for (int i = 0; i < 60; i++) {
      g.ticks(1);
      sum += g.a->last.DynoTorqueNm;
    }
    // Both the gas and the hold are let go. M works as a switch, so a hold left on would make the
    // next call's M release it instead of asking for a number.
    g.key(vkSpace, false);
    tap(vkM);
    return sum / 60;
  }
};

}  // namespace

TEST_F(Editing, EOpensTheFullEditorAndItsKeysSpeak) {
  open(false);
  const size_t n = g.a->ed->cats.size();
  // rfind with position 0 can match only at the start, giving 0 or npos, so it serves as a "starts
  // with" check wherever the rest of the line may vary.
  EXPECT_EQ(last().rfind(fmt::format("Car editor, {}. Up and Down pick a step, Left and Right change it, Enter lists "
                                     "the choices, F1 explains, S sums up, F opens the full editor. Guided mode. "
                                     "Engine size, Stock, step 1 of ",
                                     name),
                         0),
            0u)
      << last();
  tap(vkF);
  EXPECT_EQ(last(), fmt::format("Full editor. Build, category 1 of {}, 10 settings. Bore, 4.25 inches, 1 of 10.", n));
  struct row {
    uint16_t vk;
    bool shift, ctrl;
    std::string says;  // the start of what is said
  };
  // The rows share one editor and run in order, each starting where the one before left off: Down
  // moves to Stroke, Up returns to Bore, and the second B undoes the first. A new row has to leave
  // the state that the next one expects.
  const row rows[] = {
      {vkDown, false, false, "Stroke, 4 inches, 2 of 10"},
      {vkUp, false, false, "Bore, 4.25 inches, 1 of 10"},
      {vkTab, false, false, fmt::format("Fuel, category 2 of {}, ", n)},
      {vkTab, true, false, fmt::format("Build, category 1 of {}, 10 settings. Bore", n)},
      {vkF1, false, false, "Cylinder width, changed on every cylinder bank together."},
      {vkF, false, false, fmt::format("Build, category 1 of {}, 10 settings. Bore, 4.25 inches, 1 of 10.", n)},
      {vkP, false, true, "Engines are chosen outside the editor."},
      {vkG, true, false, "Guided mode. Engine size, Stock, step 1 of "},
      {vkF, false, false, fmt::format("Full editor. Build, category 1 of {}, 10 settings. Bore", n)},
      {vkDelete, false, false, "Nothing to reset here."},
      {vkB, false, false, "All settings shown. Bore, 4.25 inches, 1 of "},
      {vkB, false, false, "Basic settings only, "},
      {vkF5, false, false, "No changes to apply."},
      {vkS, false, false, name + ". Engine Test 454. 8 cylinders. 454 cubic inches"},
      {vkZ, false, true, "Nothing to undo."},
  };
  for (const row& r : rows) {
    size_t before = g.console().size();
    tap(r.vk, 0, r.shift, r.ctrl);
    // Counting first catches a key that says nothing, where last() would still show the previous
    // row's line.
    ASSERT_EQ(g.console().size(), before + 1) << "one line for " << r.says;
    EXPECT_EQ(last().rfind(r.says, 0), 0u) << last();
  }
  // Control H, Control G and Space say nothing and do not leave.
  size_t before = g.console().size();
  tap(vkH, 0, false, true);
  tap(vkG, 0, false, true);
  tap(vkSpace);
  EXPECT_EQ(g.console().size(), before);
  tap(vkH);
  std::string help = last();
  EXPECT_EQ(help.rfind("Car editor. Every setting of the engine and of the car can be changed here.", 0), 0u);
  // The help is a single console entry with line breaks inside it, so six breaks make seven lines.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 6) << "seven lines";
  EXPECT_TRUE(g.a->ed) << "still open";
}

TEST_F(Editing, ChangesByKeyAndByTypingAreCheckedAndUndone) {
  open();
  goTo("big_block_454:crank/flywheel_mass");
  EXPECT_EQ(last(), "Flywheel mass, 30 pounds, 2 of 4");
  tap(vkEnd);
  EXPECT_EQ(last(), "maximum, 200 pounds.");
  size_t undos = g.a->ed->undo.size();
  tap(vkRight);
  // Only the full stop separates this from the accepted change above, so these texts are compared
  // whole.
  EXPECT_EQ(last(), "maximum, 200 pounds") << "already at the top";
  EXPECT_EQ(g.a->ed->undo.size(), undos) << "a refused change is not undone";
  tap(vkEnter);
  EXPECT_EQ(last(), "Type a value from 1 to 200 pounds, then Enter");
  type("123");
  tap(vkEnter);
  EXPECT_EQ(last(), "123 pounds.");
  // Typing starts an entry by itself, without the Enter used before 123.
  type("-");
  tap(vkEnter);
  EXPECT_EQ(last(), "Not a number. Still 123 pounds");
  type("900");
  tap(vkEnter);
  EXPECT_EQ(last(), "Out of range, from 1 to 200 pounds. Still 123 pounds");
  type("45");
  tap(vkBackspace);
  EXPECT_EQ(last(), "4");
  tap(vkEscape);
  EXPECT_EQ(last(), "Cancelled. 123 pounds") << "Escape while typing cancels the number, not the editor";
  ASSERT_TRUE(g.a->ed);
  EXPECT_EQ(g.a->spec->Name, name) << "a catalog car has its own drivetrain, so it keeps its name";
  EXPECT_TRUE(g.a->dirty);
  // Two changes are on the undo list, 30 to 200 and 200 to 123. The refused and cancelled entries
  // added none, so one undo gives 200.
  tap(vkZ, 0, false, true);
  EXPECT_EQ(last(), "Undone. Flywheel mass, 200 pounds");
  // With Shift the arrow moves ten pounds instead of one, which leaves Page Up room to climb back.
  tap(vkLeft, 0, true);
  EXPECT_EQ(last(), "190 pounds.");
  tap(vkPageUp);
  EXPECT_EQ(last(), "maximum, 200 pounds.") << "Page Up is the big step up";
  tap(vkHome);
  EXPECT_EQ(last(), "minimum, 1 pound.");
  tap(vkDelete);
  EXPECT_EQ(last(), "Back to the engine's value, 30 pounds");
}

// A compression change heard and measured: F5 reloads the real engine with it, and the dyno
// reads another torque at the same revs.
TEST_F(Editing, AnAppliedCompressionChangeMovesTheDynoTorque) {
  tap(vkEnter);
  g.ticks(3 * 60);
  ASSERT_TRUE(g.a->running);
  double before = torqueAt3000();
  ASSERT_GT(before, 200) << "a 454 at full gas";

  open();
  goTo("build:ch");
  tap(vkRight, 0, true);  // a tenth of an inch higher: about 10.4 to 1 from 8.6
  EXPECT_EQ(last().rfind("1.745 inches.", 0), 0u) << last();
  // Kept only to compare addresses; it is not to be used once F5 has replaced the instance.
  pista::Sim* old = g.a->cur.load();
  tap(vkF5);
  EXPECT_NE(g.a->cur.load(), old) << "a new instance from the regenerated script";
  EXPECT_TRUE(g.saidContaining("Applied. Control S saves the car."));
  ASSERT_TRUE(g.a->ed) << "the editor goes on over the reloaded car";
  EXPECT_EQ(g.a->ed->current()->ID, "build:ch") << "where it was";
  EXPECT_FALSE(g.a->dirty);
  std::string engine = readFile(g.dataDir() / "work" / "engine.mr");
  EXPECT_NE(engine.find("1.745"), std::string::npos) << "the new piston height is in the script";
  tap(vkEscape);
  EXPECT_EQ(last(), "Leaving the editor. Nothing changed.") << "what F5 applied is already running";
  EXPECT_FALSE(g.a->ed);

  // No Enter is tapped this time: the reload has to restart the engine by itself.
  g.ticks(3 * 60);
  ASSERT_TRUE(g.a->running) << "the engine cranked again after the reload";
  double after = torqueAt3000();
  // The margin is relative: a first reading of 500 would need more than 515, so a small wobble
  // between runs doesn't pass as a gain.
  EXPECT_GT(after, before * 1.03) << "more compression, more torque: " << before << " then " << after << " N m";
}

TEST_F(Editing, EscapeAppliesWhatIsNotRunningYet) {
  open();
  goTo("big_block_454:crank/flywheel_mass");
  tap(vkRight);
  pista::Sim* old = g.a->cur.load();
  tap(vkEscape);
  EXPECT_FALSE(g.a->ed);
  // console() returns a new vector at each call, so one copy is kept for begin and end to belong
  // to the same one.
  auto console = g.console();
  EXPECT_NE(std::find(console.begin(), console.end(), "Leaving the editor."), console.end());
  EXPECT_NE(g.a->cur.load(), old) << "the car was reloaded";
  // The console has the leaving message as a line of its own, while the voice gets it joined with
  // the result of applying.
  EXPECT_TRUE(g.saidContaining("Leaving the editor. Applied. Control S saves the car."));
  // Applying puts the change in the running car but not in its file, so it still counts as
  // unsaved.
  EXPECT_TRUE(g.a->unsavedEdit);
}

TEST_F(Editing, ControlSSavesWhatTheEditorHoldsAndStaysOpen) {
  open();
  goTo("big_block_454:crank/flywheel_mass");
  tap(vkRight);
  tap(vkS, 0, false, true);
  EXPECT_EQ(last(), "Saved " + name + ".");
  EXPECT_TRUE(g.a->ed) << "the editor stays open";
  const fs::path file = g.dataDir() / "cars" / (vuveru::SafeName(name) + ".json");
  auto back = vuveru::LoadCar(file);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ(*back, *g.a->spec) << "the edit not yet applied is saved too";
  // Overrides hold text, not numbers: one step up from 30 is stored as "31".
  EXPECT_EQ(back->Overrides.at("big_block_454:crank/flywheel_mass"), "31");
  // Pending saves must finish first, or a temporary file still in use could be taken for a
  // leftover.
  ASSERT_TRUE(app::waitForSaves(2s));
  for (const auto& e : fs::directory_iterator(g.dataDir() / "cars"))
    EXPECT_NE(e.path().extension(), ".tmp") << "no temporary file is left behind";
}

// A held arrow repeats into the editor; a held letter does not.
TEST_F(Editing, HeldArrowsRepeatAndHeldLettersDoNot) {
  open();
  goTo("big_block_454:crank/flywheel_mass");
  // Taken after goTo, so the lines spoken on the way there don't count.
  size_t before = g.console().size();
  for (int i = 0; i < 3; i++) g.key(vkRight);  // the keyboard's repeat: downs without an up
  g.key(vkRight, false);
  EXPECT_EQ(last(), "33 pounds.");
  // Only the first down acts. With the three steps from 30 to 33 that makes four new lines, not
  // six.
  for (int i = 0; i < 3; i++) g.key(vkS);
  g.key(vkS, false);
  EXPECT_EQ(g.console().size(), before + 4) << "three steps and one summary";
}

TEST_F(Editing, ISumsUpTheCarWithoutChangingIt) {
  vuveru::CarSpec before = *g.a->spec;
  // 0x49 is I, tapped here with the editor closed.
  tap(0x49);
  EXPECT_EQ(last().rfind(name + ". Engine Test 454. 8 cylinders. 454 cubic inches, 7.4 liters, compression 8.6 to 1.", 0),
            0u)
      << last();
  EXPECT_EQ(*g.a->spec, before);
}
