// The car editor over a small-block script: its spoken lines, stepping and typing, limits, undo
// and the naming rule, resetting, the expert switch and the summary.
#include "vuveru/editor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_files.h"
#include "vuveru/fuels.h"
#include "vuveru/catalog.h"
#include "vuveru/drivetrain_call.h"

namespace vuveru {
namespace {

using testing::readBytes;

std::string fixture(const std::string& name) {
  return readBytes(std::filesystem::path(VANTORY_FIXTURES) / name);
}

// The editor is built over the same CarSpec the fixture holds, so tests read car directly to see
// what a key press stored. Text that a key returns is what the player would hear.
struct EditorTest : ::testing::Test {
  std::string source = fixture("small_block_350.mr");
  std::shared_ptr<CarSpec> car = std::make_shared<CarSpec>(NewCar("Pony 350", "orvel:sbc_350.mr"));
  std::unique_ptr<Editor> ed;

  void SetUp() override { open(); }
  // Builds the editor from whatever car and source hold now. A test that swaps in another car must
  // call this again, or ed goes on editing the old one.
  void open() {
    auto e = NewEditor(car, source);
    ASSERT_TRUE(e) << e.error().msg;
    ed = std::move(*e);
    // The engine has guided steps, so the editor opens guided; these tests are of the full editor.
    openedGuided = ed->Guided();
    if (openedGuided) ed->Key(edWhere);
  }
  bool openedGuided = false;
  // Moves the cursor onto the setting with the identifier, through the keys, from the first one.
  void goTo(const std::string& id) {
    // The cursor is put on the first setting of the first category by hand, because the loops
    // below count from there.
    ed->ci = ed->si = 0;
    // Pressing Down once for each setting wraps back to the category's first, and Tab then enters
    // the next category. Loop indexes and cursor therefore stay together, and the function returns
    // with the cursor on the match.
    for (size_t c = 0; c < ed->cats.size(); c++, ed->Key(edTab))
      for (size_t i = 0; i < ed->cats[c].Settings.size(); i++, ed->Key(edDown))
        if (ed->cats[c].Settings[i]->ID == id) return;
    // FAIL returns from goTo alone, so the calling test runs on with the cursor wrapped round to
    // the start.
    FAIL() << "no setting " << id;
  }
  std::string key(int64_t code) { return ed->Key(code).text; }
  // Sends the characters one at a time and commits with Enter. What typeChar answers is dropped,
  // and the result is what Enter says.
  std::string type(const std::string& text) {
    for (char c : text) ed->typeChar(c);
    return key(edEnter);
  }
};

TEST_F(EditorTest, SpeaksWhereThePlayerIsAndMovesWithWrapAround) {
  EXPECT_TRUE(openedGuided) << "an engine with guided steps opens in guided mode";
  ASSERT_FALSE(ed->Guided()) << "the Where key goes to the full editor";
  const size_t n = ed->cats.size();
  EXPECT_EQ(ed->Opening(), fmt::format("Build, category 1 of {}, 10 settings. Bore, 4 inches, 1 of 10.", n));
  EXPECT_EQ(key(edDown), "Stroke, 3.48 inches, 2 of 10");
  EXPECT_EQ(key(edUp), "Bore, 4 inches, 1 of 10");
  EXPECT_EQ(key(edUp), "Piston speed at redline, 58 feet per second, read only, 10 of 10") << "Up wraps to the last";
  EXPECT_EQ(key(edDown), "Bore, 4 inches, 1 of 10");
  EXPECT_EQ(key(edTab), fmt::format("Fuel, category 2 of {}, {} settings. Fuel type, As written in the engine file, 1 of {}",
                                    n, ed->cats[1].Settings.size(), ed->cats[1].Settings.size()));
  // rfind with position 0 can match only at the start of the string, so this is a starts-with test
  // that leaves the rest of the line open.
  EXPECT_EQ(key(edBackTab).rfind(fmt::format("Build, category 1 of {}", n), 0), 0u);
  EXPECT_EQ(key(edBackTab).rfind(fmt::format("Sound engine, category {} of {}", n, n), 0), 0u) << "Shift Tab wraps";
  EXPECT_EQ(key(edWhere), ed->Where());
  EXPECT_EQ(key(edEngine), "Engines are chosen outside the editor.");
  EXPECT_EQ(key(edGuided), fmt::format("Guided mode. Engine size, Stock, step 1 of {}.", ed->steps.size()));
  // In guided mode the Where key returns to the full editor, while a few lines above, already in
  // the full editor, it just spoke the position. The return is needed here so that the next press
  // of edGuided tries to enter guided mode again.
  EXPECT_EQ(key(edWhere).rfind("Full editor. ", 0), 0u);
  ed->steps.clear();  // as for an engine no step can change
  EXPECT_EQ(key(edGuided), "Guided mode is not available for this engine.");
  EXPECT_EQ(key(99), "") << "an unknown code does nothing";
}

TEST_F(EditorTest, StepsNumbersAndChoicesAndStopsAtTheLimits) {
  // An empty says leaves the spoken text unchecked, while changes is checked for each row.
  struct row {
    std::string id;
    int64_t code;
    std::string says;
    bool changes;
  };
  // Rows share one editor and run in order, each starting from the value the last one left. The
  // flywheel goes from 25 to 26, down ten to 16, to 200, stays there, then to 1 and stays.
  // Arriving at a limit ends the line with a full stop; pressing on at the limit does not.
  const row rows[] = {
      {"sbc_350:c0/flywheel_mass", edRight, "26 pounds.", true},
      {"sbc_350:c0/flywheel_mass", edBigLeft, "16 pounds.", true},
      {"sbc_350:c0/flywheel_mass", edEnd, "maximum, 200 pounds.", true},
      {"sbc_350:c0/flywheel_mass", edRight, "maximum, 200 pounds", false},
      {"sbc_350:c0/flywheel_mass", edHome, "minimum, 1 pound.", true},
      {"sbc_350:c0/flywheel_mass", edPageDown, "minimum, 1 pound", false},
      {"fuel:type", edLeft, "", true},  // from the first choice to the last
      {"fuel:type", edRight, "As written in the engine file, 1 of 8. Uses the fuel values written in the engine file.",
       true},
      {"fuel:type", edHome, "As written in the engine file", false},
      {"build:displacement", edRight, "Read only, 350 cubic inches, 5.73 liters", false},
      {"sbc_350:c0/throw", edRight, "Formula, stroke divided by 2. Press Enter to type a number instead.", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.id + " " + std::to_string(r.code));
    goTo(r.id);
    // Taken after goTo and before the key, so the comparison below sees the effect of that one key
    // press.
    size_t undos = ed->undo.size();
    keyResult k = ed->Key(r.code);
    if (!r.says.empty()) EXPECT_EQ(k.text, r.says);
    EXPECT_EQ(k.changedNow, r.changes);
    EXPECT_EQ(ed->undo.size(), undos + (r.changes ? 1 : 0)) << "a refused change pushes no undo entry";
  }
  EXPECT_EQ(car->Fuel, "") << "back to the file's own fuel";
  // Overrides are keyed by setting identifier and hold text. The Home row stored 1, and the Page
  // Down row after it was refused and left it alone.
  EXPECT_EQ(car->Overrides.at("sbc_350:c0/flywheel_mass"), "1");
}

TEST_F(EditorTest, AFuelTypeOwnsItsFuelValuesForStepping) {
  goTo("fuel:type");
  key(edRight);
  // The refusal checked below needs a named fuel to be chosen, so the test stops here if one step
  // right picks something else.
  ASSERT_EQ(car->Fuel, "pump87");
  // How this engine burns its fuel stays the player's; what the fuel itself is, the fuel's.
  goTo("sbc_350:engine/fuel/fuel/burning_efficiency_randomness");
  EXPECT_TRUE(ed->Key(edRight).changedNow);
  goTo("sbc_350:engine/fuel/fuel/+octane");
  keyResult k = ed->Key(edRight);
  EXPECT_EQ(k.text, "Set by the fuel type. Choose As written in the engine file under Fuel type to change it by hand.");
  EXPECT_FALSE(k.changedNow);
  EXPECT_TRUE(ed->Key(edEnd).changedNow) << "only stepping is refused";
}

TEST_F(EditorTest, TypedNumbersCommitCancelAndAreChecked) {
  goTo("sbc_350:c0/flywheel_mass");
  // Enter with nothing typed yet starts no commit; it prompts with the range and the unit.
  EXPECT_EQ(key(edEnter), "Type a value from 1 to 200 pounds, then Enter");
  EXPECT_EQ(type("123"), "123 pounds.");
  EXPECT_EQ(car->Overrides.at("sbc_350:c0/flywheel_mass"), "123");

  // A refused entry keeps the old value and leaves no characters behind. Otherwise the 25 typed
  // two lines down would be read together with this minus sign and the 500.
  EXPECT_EQ(type("-"), "Not a number. Still 123 pounds");
  EXPECT_EQ(type("500"), "Out of range, from 1 to 200 pounds. Still 123 pounds");
  EXPECT_EQ(type("25"), "25 pounds.") << "the file's own value";
  EXPECT_EQ(car->Overrides.count("sbc_350:c0/flywheel_mass"), 0u) << "leaves no override behind";

  // Backspace reads what is left; Escape cancels; a 21st character is dropped.
  for (char c : std::string("-12")) ed->typeChar(c);
  EXPECT_EQ(key(edBackspace), "minus 1");
  // The second Backspace leaves a lone minus sign, and the third empties the buffer. An empty
  // buffer does not end the typing, since Escape below still has an entry to cancel.
  key(edBackspace);
  EXPECT_EQ(key(edBackspace), "Blank");
  // During typing, Escape drops the entry and stays in the editor. Outside typing the same key
  // asks to leave, as the undo test further down checks.
  EXPECT_EQ(key(edEscape), "Cancelled. 25 pounds");
  for (int i = 0; i < 25; i++) ed->typeChar('1');
  EXPECT_EQ(ed->buf.size(), 20u);
  EXPECT_EQ(key(edDown).rfind("Crank mass", 0), 0u) << "another key ends the typing and moves";
  EXPECT_FALSE(ed->typing);

  // A choice or a read-only value takes no typing.
  goTo("build:displacement");
  // The refused character must not start an entry, or the Enter that follows would try to commit
  // it instead of speaking the setting.
  EXPECT_EQ(ed->typeChar('5'), "Read only.");
  EXPECT_EQ(key(edEnter), "Read only, 350 cubic inches, 5.73 liters");
  goTo("fuel:type");
  EXPECT_EQ(key(edEnter), "As written in the engine file. Use left and right arrows to choose.");
}

TEST(TypedNumber, OnlyFiniteDecimalNumbers) {
  struct row {
    std::string text;
    std::optional<double> value;
  };
  // Digits on one side of the point are enough, so "1." and ".5" pass. The C library's strtod
  // would accept "nan", "inf" and "1e5" and would read "1-2" as 1, so a bare conversion is not
  // enough to give these results.
  const row rows[] = {{"123", 123},       {"-0.5", -0.5},       {"1.", 1},         {".5", 0.5},
                      {"", std::nullopt}, {"-", std::nullopt},  {".", std::nullopt}, {"1-2", std::nullopt},
                      {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt}, {"1e5", std::nullopt}};
  for (const row& r : rows) EXPECT_EQ(typedNumber(r.text), r.value) << r.text;
}

TEST_F(EditorTest, TypingIntoAFormulaReplacesItWithANumberInItsUnit) {
  goTo("sbc_350:c0/throw");
  EXPECT_EQ(type("1.8"), "1.8 inches");
  // The override takes the place of the whole formula, so it has to carry the unit itself. The
  // flywheel mass, a plain number in the script, is stored without one.
  EXPECT_EQ(car->Overrides.at("sbc_350:c0/throw"), "1.8 * units.inch");
  // Reset erases the override and the formula applies again: a stroke of 3.48 inches divided by 2
  // is 1.74. With no override left, a second reset finds nothing to do.
  EXPECT_EQ(key(edReset), "Back to the engine's value, 1.74 inches, formula stroke divided by 2");
  EXPECT_EQ(car->Overrides.count("sbc_350:c0/throw"), 0u);
  EXPECT_EQ(key(edReset), "Nothing to reset here.");
  goTo("build:bore");
  key(edRight);
  EXPECT_EQ(key(edReset), "Nothing to reset here.") << "a build value lives outside the script's overrides";
}

// A literal written with more decimals than the editor shows is the file's value only when equal.
TEST(EditorValues, AValueThatOnlyRoundsToTheFilesIsStillAChange) {
  std::string source = fixture("small_block_350.mr");
  const std::string from = "burning_efficiency_randomness: 0.25,";
  // Without this check a changed fixture would make find return npos, and replace would throw
  // out_of_range instead of giving a clear failure.
  ASSERT_NE(source.find(from), std::string::npos);
  source.replace(source.find(from), from.size(), "burning_efficiency_randomness: 0.2549,");
  auto car = std::make_shared<CarSpec>(NewCar("Pony", "orvel:sbc_350.mr"));
  auto ed = NewEditor(car, source);
  ASSERT_TRUE(ed);
  // Borrowed from the editor's list, so it is valid only while ed lives and the list is not
  // rebuilt.
  const Setting* s = nullptr;
  for (const auto& x : (*ed)->all)
    if (x->ID.ends_with("/burning_efficiency_randomness")) s = x.get();
  ASSERT_NE(s, nullptr);
  // The comparison with the file has to use the numbers themselves. Comparing rounded text would
  // make 0.2549 and 0.25 look equal, and the change would be lost.
  s->SetValue(*car, 0.25);
  EXPECT_EQ(car->Overrides.at(s->ID), "0.25") << "0.2549 set to 0.25 must reach the engine";
  // Skipping the write is not enough here: the 0.25 stored by the call before has to be erased as
  // well.
  s->SetValue(*car, 0.2549);
  EXPECT_EQ(car->Overrides.count(s->ID), 0u) << "the file's own value stores nothing";
}

TEST_F(EditorTest, UndoHoldsTwoHundredChangesAndTheCustomNameComesOnce) {
  goTo("sbc_350:c0/mass");
  ASSERT_TRUE(ed->clean);
  // Right and left alternate, so the mass moves between two neighboring values and never meets a
  // limit that would refuse a change. One change more than the list holds pushes out the oldest
  // entry.
  for (int i = 0; i < 201; i++) {
    key(i % 2 ? edLeft : edRight);
    EXPECT_EQ(car->Name, "Pony 350 custom") << "after change " << i + 1;
  }
  // These undo changes 201 down to 2. The first change, which also brought the new name, can no
  // longer be undone, so the mass stays one step up and the name keeps its ending.
  for (int i = 0; i < 200; i++) {
    keyResult k = ed->Key(edUndo);
    ASSERT_TRUE(k.changedNow);
    ASSERT_EQ(k.text.rfind("Undone. Crank mass, ", 0), 0u) << k.text;
  }
  EXPECT_EQ(key(edUndo), "Nothing to undo.");
  EXPECT_EQ(car->Name, "Pony 350 custom") << "the first change's undo fell out of the list";

  // A fresh editor over a clean car: undoing everything gives back the name, a new change does
  // not add the ending again.
  car = std::make_shared<CarSpec>(NewCar("Pony 350", "orvel:sbc_350.mr"));
  open();
  goTo("sbc_350:c0/mass");
  key(edRight);
  key(edRight);
  EXPECT_EQ(car->Name, "Pony 350 custom");
  key(edUndo);
  key(edUndo);
  EXPECT_EQ(car->Name, "Pony 350");
  EXPECT_TRUE(car->Overrides.empty());
  key(edRight);
  EXPECT_EQ(car->Name, "Pony 350") << "the naming rule runs once an editor";

  // A name that already ends so gets no second ending.
  car = std::make_shared<CarSpec>(NewCar("Pony custom", "orvel:sbc_350.mr"));
  open();
  goTo("sbc_350:c0/mass");
  key(edRight);
  EXPECT_EQ(car->Name, "Pony custom");
}

TEST_F(EditorTest, UndoComesBackToWhereTheChangeWas) {
  goTo("sbc_350:c0/mass");
  key(edRight);
  // Moves the cursor away without a key, so undo itself has to bring it back to the changed
  // setting.
  ed->ci = ed->si = 0;
  EXPECT_EQ(key(edUndo), "Undone. Crank mass, 55 pounds");
  EXPECT_EQ(ed->current()->ID, "sbc_350:c0/mass");
  keyResult leave = ed->Key(edEscape);
  EXPECT_TRUE(leave.leave);
  // The mass is back at its starting 55 pounds, yet changedSince is true: it tells that something
  // happened, not that the car differs from how it began.
  EXPECT_TRUE(leave.changedSince) << "an undo is a change too";
  EXPECT_TRUE(ed->Key(edSave).save);
}

TEST_F(EditorTest, ExpertSettingsComeAndGoWithB) {
  goTo("sbc_350:c0/flywheel_mass");
  // Counted while the expert settings are still hidden, to compare after the switch has gone both
  // ways.
  const size_t basic = ed->all.size();
  std::string shown = key(edBasic);
  EXPECT_EQ(shown.rfind("All settings shown. Flywheel mass, 25 pounds, ", 0), 0u) << shown;
  // Showing more settings can shift the indexes, so the cursor has to be found again by identifier
  // rather than kept as a pair of numbers.
  EXPECT_EQ(ed->current()->ID, "sbc_350:c0/flywheel_mass") << "the cursor stays on its setting";
  std::string hidden = key(edBasic);
  // The key's answer was saved first, so hiddenCount and settingLine are read here after the
  // settings are hidden again.
  EXPECT_EQ(hidden, fmt::format("Basic settings only, {} expert settings hidden. {}", ed->hiddenCount, ed->settingLine()));
  // The text above would also match with a count of 0, so this proves that something was really
  // hidden.
  EXPECT_GT(ed->hiddenCount, 0);
  EXPECT_EQ(ed->all.size(), basic);
}

TEST_F(EditorTest, HelpAddsTheRangeTheFormulaAndTheChoice) {
  goTo("sbc_350:c0/flywheel_mass");
  EXPECT_NE(key(edHelp).find(" Range from 1 to 200 pounds."), std::string::npos);
  goTo("sbc_350:c0/throw");
  EXPECT_NE(key(edHelp).find(" This value is a formula: stroke divided by 2. Press Enter to type a number instead."),
            std::string::npos);
}

TEST(EditorMaking, FillsAnEmptyRuntimeAndRefusesWhatItCannotRead) {
  auto car = std::make_shared<CarSpec>(NewCar("Pony", "orvel:sbc_350.mr"));
  car->Runtime = RuntimeSpec{};
  car->Runtime.Volume = 0;
  // The editor returned here is a temporary and is gone after this line. The defaults checked next
  // survive because they were written to the shared car.
  ASSERT_TRUE(NewEditor(car, fixture("small_block_350.mr")));
  EXPECT_EQ(car->Runtime, DefaultRuntime()) << "the car record itself gets the six defaults";

  // A script that does not parse comes back as an error value whose message opens with the line,
  // so a caller can show it as it is.
  auto bad = NewEditor(car, "node broken {");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg.rfind("line ", 0), 0u) << bad.error().msg;
}

TEST_F(EditorTest, SummariesCountTheChanges) {
  EXPECT_EQ(ed->Summary(),
            "Pony 350. Engine Small block 350. 8 cylinders. 350 cubic inches, 5.7 liters, compression 7.1 to 1. "
            "Redline 6000 RPM. Exhaust sound built from the pipes, From the recording it replaces. No changes from the "
            "engine file.");
  car->Drivetrain = DefaultDrivetrain();
  std::string with = ed->Summary();
  // A drivetrain adds its own sentence before the closing one but does not count as a change from
  // the engine file.
  EXPECT_TRUE(with.ends_with(" " + DrivetrainSummary(&*car->Drivetrain) + " No changes from the engine file.")) << with;
  car->Drivetrain.reset();
  // A PipeChoice that is merely present counts as one change, even with its default contents.
  car->Pipes = std::make_shared<PipeChoice>();
  EXPECT_TRUE(ed->Summary().ends_with(" 1 change from the engine file."));
  // Entries are counted without looking for a matching setting, so the made-up "x" counts too.
  // Pipes, one override and the fuel make 3.
  car->Overrides["x"] = "1";
  car->Fuel = "e85";
  EXPECT_TRUE(ed->Summary().ends_with(" 3 changes from the engine file."));
}

TEST_F(EditorTest, FindValueLooksThroughEverySetting) {
  // Takes part of an identifier, so the caller need not know the script's prefix, and gives the
  // value in the unit the editor speaks. A miss gives 0 with false, so the flag has to be read
  // before the number.
  EXPECT_EQ(ed->FindValue("/flywheel_mass"), std::make_pair(25.0, true));
  EXPECT_EQ(ed->FindValue("/wastegate_spring"), std::make_pair(0.0, false));
}

}  // namespace
}  // namespace vuveru
