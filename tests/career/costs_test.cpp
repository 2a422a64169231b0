/*
 * Checks what racing costs and what selling used parts brings, mostly with tables of inputs and
 * the whole dollars expected for them. The pass tests run Pass on a fresh career and look at what
 * it changes together: balance, newest ledger entry, spoken text, pass counts and best times. The
 * tyre and repair tests call the price functions directly, without a career. The expected amounts
 * follow from the fuel, part and rebuild prices, so a changed price means working out the affected
 * rows again.
 */
#include "career/costs.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "career/career.h"
#include "career/prices.h"
#include "career_fixture.h"

namespace career {
namespace {

using namespace testing;

TEST(RunningCosts, APassChargesItsFuelAndTyresWhateverTheBalance) {
  // Fuel is rounded to whole dollars before the tyres are added: 4.25 gallons of methanol come to
  // 25.5, so 26 + 13 = 39. The gallons in the ledger text are rounded separately and can go the
  // other way: 4.25 is a tie that becomes 4.2, and 0.15 is stored slightly low and becomes 0.1.
  struct Case {
    const char* fuel;
    double gallons;
    int64_t tires;
    int64_t charged;
    const char* ledger;
  } cases[] = {
      {"pump87", 0.4, 0, 1, "Fuel 0.4 gallons and tire wear"},  // 1.28 dollars
      {"", 0.4, 0, 1, "Fuel 0.4 gallons and tire wear"},        // the engine file's own fuel: pump price
      {"diesel", 1, 0, 3, "Fuel 1.0 gallons and tire wear"},    // unknown fuel: pump price
      {"pump87", 0.15, 10, 10, "Fuel 0.1 gallons and tire wear"},  // 0.48 dollars of fuel is none
      {"e85", 10, 0, 29, "Fuel 10.0 gallons and tire wear"},
      {"premium93", 2, 2, 10, "Fuel 2.0 gallons and tire wear"},   // 8.2 -> 8, plus 2
      {"race110", 1.5, 16, 39, "Fuel 1.5 gallons and tire wear"},  // 22.5 -> 23: halves away from zero
      {"methanol", 4.25, 13, 39, "Fuel 4.2 gallons and tire wear"},  // 25.5 -> 26
      {"nitro", 2.5, 41, 154, "Fuel 2.5 gallons and tire wear"},     // 112.5 -> 113
      {"topfuel", 12, 41, 581, "Fuel 12.0 gallons and tire wear"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.fuel) + " " + std::to_string(k.gallons));
    Career c = fresh();
    // Set directly and not through the ledger, so here the entries no longer add up to the
    // balance.
    c.Money = 5;  // the charge is taken even when the bank can't cover it
    const std::string said = c.Pass(now, 1320, k.fuel, k.tires, 12.5, k.gallons);
    EXPECT_EQ(c.Money, 5 - k.charged);
    // Fuel and tyres share one entry, which follows the opening one.
    ASSERT_EQ(c.Ledger.size(), 2u);
    EXPECT_EQ(c.Ledger.items.back(), (Entry{now, k.ledger, -k.charged}));
    EXPECT_EQ(said, "Fuel and tires this pass: " + Dollars(k.charged) + ".");
    EXPECT_EQ(c.Stats.Earned, 0);
  }
}

TEST(RunningCosts, APassThatCostsNothingWritesNothingButStillCounts) {
  // At the pump price 0.15 gallons cost 0.48 dollars, which rounds to nothing. Negative or NaN
  // gallons count as no fuel, so the row with -40 gallons still charges its 10 dollars of tyres in
  // full.
  struct Case {
    double gallons;
    int64_t tires;
  } cases[] = {{0, 0}, {0.15, 0}, {-3, 0}, {-40, 10}, {std::nan(""), 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.gallons);
    Career c = fresh();
    const int64_t before = c.Money;
    // A tank that reads fuller after the pass (a refill) must not pay the tyres back.
    const std::string said = c.Pass(now, 1320, "pump87", k.tires, 11.2, k.gallons);
    if (k.tires == 0) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(c.Money, before);
      // The one entry is the opening money.
      EXPECT_EQ(c.Ledger.size(), 1u);
    } else {
      EXPECT_EQ(c.Money, before - k.tires);
      EXPECT_EQ(c.Ledger.items.back().Text, "Fuel 0.0 gallons and tire wear");
    }
    EXPECT_EQ(c.Stats.Passes, 1);
    EXPECT_EQ(c.Cars[0].Passes, 1);
    EXPECT_DOUBLE_EQ(c.Stats.BestQuarter, 11.2);
  }
}

TEST(RunningCosts, BestTimesAreKeptPerRaceLength) {
  // A best of 0 stands for no time yet, so the first good time replaces it although it is larger.
  // Times that are zero, negative or not finite are ignored for the best, but the pass still
  // counts and is charged.
  struct Case {
    int64_t feet;
    double elapsed;
    double quarterBefore, eighthBefore;
    double quarterAfter, eighthAfter;
  } cases[] = {
      {1320, 11.5, 0, 0, 11.5, 0},       // the first quarter
      {1320, 11.9, 11.5, 7.1, 11.5, 7.1},  // slower keeps the best
      {1320, 11.2, 11.5, 7.1, 11.2, 7.1},
      {660, 7.4, 11.5, 0, 11.5, 7.4},
      {660, 6.9, 11.5, 7.1, 11.5, 6.9},
      {1000, 9.0, 11.5, 7.1, 11.5, 7.1},  // 1000 feet has no best of its own
      {1320, 0, 11.5, 7.1, 11.5, 7.1},    // no time measured
      {660, -1, 0, 0, 0, 0},
      {1320, std::numeric_limits<double>::infinity(), 0, 0, 0, 0},  // could never be saved
      {1320, std::nan(""), 0, 0, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.feet) + " " + std::to_string(k.elapsed));
    Career c = fresh();
    c.Stats.BestQuarter = k.quarterBefore;
    c.Stats.BestEighth = k.eighthBefore;
    c.Pass(now, k.feet, "pump87", 2, k.elapsed, 0.3);
    EXPECT_EQ(c.Stats.BestQuarter, k.quarterAfter);
    EXPECT_EQ(c.Stats.BestEighth, k.eighthAfter);
    EXPECT_EQ(c.Stats.Passes, 1);
    // 0.3 gallons cost 0.96 dollars, rounded to 1, plus 2 for the tyres.
    EXPECT_EQ(c.Money, 10'000 - 3);  // every length is charged
    // JSON has neither infinity nor NaN, so one let into a best time would make every later save
    // fail.
    EXPECT_TRUE(c.Bytes().has_value());
  }
}

TEST(RunningCosts, APassCountsOnTheCurrentCarOnly) {
  Career c = fresh();
  // Starting at 4 shows that the pass is added to the car's own count and not copied from the
  // career's.
  c.Cars.push_back(Car{"Second (career)", "Street Sedan", 0, 4});
  c.Car = "Second (career)";
  c.Pass(now, 660, "", 0, 7.5, 0);
  EXPECT_EQ(c.Cars[0].Passes, 0);
  EXPECT_EQ(c.Cars[1].Passes, 5);

  Career none = fresh();
  // CurrentCar gives null for an empty list, so Pass can't count on having a car.
  none.Cars.items.clear();
  none.Pass(now, 660, "", 0, 7.5, 0);  // a career without cars still counts the pass
  EXPECT_EQ(none.Stats.Passes, 1);
}

TEST(TireWear, EveryTyreInThePriceBookWearsItsShareAPass) {
  // Wear is the price divided by the life in passes, rounded up: 1200 dollars over 50 passes would
  // be 24. Life is found from words in the name, and which word wins matters: street beats radial,
  // giving 300 and not 80, and the Pro Stock and Pro Mod names get 30 although they also say
  // slicks.
  struct Case {
    const char* name;
    int64_t life;
    int64_t wear;
  } cases[] = {
      {"Street radials, 26.7 inch", 300, 2},   // 480 / 300: street before radial
      {"Drag radials, 28 inch", 80, 10},       // 760 / 80 = 9.5, rounded up
      {"Slicks, 28 by 10.5", 50, 13},
      {"Slicks, 31 by 13.5", 50, 16},
      {"Slicks, 33 by 16", 50, 19},
      {"Pro Mod slicks, 33 by 17", 30, 33},
      {"Pro Stock slicks, 36 by 17", 30, 41},  // 40.5, rounded up
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const PriceQuote q = PartPrice("Tires", k.name, false);
    // Stops before the price is used if the book has no such tyre.
    ASSERT_TRUE(q.ok);
    EXPECT_EQ(TireLife(k.name), k.life);
    EXPECT_EQ(TireWear(q.price.USD, k.name), k.wear);
  }
}

TEST(TireWear, FreeOrUnpricedTyresAreReckonedAtFiveHundredDollars) {
  // A price of zero or less is replaced by 500, while a real price is used however small: 500 /
  // 150 = 3.33, rounded up to 4. The last row checks that rounding up doesn't overflow, as adding
  // 149 before the division would.
  struct Case {
    int64_t price;
    const char* name;
    int64_t wear;
  } cases[] = {
      {0, "Radial, stock", 7},          // 500 / 80 = 6.25
      {0, "Stock STREET tires", 2},     // letter case does not matter
      {-40, "PRO STOCK SLICKS", 17},    // 500 / 30
      {0, "Stock tires", 4},            // no word known: 150 passes
      {0, "", 4},
      {150, "Stock tires", 1},          // exactly one dollar a pass
      {151, "Stock tires", 2},
      {1, "Slicks", 1},                 // a cent's worth still costs a dollar
      {std::numeric_limits<int64_t>::max(), "Stock tires", std::numeric_limits<int64_t>::max() / 150 + 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.price));
    EXPECT_EQ(TireWear(k.price, k.name), k.wear);
  }
}

TEST(Repairs, RebuildAndRepairPricesByClass) {
  // Partial damage costs its share of the class's rebuild price, to the nearest 5 dollars and at
  // least 75: 0.25 of a boosted Exotics rebuild at 18,000 is 4500. From 1 upwards the price is the
  // full rebuild and a fifth more, so 3000 becomes 3600. Damage up to 0.005, and NaN, costs
  // nothing.
  struct Case {
    const char* cls;
    bool boosted;
    double damage;
    int64_t cost;
  } cases[] = {
      {"Street", false, 0.10, 300},
      {"Street", false, 0.01, 75},  // 30 raised to the least price
      {"Street", false, 1, 3600},
      {"Street", false, 7.5, 3600},  // beyond blown costs the same as blown
      {"Street", false, 0.005, 0},
      {"Street", false, 0.0051, 75},
      {"Street", false, 0, 0},
      {"Street", false, -2, 0},
      {"Street", false, std::nan(""), 0},
      {"Street", false, std::numeric_limits<double>::infinity(), 3600},
      {"Street", true, 0.5, 2250},
      {"Weird", false, 0.333, 1000},     // 999 to the nearest 5
      {"Unknown class", true, 1, 5400},
      {"pro stock", false, 1, 3600},     // class names are compared exactly
      {"Pro Stock", true, 1, 81'000},
      {"Pro Stock", false, 0.2, 9000},
      {"Pro Mod", true, 0.0101, 530},    // 530.25
      {"Pro Mod", false, 1, 42'000},
      {"Exotics", true, 0.25, 4500},
      {"Bracket", false, 0.0575, 520},   // 517.5: halves away from zero
      {"Bracket", true, 1, 16'200},
      {"Muscle", false, 0.3, 1050},
      {"Trucks", true, 0.3, 1575},
      {"Imports", false, 1, 4200},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.cls) + (k.boosted ? " boosted " : " ") + std::to_string(k.damage));
    EXPECT_EQ(RepairCost(k.cls, k.boosted, k.damage), k.cost);
  }
  // A boosted engine costs half as much again. Class names without a price of their own, the empty
  // one included, cost the same as Street.
  struct Rebuild {
    const char* cls;
    int64_t plain, boosted;
  } rebuilds[] = {
      {"Pro Stock", 45'000, 67'500}, {"Pro Mod", 35'000, 52'500}, {"Exotics", 12'000, 18'000},
      {"Bracket", 9'000, 13'500},    {"Muscle", 3'500, 5'250},    {"Trucks", 3'500, 5'250},
      {"Imports", 3'500, 5'250},     {"Street", 3'000, 4'500},    {"Weird", 3'000, 4'500},
      {"", 3'000, 4'500},
  };
  for (const auto& r : rebuilds) {
    SCOPED_TRACE(r.cls);
    EXPECT_EQ(RebuildCost(r.cls, false), r.plain);
    EXPECT_EQ(RebuildCost(r.cls, true), r.boosted);
  }
}

TEST(SpareSales, SellingASpareTakesItOffTheShelfAndBanksHalfItsPrice) {
  Career c = fresh();
  c.AddSpare(Spare{"Tires", "Drag radials, 28 inch", 760, "Street Sedan (career)"});
  c.AddSpare(Spare{"Intake", "Stock intake", 0, "Street Sedan (career)"});
  c.AddSpare(Spare{"Gear ratios", "Close ratios", 75, "Street Sedan (career)"});
  c.AddSpare(Spare{"Made-up step", "Some part", 9, "Street Sedan (career)"});

  // The place counts from 0 on the shelf as it is at the moment of the call.
  Sale s = c.SellSpare(now, 2);
  EXPECT_EQ(s.Received, 38);  // 37.5, halves up
  EXPECT_TRUE(s.done);
  EXPECT_EQ(c.Money, 10'038);
  EXPECT_EQ(c.Ledger.items.back(), (Entry{now, "Sold used transmission gear ratios: Close ratios", 38}));
  ASSERT_EQ(c.Spares.size(), 3u);
  EXPECT_EQ(c.Spares[0].Option, "Drag radials, 28 inch");
  EXPECT_EQ(c.Spares[1].Option, "Stock intake");
  EXPECT_EQ(c.Spares[2].Option, "Some part");

  // A step the shop has no word for is named by itself.
  s = c.SellSpare(now, 2);
  EXPECT_EQ(s.Received, 5);
  EXPECT_EQ(c.Ledger.items.back().Text, "Sold used made-up step: Some part");

  // A part that came with the car goes for nothing and leaves no line.
  const size_t lines = c.Ledger.size();
  s = c.SellSpare(now, 1);
  EXPECT_EQ(s.Received, 0);
  // Received is 0 both for a free part and for a refused sale, so only done tells them apart.
  EXPECT_TRUE(s.done);
  EXPECT_EQ(c.Ledger.size(), lines);
  ASSERT_EQ(c.Spares.size(), 1u);

  // Places off the shelf do nothing.
  for (int64_t bad : {int64_t(-1), int64_t(1), int64_t(3), std::numeric_limits<int64_t>::max()}) {
    s = c.SellSpare(now, bad);
    EXPECT_FALSE(s.done) << bad;
    EXPECT_EQ(s.Received, 0);
  }
  EXPECT_EQ(c.Spares.size(), 1u);

  s = c.SellSpare(now, 0);
  EXPECT_EQ(s.Received, 380);
  EXPECT_TRUE(c.Spares.empty());
  // The opening 10,000 and 38 from the first sale, then 5 and 380; the stock intake added nothing.
  EXPECT_EQ(c.Money, 10'038 + 5 + 380);
  EXPECT_EQ(c.Stats.Earned, 0);  // sales are not winnings
  auto bytes = c.Bytes();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_NE(bytes->find("\"spares\": []"), std::string::npos);
}

}  // namespace
}  // namespace career
