/*
 * Checks how the shop prices a part and puts the price into words. PartPrice takes a step, an
 * option and whether that option is the car's stock one, and returns a Price with an ok flag that
 * is false when the book has no answer. Price::Words then speaks the amount through Dollars, or a
 * free text when there is nothing to pay. Further tests walk the game's own part tables and the
 * shop's categories, because prices and help are found by name and a renamed option would lose its
 * price without any compile error.
 */
#include "career/prices.h"

#include <gtest/gtest.h>

#include "vuveru/drivetrain_params.h"
#include "vuveru/drivetrain_presets.h"
#include "vuveru/fuels.h"

namespace career {
namespace {

// The sign is spoken as "minus" and the digits are grouped without it. INT64_MIN is the hard case:
// its magnitude, 9,223,372,036,854,775,808, is one more than an int64_t can hold, so plain
// negation would overflow.
TEST(Dollars, GroupsDigitsInThreesFromTheRight) {
  const struct {
    int64_t amount;
    const char* words;
  } cases[] = {
      {0, "0 dollars"},
      {7, "7 dollars"},
      {100, "100 dollars"},
      {999, "999 dollars"},
      {1000, "1,000 dollars"},
      {1250, "1,250 dollars"},
      {100000, "100,000 dollars"},
      {1234567, "1,234,567 dollars"},
      {-75, "minus 75 dollars"},
      {-2500, "minus 2,500 dollars"},
      {-1000000, "minus 1,000,000 dollars"},
      {INT64_MAX, "9,223,372,036,854,775,807 dollars"},
      {INT64_MIN, "minus 9,223,372,036,854,775,808 dollars"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dollars(c.amount), c.words) << c.amount;
}

// What the shop says for each kind of option: book rows, the fixed-price steps, the stock-like
// names, the free rows and what the book does not know.
TEST(PartPrice, SpokenPrices) {
  // The rows fix an order of precedence. The stock flag wins over a book price; a book price wins
  // over a name that merely sounds stock, so "Stock oil pump" costs 60 unless flagged; stock-like
  // names come after that. The step is part of the key: one recording is a free row under Mufflers
  // and unknown under Cooling. Rear gear has one price for any option that is a plain number, so
  // 4.10 costs 850 while a leading space or a word finds nothing. Compression costs 1,450 for the
  // "Alcohol" option and 1,300 otherwise, and the capital letter matters.
  const struct {
    const char* step;
    const char* option;
    bool stock;
    const char* words;
    bool ok;
  } cases[] = {
      // Book rows, with each kind of Per and the estimate mark.
      {"Cam", "Street", false, "450 dollars for the kit", true},
      {"Cam", "Wild", false, "2,400 dollars for the kit, estimated", true},
      {"Heads", "Race ported", false, "5,200 dollars a pair, estimated", true},
      {"Heads", "Peanut port heads, stock big block", false, "800 dollars a pair", true},
      {"Intake", "Bigger carburetor", false, "750 dollars", true},
      {"Fuel", "E85", false, "600 dollars for the fuel system parts", true},
      {"Engine size", "Big-bore stroker", false, "6,500 dollars, estimated", true},
      {"Power adder", "Screw blower", false, "22,000 dollars for the kit, estimated", true},
      {"Transmission", "Clutchless 5-speed, Liberty style", false, "17,000 dollars, estimated", true},
      {"Tires", "Pro Stock slicks, 36 by 17", false, "1,215 dollars a pair", true},
      // A priced name that sounds stock is charged unless the step flags it as its stock option.
      {"Oil pump", "Stock oil pump", false, "60 dollars", true},
      {"Oil pump", "Stock oil pump", true, "came with the car", true},
      {"Exhaust", "Stock manifolds and mufflers", false, "350 dollars", true},
      {"Suspension", "Stock street", false, "600 dollars", true},
      {"Suspension", "Stock street", true, "came with the car", true},
      {"Cam", "Street", true, "came with the car", true},
      // Stock-like names are free whatever the flag.
      {"Cam", "Stock", false, "came with the car", true},
      {"Transmission", "None, engine stand only", false, "came with the car", true},
      {"Transmission", "As the car came: 4-speed manual", false, "came with the car", true},
      {"Gear ratios", "As built", false, "came with the car", true},
      {"Mufflers", "No mufflers", false, "came with the car", true},
      {"Mufflers", "As the exhaust came", false, "came with the car", true},
      {"Nitrous", "None", false, "came with the car", true},
      {"Rear gear", "None", false, "came with the car", true},
      {"Ignition timing", "None", false, "came with the car", true},
      {"Tires", "Stock, 26 inch", false, "came with the car", true},
      {"Rear gear", "As the car came, 3.73", false, "came with the car", true},
      {"Fuel", "As the engine came", false, "no fuel system parts needed", true},
      // Free rows of the book.
      {"Fuel", "Pump gas 87", false, "no fuel system parts needed", true},
      {"Fuel", "Race gas 110, leaded", false, "no fuel system parts needed", true},
      {"Mufflers", "Pistara's recording", false, "nothing to buy", true},
      {"Cooling", "No radiator", false, "nothing to buy", true},
      // Fixed prices whatever the option.
      {"Boost", "High", false, "180 dollars", true},
      {"Boost", "Normal", false, "180 dollars", true},
      {"Gear ratios", "Wide", false, "1,500 dollars, estimated", true},
      {"Pipe length", "Very long", false, "150 dollars", true},
      {"Compression", "Alcohol, 15 to 1", false, "1,450 dollars", true},
      {"Compression", "alcohol, 15 to 1", false, "1,300 dollars", true},
      {"Compression", "Low, 8.5 to 1", false, "1,300 dollars", true},
      {"Rear gear", "4.10", false, "850 dollars", true},
      {"Rear gear", "3.08", false, "850 dollars", true},
      // Unknown to the book: no charge.
      {"Rear gear", "Deep", false, "no charge", false},
      {"Rear gear", "", false, "no charge", false},
      {"Rear gear", " 4.10", false, "no charge", false},
      {"Cam", "Custom", false, "no charge", false},
      {"Cam", "street", false, "no charge", false},
      {"Car weight", "3000 pounds", false, "no charge", false},
      {"Launch", "Hard", false, "no charge", false},
      {"Cooling", "Pistara's recording", false, "no charge", false},
  };
  for (const auto& c : cases) {
    const auto q = PartPrice(c.step, c.option, c.stock);
    // The wording covers amount, unit and estimate mark in one comparison, so a row breaks if any
    // of them changes.
    EXPECT_EQ(q.price.Words(), c.words) << c.step << " / " << c.option << (c.stock ? " (stock)" : "");
    EXPECT_EQ(q.ok, c.ok) << c.step << " / " << c.option;
    // An unknown part must give a wholly empty Price, with no note or unit left over. "no charge"
    // is also how an empty Price sounds, so ok is what tells an unknown part from a free one.
    if (!c.ok) {
      EXPECT_EQ(q.price, Price{}) << c.step << " / " << c.option;
    }
  }
}

// A note explains a price but isn't part of the spoken words. The rear gear note gives the split
// of its 850: about 350 for parts and 500 for labor. Fuel notes have up to two pieces, the
// conversion parts when they cost money and the pump price, so "Pump gas 87" carries the second
// alone.
TEST(PartPrice, NotesOfFixedPricesAndFuels) {
  const struct {
    const char* step;
    const char* option;
    bool stock;
    const char* note;
  } cases[] = {
      {"Rear gear", "4.56", false, "ring and pinion, about 350, and setting it up, about 500"},
      {"Compression", "Alcohol, 15 to 1", false, "high-dome pistons and machine work"},
      {"Boost", "Mild", false, "a blower pulley or a wastegate spring"},
      {"Oil pump", "Dry sump", false,
       "a three-stage pump, about 1,640, a dry sump pan, about 1,400, a tank, lines and the drive"},
      // A fuel conversion's parts, then the pump price of the fuel.
      {"Fuel", "E85", false,
       "The parts: bigger injectors or jets, and a fuel pump. The fuel itself is bought at the track, about 2 "
       "dollars 90 a gallon, and isn't part of this price"},
      {"Fuel", "Top fuel, 90 percent nitro", false,
       "The parts: a nitro fuel pump, lines and nozzles. The fuel itself is bought at the track, about 42 "
       "dollars a gallon, and isn't part of this price"},
      {"Fuel", "Pump gas 87", false,
       "The fuel itself is bought at the track, about 3 dollars 20 a gallon, and isn't part of this price"},
      // Flagged stock, a fuel still carries its pump price; a stock-like name that is no fuel has none.
      {"Fuel", "Methanol", true,
       "The fuel itself is bought at the track, about 6 dollars a gallon, and isn't part of this price"},
      {"Fuel", "As the engine came", false, ""},
      {"Cam", "Stock", false, ""},
  };
  for (const auto& c : cases) {
    const auto q = PartPrice(c.step, c.option, c.stock);
    EXPECT_EQ(q.price.Note, c.note) << c.step << " / " << c.option;
  }
  // The fixed prices carry neither a Per nor a Free text.
  for (const char* step : {"Boost", "Gear ratios", "Pipe length", "Compression", "Rear gear"}) {
    // "4.10" goes to all five steps because Rear gear needs a number, while the others have a
    // price for any option.
    const auto q = PartPrice(step, "4.10", false);
    EXPECT_TRUE(q.price.Per.empty() && q.price.Free.empty()) << step;
    EXPECT_GT(q.price.USD, 0) << step;
  }
}

// Takes the fields in the order free text, dollars, unit, estimate, note, so that the table below
// can hold one Price per row.
Price price(std::string free, int64_t usd, std::string per, bool estimate, std::string note = "") {
  Price p;
  p.Free = std::move(free);
  p.USD = usd;
  p.Per = std::move(per);
  p.Estimate = estimate;
  p.Note = std::move(note);
  return p;
}

// Any amount other than zero is spoken with its unit and estimate mark, and the free text is
// ignored, as the row with 12 dollars shows. A zero drops the unit and the mark and speaks the
// free text, or "no charge" if there is none. The unit "set" adds no words, unlike "kit" and
// "pair". A negative amount is treated as a price.
TEST(PriceWords, PerAndEstimate) {
  const struct {
    Price p;
    const char* words;
  } cases[] = {
      {price("", 450, "kit", false), "450 dollars for the kit"},
      {price("", 450, "set", false), "450 dollars"},
      {price("", 450, "pair", true), "450 dollars a pair, estimated"},
      {price("", 90, "", true, "not spoken"), "90 dollars, estimated"},
      {price("nothing to buy", 12, "", false), "12 dollars"},
      {price("", -40, "", false), "minus 40 dollars"},
      {price("", 0, "kit", true), "no charge"},
      {price("came with the car", 0, "", false), "came with the car"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.Words(), c.words);
}

// The book's keys are the builder's option names: every named part the game's own tables offer
// must find its row, or the shop would sell it for nothing.
TEST(PartPrice, EveryPartTheGameNamesIsPriced) {
  // Holds pairs of step and option as the shop would look them up. The step names are typed here
  // by hand and must match the book's keys, as the game's tables carry just the option names.
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& g : vuveru::gearboxPresets()) named.emplace_back("Transmission", g.Name);
  for (const auto& c : vuveru::converterPresets()) named.emplace_back("Converter", c.Name);
  for (const auto& t : vuveru::tirePresets()) named.emplace_back("Tires", t.Name);
  for (const auto& f : vuveru::fuelTypes()) named.emplace_back("Fuel", f.Name);
  const auto* oil = vuveru::findDtParam("oil/pump");
  // The parameter is looked up by a text key and may come back null, so this has to stand before
  // the choices are read.
  ASSERT_NE(oil, nullptr);
  for (const auto& o : oil->choices) named.emplace_back("Oil pump", o.Name);
  // A floor on the count keeps the loop below from passing on empty or shortened tables.
  ASSERT_GE(named.size(), 36u);
  for (const auto& [step, option] : named) {
    // The stock flag is off for all of them, since a flagged option is answered without needing
    // its row.
    const auto q = PartPrice(step, option, false);
    EXPECT_TRUE(q.ok) << step << " / " << option;
    // A price of zero is accepted if a free text says why, as with pump gas that needs no fuel
    // system parts.
    EXPECT_TRUE(q.price.USD > 0 || !q.price.Free.empty()) << step << " / " << option;
  }
}

// Every step on sale must have a help text, and the two totals must agree. As long as no step is
// listed twice, this also means that no help text belongs to a step the shop doesn't sell. A step
// added to the shop needs its help and both counts changed together.
TEST(ShopTables, EveryStepTheShopSellsHasHelp) {
  size_t steps = 0;
  for (const auto& cat : ShopCategories())
    for (const auto& step : cat.Steps) {
      ++steps;
      auto it = PartHelp().find(step);
      ASSERT_NE(it, PartHelp().end()) << step;
      EXPECT_FALSE(it->second.empty()) << step;
    }
  EXPECT_EQ(steps, 21u);
  EXPECT_EQ(PartHelp().size(), 21u);
  // The shop's name differs from the step's key for these two; the key is what prices and help are
  // looked up by. A step without a name of its own, even one not on sale, is called by its key.
  EXPECT_EQ(ShopName("Fuel"), "Fuel system");
  EXPECT_EQ(ShopName("Suspension"), "Suspension and wheelie bar");
  EXPECT_EQ(ShopName("Cam"), "Cam");
  EXPECT_EQ(ShopName("Launch"), "Launch");
  EXPECT_EQ(fuelNote("Nitromethane"),
            "The fuel itself is bought at the track, about 45 dollars a gallon, and isn't part of this price");
  // A name that is no fuel gives an empty note, so the text can be joined to others without a
  // check.
  EXPECT_EQ(fuelNote("Stock"), "");
}

}  // namespace
}  // namespace career
