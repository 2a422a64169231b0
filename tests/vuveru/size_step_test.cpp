// The Engine size and Compression steps: the bore and stroke packages with the compression kept,
// the piston pin moving to keep the deck, the spoken displacement, fixed compression ratios set
// through the piston top or the deck, and the knock warning for the car's fuel.
#include "vuveru/size_step.h"

#include <gtest/gtest.h>

#include "guided_fixture.h"
#include "vuveru/editor.h"
#include "vuveru/format_number.h"
#include "vuveru/geometry.h"
#include "vuveru/script.h"
#include "vuveru/shortcuts.h"

namespace vuveru {
namespace {

using namespace testing;

constexpr double kInch = 0.0254;

geometry shape(const Guided& g) { return geometry(*g.ed->sc, *g.car); }

// The gap between the piston top and the deck at top dead centre.
double deckGap(const geometry& g) { return g.deck - g.crankThrow - g.rod - g.ch; }

TEST(EngineSize, EachPackageGivesItsBoreStrokeAndDisplacementAndKeepsTheCompression) {
  struct row {
    const char* option;
    double bore, stroke;  // inches
    const char* words;
  };
  const row rows[] = {
      {"Bored 30 over", 4.28, 4.0, "460 cubic inches"},   {"Bored 60 over", 4.31, 4.0, "467 cubic inches"},
      {"Short stroker", 4.25, 4.25, "482 cubic inches"},  {"Medium stroker", 4.25, 4.375, "497 cubic inches"},
      {"Long stroker", 4.25, 4.5, "511 cubic inches"},    {"Big-bore stroker", 4.31, 4.5, "525 cubic inches"},
  };
  // From the stock ratio and from a ratio the player chose, so the size keeps the car's, not the file's.
  for (const char* start : {"", "High, 11 to 1"}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(start) + " then " + r.option);
      Guided g(fixture("big_block_v8.mr"));
      ASSERT_TRUE(g.ed);
      if (*start) g.choose("Compression", start);
      const geometry before = shape(g);
      EXPECT_EQ(dispWords(before), "454 cubic inches");
      const std::string said = g.choose("Engine size", r.option);
      const geometry after = shape(g);
      EXPECT_NEAR(after.bore / kInch, r.bore, 1e-9);
      EXPECT_NEAR(after.stroke() / kInch, r.stroke, 1e-9);
      EXPECT_NE(said.find(std::string("454 cubic inches becomes ") + r.words + "."), std::string::npos) << said;
      EXPECT_NEAR(after.compression(), before.compression(), 1e-4);
      EXPECT_NEAR(deckGap(after), deckGap(before), 1e-9) << "the piston still reaches the deck";
      EXPECT_EQ(g.ed->optionName(*g.step("Engine size")), r.option);
    }
  }
}

TEST(EngineSize, StrokeIsGroundToFiveThousandthsAndAShortPistonHandsTheRestToTheRod) {
  // A 3 inch stroke with the medium stroker: 3.28125 inches, ground to 3.28.
  {
    Guided g(replaced(fixture("small_block_350.mr"), "label stroke(3.48 * units.inch)",
                      "label stroke(3.0 * units.inch)"));
    ASSERT_TRUE(g.ed);
    g.choose("Engine size", "Medium stroker");
    EXPECT_NEAR(shape(g).stroke() / kInch, 3.28, 1e-9);
  }
  // A 0.5 inch compression height cannot give up the long stroker's quarter inch: the pin stops
  // at 0.275 inch and the rod is 0.025 inch shorter; Bored 60 over then gives the rod back.
  {
    Guided g(replaced(fixture("big_block_v8.mr"), "label compression_height(1.270 * units.inch)",
                      "label compression_height(0.5 * units.inch)"));
    ASSERT_TRUE(g.ed);
    const geometry stock = shape(g);
    g.choose("Engine size", "Long stroker");
    EXPECT_NEAR(shape(g).ch / kInch, 0.275, 1e-9);
    EXPECT_NEAR(shape(g).rod / kInch, stock.rod / kInch - 0.025, 1e-9);
    EXPECT_NEAR(deckGap(shape(g)), deckGap(stock), 1e-9);
    g.choose("Engine size", "Bored 60 over");
    EXPECT_NEAR(shape(g).rod, stock.rod, 1e-12);
    EXPECT_NEAR(shape(g).ch, stock.ch, 1e-12);
  }
}

TEST(EngineSize, StockPutsTheFileSizeBackAndSolvesThePistonForTheCarsCompression) {
  Guided g(fixture("big_block_v8.mr"));
  ASSERT_TRUE(g.ed);
  g.choose("Compression", "Race, 13 to 1");
  g.choose("Engine size", "Big-bore stroker");
  g.goTo("Engine size");
  EXPECT_EQ(g.key(edReset), "Engine size back to Stock.");
  const geometry now = shape(g);
  EXPECT_NEAR(now.compression(), 13, 1e-4);
  EXPECT_NEAR(now.displacement(), geometry(*g.ed->sc, stockSpec()).displacement(), 1e-12);
  for (const auto& [id, text] : g.car->Overrides)
    EXPECT_NE(id.find("displacement"), std::string::npos) << "only the piston top stays changed: " << id;
  EXPECT_EQ(g.ed->optionName(*g.step("Compression")), "Race, 13 to 1");
}

TEST(Compression, StockNameAndFixedRatiosThroughThePistonOrTheDeck) {
  struct engine {
    const char* what;
    std::string source;
    const char* moved;  // the part of the identifier the ratio is written to
  };
  const engine engines[] = {
      {"piston tops", fixture("small_block_350.mr"), "displacement"},
      {"deck heights", replaced(fixture("small_block_350.mr"), ", displacement: 5 * units.cc", ""), "deck_height"},
  };
  for (const engine& en : engines) {
    SCOPED_TRACE(en.what);
    Guided g(en.source);
    ASSERT_TRUE(g.ed);
    const GuideStep* st = g.step("Compression");
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(st->Options.size(), 6u);
    const double stock = shape(g).compression();
    EXPECT_EQ(st->Options[0].Name, "Stock, " + FormatNumber(stock, 1) + " to 1");
    const char* names[] = {"Low, 8.5 to 1", "Street, 9.5 to 1", "High, 11 to 1", "Race, 13 to 1", "Alcohol, 15 to 1"};
    const double ratios[] = {8.5, 9.5, 11, 13, 15};
    for (int k = 0; k < 5; k++) {
      g.choose("Compression", names[k]);
      EXPECT_NEAR(shape(g).compression(), ratios[k], 1e-4) << names[k];
      ASSERT_FALSE(g.car->Overrides.empty());
      for (const auto& [id, text] : g.car->Overrides) EXPECT_NE(id.find(en.moved), std::string::npos) << id;
      EXPECT_EQ(g.ed->optionName(*st), names[k]);
    }
    g.choose("Compression", st->Options[0].Name);
    EXPECT_NEAR(shape(g).compression(), stock, 1e-4);
  }
}

TEST(Compression, HeadlineSpeaksTheRatioAndTheKnockWarning) {
  Guided g(fixture("small_block_350.mr"));
  ASSERT_TRUE(g.ed);
  EXPECT_EQ(g.choose("Compression", "Street, 9.5 to 1"),
            "Street, 9.5 to 1. A good street engine on pump gas: crisp and lively. Compression 9.5 to 1.");
  EXPECT_EQ(g.choose("Compression", "High, 11 to 1"),
            "High, 11 to 1. High compression for premium gas: more power and a harder bark. Compression 11 to 1. A "
            "real engine would knock on pump gas at this compression; pick a fuel type to hear knock in the game.");
}

TEST(KnockWarning, DependsOnTheRatioAndTheFuel) {
  const ScriptRef sc = parse(fixture("small_block_350.mr"));
  ASSERT_TRUE(sc);
  const std::string noFuel =
      "A real engine would knock on pump gas at this compression; pick a fuel type to hear knock in the game.";
  auto knock = [](const std::string& words) {
    return "Expect knock on " + words + " at this compression: use a better fuel or less timing.";
  };
  struct row {
    double ratio;
    const char* fuel;
    std::string says;
  };
  const row rows[] = {
      {10.5, "", ""},
      {11, "", noFuel},
      {10.5, "pump87", ""},
      {11, "pump87", knock("pump gas")},
      {11, "unknown", knock("pump gas")},
      {11.5, "premium93", ""},
      {12, "premium93", knock("premium gas")},
      {14, "race110", ""},
      {15, "race110", knock("race gas")},
      {15, "e85", knock("E85")},
      {9, "nitro", ""},
      {9.5, "nitro", knock("nitromethane")},
      {15, "methanol", ""},
      {15, "topfuel", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.ratio) + " " + r.fuel);
    CarSpec car = NewCar("Test car", "orvel:test.mr");
    car.Fuel = r.fuel;
    setCompression(*sc, car, r.ratio);
    EXPECT_EQ(fuelWarning(*sc, car), r.says);
  }
}

TEST(DisplacementWords, CubicInchesFrom150AndLitresBelow) {
  struct row {
    double bore, stroke;  // inches
    int64_t cylinders;
    const char* words;
  };
  const row rows[] = {
      {3.1496, 3.1313, 4, "1.6 liters"},        // 97.6 cubic inches
      {4.0, 2.98416, 4, "150 cubic inches"},    // 150.0002 cubic inches
      {4.0, 2.98, 4, "2.45 liters"},            // just under 150
      {4.25, 4.0, 8, "454 cubic inches"},
  };
  for (const row& r : rows) {
    geometry g;
    g.bore = r.bore * kInch;
    g.crankThrow = r.stroke * kInch / 2;
    g.cylinders = r.cylinders;
    EXPECT_EQ(dispWords(g), r.words) << r.bore << " x " << r.stroke;
  }
}

TEST(SizeSteps, AreLeftOutWhereTheEngineHasNoSizeToChange) {
  // The generic cam fixture has no block, crank or piston settings at all.
  const ScriptRef sc = parse(fixture("generic_v8_cam.mr"));
  ASSERT_TRUE(sc);
  EXPECT_FALSE(sizeStep(*sc));
  EXPECT_FALSE(compressionStep(*sc));
  // Without a compression height nothing can keep the deck.
  const ScriptRef noPin = parse(replaced(fixture("small_block_350.mr"), "compression_height: 1.56 * units.inch, ", ""));
  ASSERT_TRUE(noPin);
  EXPECT_FALSE(sizeStep(*noPin));
}

}  // namespace
}  // namespace vuveru
