// The table editor on its own: the words it speaks, the step grid values snap to, the cursor at
// the table's edges, the four scopes of a change, typed numbers, and tables with nothing to walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ecu/grid.h"

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A new turbo tune's timing table: nine RPM columns from 750 and seven boost rows from 12 psi of
// vacuum to 15 psi of boost.
ecu::Table timingTable() { return ecu::Default(750, 7000, 5, true, false, 15).Timing; }

ecu::Grid timingGrid(ecu::Table& t) { return {.T = &t, .Name = "Timing", .Unit = "degrees", .Step = 0.5, .Min = -20, .Max = 20, .typed = {}}; }
ecu::Grid fuelGrid(ecu::Table& t) { return {.T = &t, .Name = "Fuel", .Unit = "percent", .Step = 1, .Min = -30, .Max = 50, .typed = {}}; }

std::string type(ecu::Grid& g, const std::string& text) {
  g.typed = text;
  return g.Enter();
}

}  // namespace

TEST(GridWords, NumbersAsTheyAreSpoken) {
  EXPECT_EQ(ecu::trim(12), "12");
  EXPECT_EQ(ecu::trim(7.5), "7.5");
  EXPECT_EQ(ecu::trim(7.46), "7.5");
  EXPECT_EQ(ecu::trim(-0.04), "0");
  EXPECT_EQ(ecu::commas(0), "0");
  EXPECT_EQ(ecu::commas(750), "750");
  EXPECT_EQ(ecu::commas(6750), "6,750");
  EXPECT_EQ(ecu::commas(1234567), "1,234,567");
  EXPECT_EQ(ecu::commas(-12000), "-12,000");
  EXPECT_EQ(ecu::commas(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808");
  EXPECT_EQ(ecu::rpmWords(6749.5), "6,750 RPM") << "halves away from zero";
  EXPECT_EQ(ecu::rpmWords(notANumber), "0 RPM");
  EXPECT_EQ(ecu::LoadWords(-12), "12 psi vacuum");
  EXPECT_EQ(ecu::LoadWords(5), "5 psi boost");
  EXPECT_EQ(ecu::LoadWords(0.05), "no boost");
  EXPECT_EQ(ecu::LoadWords(-0.05), "no boost");
  EXPECT_EQ(ecu::signedWords("degrees", 0.5), "up 0.5 degrees");
  EXPECT_EQ(ecu::signedWords("percent", -1), "down 1 percent");
  ecu::Table t;
  ecu::Grid g = timingGrid(t);
  EXPECT_EQ(g.valueWords(1.5), "plus 1.5 degrees");
  EXPECT_EQ(g.valueWords(-20), "minus 20 degrees");
  EXPECT_EQ(g.valueWords(0.004), "no change");
  EXPECT_EQ(g.valueWords(notANumber), "no change");
}

TEST(GridClamp, ValuesSnapToTheStepAndStayInBounds) {
  ecu::Table t;
  ecu::Grid timing = timingGrid(t), fuel = fuelGrid(t);
  struct Case {
    ecu::Grid* g;
    double in, want;
  } cases[] = {
      {&timing, 3.3, 3.5},   {&timing, 3.2, 3.0},  {&timing, 0.25, 0.5}, {&timing, -0.25, -0.5},
      {&timing, 25, 20},     {&timing, -45, -20},  {&fuel, -45, -30},    {&fuel, 49.6, 50},
      {&fuel, 1e300, 50},    {&fuel, -std::numeric_limits<double>::infinity(), -30},
      {&fuel, notANumber, 0},  // a damaged cell comes back as no change
  };
  for (const auto& c : cases) EXPECT_EQ(c.g->clamp(c.in), c.want) << c.g->Name << " " << c.in;
  // Tenths land on the decimal a tune file shows.
  EXPECT_EQ(ecu::snap(0.5 + 0.1, 0.1), 0.6);
  EXPECT_EQ(ecu::snap(100 * 0.3 + 5, 5), 35);
  EXPECT_EQ(ecu::snap(2.9 + 0.1, 0.1), 3);
}

TEST(Grid, WalksTheTableAndStopsAtItsEdges) {
  ecu::Table t = timingTable();
  ecu::Grid g = timingGrid(t);
  EXPECT_EQ(g.Where(), "Timing table. 750 RPM, 12 psi vacuum: no change. Row 1 of 7, column 1 of 9.");
  EXPECT_EQ(g.Move(0, -1), "Edge. 750 RPM, 12 psi vacuum: no change");
  EXPECT_EQ(g.Move(-1, 0), "Edge. 750 RPM, 12 psi vacuum: no change");
  EXPECT_EQ(g.Move(0, 1), "1,500 RPM, 12 psi vacuum: no change");
  EXPECT_EQ(g.Move(1, 0), "1,500 RPM, 8 psi vacuum: no change");
  EXPECT_EQ(g.Jump(false, true), "6,750 RPM, 8 psi vacuum: no change");
  EXPECT_EQ(g.Move(0, 1), "Edge. 6,750 RPM, 8 psi vacuum: no change");
  EXPECT_EQ(g.Jump(true, true), "6,750 RPM, 15 psi boost: no change");
  EXPECT_EQ(g.Move(1, 0), "Edge. 6,750 RPM, 15 psi boost: no change");
  EXPECT_EQ(g.Jump(true, false), "6,750 RPM, 12 psi vacuum: no change");
  EXPECT_EQ(g.Jump(false, false), "750 RPM, 12 psi vacuum: no change");
  EXPECT_EQ(g.R, 0);
  EXPECT_EQ(g.C, 0);
}

TEST(Grid, ChangesACellARowAColumnOrTheWholeTable) {
  ecu::Table t = timingTable();
  ecu::Grid g = timingGrid(t);
  g.R = 4;  // the 5 psi row
  g.C = 3;  // the 3,000 RPM column
  t.V[4][3] = 19.5;
  EXPECT_EQ(g.Change(1, 0), "plus 20 degrees");
  EXPECT_EQ(g.Change(1, 0), "plus 20 degrees") << "the maximum holds";
  EXPECT_EQ(t.V[4][3], 20);

  t.V[4][3] = 0;
  t.V[4][5] = 0.3;  // off the grid, from a file edited by hand
  EXPECT_EQ(g.Change(1, 1), "5 psi boost row, every RPM, up 0.5 degrees. plus 0.5 degrees");
  for (size_t c = 0; c < t.RPM.size(); c++) EXPECT_EQ(t.V[4][c], c == 5 ? 1.0 : 0.5) << c;
  for (size_t r : {3u, 5u}) EXPECT_EQ(t.V[r][3], 0) << "other rows stay";

  EXPECT_EQ(g.Change(-1, 2), "3,000 RPM column, every boost, down 0.5 degrees. no change");
  for (size_t r = 0; r < t.Load.size(); r++) EXPECT_EQ(t.V[r][3], r == 4 ? 0 : -0.5) << r;
  EXPECT_EQ(t.V[4][2], 0.5) << "other columns stay";

  ecu::Table f = ecu::Default(750, 7000, 5, true, false, 15).Fuel;
  f.V[0][0] = -30;
  ecu::Grid fuel = fuelGrid(f);
  fuel.C = 8;
  EXPECT_EQ(fuel.Change(-1, 3), "Whole table down 1 percent. This cell minus 1 percent");
  for (size_t r = 0; r < f.V.size(); r++)
    for (size_t c = 0; c < f.V[r].size(); c++) EXPECT_EQ(f.V[r][c], r == 0 && c == 0 ? -30 : -1) << r << " " << c;
}

TEST(Grid, TypedNumbersAreSnappedAndClampedAndOthersRefused) {
  ecu::Table t = timingTable();
  ecu::Grid g = timingGrid(t);
  EXPECT_EQ(type(g, "3.3"), "Set. 750 RPM, 12 psi vacuum: plus 3.5 degrees");
  EXPECT_EQ(t.V[0][0], 3.5);
  struct Case {
    std::string typed;
    const char* reply;
    double stored;
  } cases[] = {
      {"-", "Not a number.", 3.5},       {".", "Not a number.", 3.5},
      {"1.2.3", "Not a number.", 3.5},   {"-.5", "Set. 750 RPM, 12 psi vacuum: minus 0.5 degrees", -0.5},
      {"7.", "Set. 750 RPM, 12 psi vacuum: plus 7 degrees", 7},
      {"-45", "Set. 750 RPM, 12 psi vacuum: minus 20 degrees", -20},
      {std::string(400, '9'), "Set. 750 RPM, 12 psi vacuum: plus 20 degrees", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(type(g, c.typed), c.reply);
    EXPECT_EQ(t.V[0][0], c.stored);
    EXPECT_FALSE(g.Typing()) << "the typed text is cleared";
  }
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(type(g, tiny), "Set. 750 RPM, 12 psi vacuum: no change") << "too small for a double is nothing";
  EXPECT_EQ(g.Enter(), g.Where()) << "nothing typed says where the cursor is";
  g.typed = "12";
  g.Move(0, 1);
  EXPECT_FALSE(g.Typing()) << "moving drops a half-typed number";
}

TEST(Grid, ATableWithNothingToWalkDoesNotFault) {
  const std::string none = "No cells: this table's RPM or boost list is empty.";
  struct Case {
    const char* what;
    ecu::Table t;
  } cases[] = {
      {"no RPM entries", {{}, {-12, 0}, {{}, {}}}},
      {"no boost entries", {{750, 1500}, {}, {}}},
      {"nothing at all", {}},
      {"rows that do not match", {{750, 1500}, {-12, 0}, {{1}}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ecu::Grid g = timingGrid(c.t);
    g.R = 3;
    g.C = 5;
    EXPECT_EQ(g.Where(), "Timing table. " + none);
    EXPECT_EQ(g.Cell(), none);
    EXPECT_EQ(g.Move(1, 1), none);
    EXPECT_EQ(g.Jump(true, true), none);
    for (int scope = 0; scope < 4; scope++) EXPECT_EQ(g.Change(1, scope), none);
    EXPECT_EQ(type(g, "5"), none);
    EXPECT_EQ(type(g, "x"), "Not a number.");
  }
  ecu::Grid nothing;
  EXPECT_EQ(nothing.Cell(), none) << "no table";

  // A cursor left past a table that has since shrunk comes back onto it.
  ecu::Table t = timingTable();
  ecu::Grid g = timingGrid(t);
  g.R = 40;
  g.C = -3;
  EXPECT_EQ(g.Cell(), "750 RPM, 15 psi boost: no change");
  // A cell that is not a number is spoken as no change and comes back as no change when stepped.
  t.V[6][0] = notANumber;
  EXPECT_EQ(g.Cell(), "750 RPM, 15 psi boost: no change");
  EXPECT_EQ(g.Change(1, 3), "Whole table up 0.5 degrees. This cell no change");
  EXPECT_EQ(t.V[6][0], 0);
  EXPECT_EQ(t.V[6][1], 0.5);
}
