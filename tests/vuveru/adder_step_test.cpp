// The Power adder, Boost, Nitrous, Ignition timing and Volume steps: the options offered with and
// without the engine file's own parts, the car fields each option writes, the boost headline and
// the timing shifted four degrees either way without ever crossing zero.
#include "vuveru/adder_step.h"

#include <gtest/gtest.h>

#include <cmath>

#include "guided_fixture.h"
#include "vuveru/editor.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/setting.h"
#include "vuveru/shortcuts.h"

namespace vuveru {
namespace {

using namespace testing;

// The small block with a method call of the engine's own part added after its ignition.
std::string withOwn(const std::string& call) {
  // The call goes on a line of its own just before the add_ignition_module call, and the searched
  // text is written back after it, so the engine keeps its ignition and the script still parses.
  return replaced(fixture("small_block_350.mr"), "    engine.add_ignition_module(",
                  "    engine." + call + "\n    engine.add_ignition_module(");
}

// The expected list is the row's leading options followed by the shared adders, compared whole, so
// a change of order fails as well as a missing name. Option 0 has to be the stock choice in each
// row, whichever label it carries.
TEST(PowerAdder, OffersTheFilesOwnAdderFirstWhenThereIsOne) {
  const std::vector<std::string> adders = {"Roots blower, 6 71", "Roots blower, 8 71", "Roots blower, 10 71",
                                           "Roots blower, 14 71", "Screw blower",      "Centrifugal blower",
                                           "Single turbo",        "Twin turbos"};
  struct row {
    const char* what;
    std::string source;
    // The options ahead of the shared adders. Two entries mean the engine file brings an adder of
    // its own, and the last check of the loop relies on that length.
    std::vector<std::string> first;
  };
  const row rows[] = {
      {"no adder", fixture("small_block_350.mr"), {"None"}},
      {"own turbo", withOwn("add_turbocharger(turbocharger())"), {"As the engine came", "None"}},
      {"own blower", withOwn("add_supercharger(supercharger())"), {"As the engine came", "None"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const ScriptRef sc = parse(r.source);
    ASSERT_TRUE(sc);
    auto st = powerStep(*sc);
    ASSERT_TRUE(st);
    std::vector<std::string> want = r.first;
    want.insert(want.end(), adders.begin(), adders.end());
    EXPECT_EQ(names(*st), want);
    EXPECT_EQ(st->StockIdx, 0);
    EXPECT_TRUE(st->Stock(0));
    CarSpec car = NewCar("Test car", "orvel:test.mr");
    // Starting from a turbo shows that the first option really clears the field; on a new car an
    // option that did nothing could pass.
    car.Induction = "turbo";
    st->Options[0].apply(car);
    EXPECT_EQ(car.Induction, "") << "the first option leaves the file as it is";
    option(*st, "None").apply(car);
    // An empty Induction means "use what the file has", so an own adder only goes away with the
    // explicit text "none". Without one there is nothing to take off, and None is the same option
    // as index 0 and writes the empty text.
    EXPECT_EQ(car.Induction, r.first.size() == 2 ? "none" : "") << "None takes the file's own adder off";
  }
}

// An adder option owns the kind and the size but not the level, which belongs to the Boost step.
TEST(PowerAdder, EachAdderWritesItsKindAndSizeAndKeepsTheBoostLevel) {
  const ScriptRef sc = parse(fixture("small_block_350.mr"));
  ASSERT_TRUE(sc);
  auto st = powerStep(*sc);
  ASSERT_TRUE(st);
  struct row {
    const char *name, *kind, *size;
  };
  const row rows[] = {
      {"Roots blower, 6 71", "roots", "6-71"},   {"Roots blower, 8 71", "roots", "8-71"},
      {"Roots blower, 10 71", "roots", "10-71"}, {"Roots blower, 14 71", "roots", "14-71"},
      {"Screw blower", "twin_screw", "4.5L"},    {"Centrifugal blower", "centrifugal", "medium"},
      {"Single turbo", "turbo", ""},             {"Twin turbos", "twin_turbo", ""},
  };
  for (const row& r : rows) {
    CarSpec car = NewCar("Test car", "orvel:test.mr");
    // The stale blower size matters for the turbo rows: they expect an empty size, so choosing a
    // turbo has to clear "8-71" and not leave it behind.
    car.InductionSize = "8-71";
    car.InductionLevel = "high";
    option(*st, r.name).apply(car);
    EXPECT_EQ(car.Induction, r.kind) << r.name;
    EXPECT_EQ(car.InductionSize, r.size) << r.name;
    EXPECT_EQ(car.InductionLevel, "high") << r.name;
  }
}

// The choices run in sequence on one guided car, so each text depends on what was chosen before.
// The warning about a missing power adder appears for High at first and is gone from the Mild and
// Normal texts once a turbo is fitted.
TEST(Boost, SaysItWaitsForAPowerAdderAndNamesTheLevel) {
  Guided g(fixture("small_block_350.mr"));
  ASSERT_TRUE(g.ed);
  EXPECT_EQ(g.ed->optionName(*g.step("Boost")), "Normal");
  EXPECT_EQ(g.choose("Boost", "High"),
            "High. More overdrive or boost: much more power; use race fuel or less timing. No power adder is fitted "
            "yet, so this changes nothing until you choose one.");
  EXPECT_EQ(g.car->InductionLevel, "high");
  g.choose("Power adder", "Single turbo");
  EXPECT_EQ(g.car->InductionLevel, "high") << "the boost level chosen before stays";
  EXPECT_EQ(g.choose("Boost", "Mild"), "Mild. Less overdrive or boost: gentler and safer on pump gas.");
  EXPECT_EQ(g.choose("Boost", "Normal"), "Normal. The usual setting for this blower or turbo.");
  // Normal is stored as an empty level, not as a word, so it also wipes the "mild" choice made
  // just before.
  EXPECT_EQ(g.car->InductionLevel, "");
}

TEST(Nitrous, KitsAreNamedByTypeAndShotAndTheFilesOwnKitComesFirst) {
  const std::vector<std::string> kits = {"Dry 100 shot", "Dry 150 shot", "Wet 100 shot",
                                         "Wet 150 shot", "Wet 250 shot", "Wet 500 shot"};
  const ScriptRef plain = parse(fixture("small_block_350.mr"));
  const ScriptRef own = parse(withOwn("add_nitrous(nitrous())"));
  ASSERT_TRUE(plain && own);
  std::vector<std::string> want = {"None"};
  want.insert(want.end(), kits.begin(), kits.end());
  EXPECT_EQ(names(*nitrousStep(*plain)), want);
  want = {"As the engine came", "None"};
  want.insert(want.end(), kits.begin(), kits.end());
  auto st = nitrousStep(*own);
  EXPECT_EQ(names(*st), want);
  CarSpec car = NewCar("Test car", "orvel:test.mr");
  // The three options are applied in turn to the same car, so each has to undo the one before:
  // None takes the shot from 250 back to 0 as well as changing the kit.
  option(*st, "Wet 250 shot").apply(car);
  EXPECT_EQ(car.NitrousKit, "wet");
  EXPECT_EQ(car.NitrousShot, 250);
  option(*st, "None").apply(car);
  EXPECT_EQ(car.NitrousKit, "none");
  EXPECT_EQ(car.NitrousShot, 0);
  // Empty text brings back the file's own kit, which is different from "none", the value that
  // removes it.
  option(*st, "As the engine came").apply(car);
  EXPECT_EQ(car.NitrousKit, "");
}

// The advance of the small block's two timing points, in degrees.
std::vector<double> advance(const Script& sc, const CarSpec& car) {
  std::vector<double> out;
  // Virtual settings and those with ":input:" in their ID are passed over, as are kinds other than
  // a literal or a formula, which leaves the timing values themselves. siValue gives radians, so
  // 0.5236 comes out as 30 degrees.
  for (const auto& s : sc.Settings)
    if (s->metaKind == "timing" && !s->isVirtual && s->ID.find(":input:") == std::string::npos &&
        (s->kind == KindLiteral || s->kind == KindFormula))
      out.push_back(siValue(car, *s).first * 180 / 3.14159265358979323846);
  return out;
}

// Safe moves each point four degrees towards zero and Aggressive four degrees away from it. With
// points 3 and 30, Safe gives 3 - 4 = -1, held at 0, and 30 - 4 = 26; Aggressive gives 7 and 34.
// Negative advance mirrors this, so the sign of the point decides the direction.
TEST(IgnitionTiming, ShiftsFourDegreesAwayFromOrTowardsZeroAndNeverPastIt) {
  struct row {
    const char* what;
    const char *low, *high;  // the file's two timing points
    std::vector<double> safe, street, aggressive;
  };
  const row rows[] = {
      {"positive advance", "3 * units.deg", "30 * units.deg", {0, 26}, {3, 30}, {7, 34}},
      {"negative advance", "-3 * units.deg", "-30 * units.deg", {0, -26}, {-3, -30}, {-7, -34}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The fixture's own points are 12 and 34 degrees; both are swapped for the row's values before
    // parsing.
    std::string text = replaced(fixture("small_block_350.mr"), "12 * units.deg", r.low);
    text = replaced(text, "34 * units.deg", r.high);
    const ScriptRef sc = parse(text);
    ASSERT_TRUE(sc);
    auto st = timingStep(*sc);
    ASSERT_TRUE(st);
    EXPECT_EQ(names(*st), (std::vector<std::string>{"Safe", "Street", "Aggressive"}));
    EXPECT_EQ(st->StockIdx, 1);
    const std::pair<const char*, const std::vector<double>*> wants[] = {
        {"Safe", &r.safe}, {"Street", &r.street}, {"Aggressive", &r.aggressive}};
    for (const auto& [name, want] : wants) {
      CarSpec car = NewCar("Test car", "orvel:test.mr");
      // Aggressive goes first so that the second choice starts from a car already shifted. Each
      // option must count from the file's timing: Aggressive twice gives 7 degrees, not 11.
      option(*st, "Aggressive").apply(car);
      option(*st, name).apply(car);
      const std::vector<double> got = advance(*sc, car);
      ASSERT_EQ(got.size(), want->size()) << name;
      for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], (*want)[i], 1e-6) << name << " point " << i;
      // rfind with position 0 tests only the start of the text. A point held at zero from the
      // negative side must not be written as "-0", while "-26" passes.
      for (const auto& [id, text] : car.Overrides) EXPECT_NE(text.rfind("-0", 0), 0u) << "a negative zero: " << text;
      // Street goes back to the file's timing by removing the overrides, not by writing the same
      // values again.
      if (std::string(name) == "Street") EXPECT_TRUE(car.Overrides.empty());
    }
  }
  // An engine without a timing curve has no timing step.
  EXPECT_FALSE(timingStep(*parse(fixture("generic_v8_cam.mr"))));
}

TEST(Volume, SetsOnlyTheRuntimeVolumeAndAnOddVolumeIsCustom) {
  Guided g(fixture("small_block_350.mr"));
  ASSERT_TRUE(g.ed);
  const GuideStep* vol = g.step("Volume");
  ASSERT_NE(vol, nullptr);
  const GuideStep& st = *vol;
  EXPECT_EQ(names(st), (std::vector<std::string>{"Quiet", "Normal", "Loud", "Very loud"}));
  EXPECT_EQ(g.ed->optionName(st), "Normal") << "a new car plays at the normal level";
  g.car->Runtime.Volume = 0.8;
  // A value set by hand here lets the comparison below notice a step that resets the whole runtime
  // block.
  g.car->Runtime.FluidSteps = 12;
  EXPECT_EQ(g.ed->optionName(st), "Custom");
  // Copied after both edits, so Volume is the one field that may differ once Normal is chosen.
  RuntimeSpec want = g.car->Runtime;
  g.choose("Volume", "Normal");
  want.Volume = 1.0;
  EXPECT_EQ(g.car->Runtime, want) << "the other runtime values stay";
  // Same order as the option names checked above: index 0 is Quiet at 0.6 and index 3 is Very loud
  // at 2.0. The 0.8 used earlier matches none of them, which is why it showed as Custom.
  const double levels[] = {0.6, 1.0, 1.4, 2.0};
  for (size_t i = 0; i < st.Options.size(); i++) {
    st.Options[i].apply(*g.car);
    EXPECT_EQ(g.car->Runtime.Volume, levels[i]);
  }
}

}  // namespace
}  // namespace vuveru
