/*
 * Checks the text made for a listener and the text written back into a script: rounded numbers,
 * formulas turned into words, and unit names turned into source. The first two need no script, but
 * unitExpr takes one because the prefix it writes depends on the script's own units instance.
 */
#include <gtest/gtest.h>

#include "vuveru/format_number.h"
#include "vuveru/script.h"

using namespace vuveru;

TEST(FormatNumber, SpokenNumbers) {
  struct Case {
    // Halves round away from zero, and a result of zero loses its minus sign, as -0.0001 shows.
    // 1.005 gives 1 because the nearest double lies just below it. A negative d acts like 0 here.
    double x;
    int64_t d;
    std::string want;
  } cases[] = {
      {2.5, 0, "3"},        {-2.5, 0, "minus 3"}, {0.125, 2, "0.13"},  {3.10, 2, "3.1"},
      {4.0, 2, "4"},        {-0.0001, 2, "0"},    {-0.0, 0, "0"},      {1234567, 1, "1234567"},
      {1.005, 2, "1"},      {7.25, -3, "7"},      {-12.345, 1, "minus 12.3"}, {100, 0, "100"},
      {0.5, 0, "1"},        {-0.5, 0, "minus 1"}, {1e-9, 3, "0"},      {6500, 0, "6500"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.x, c.d), c.want) << c.x << " " << c.d;
}

TEST(FormatNumber, RoundTo) {
  EXPECT_DOUBLE_EQ(roundTo(2, 1.005), 1.0);
  EXPECT_DOUBLE_EQ(roundTo(0, 2.5), 3);
  EXPECT_DOUBLE_EQ(roundTo(0, -2.5), -3);
  EXPECT_DOUBLE_EQ(roundTo(1, 0.25), 0.3);
  // Unlike FormatNumber, roundTo accepts negative digits: -1 rounds to tens.
  EXPECT_DOUBLE_EQ(roundTo(-1, 1234), 1230);
}

TEST(Speakable, FormulasInWords) {
  // A minus between values is kept apart from a sign, and a lone hyphen is left as it is.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"2 * 360 * units.deg", "2 times 360 times degrees"},
      {"-3.5", "minus 3.5"},
      {"600 * units.lb_ft", "600 times pounds ft"},
      {"bore / 2 - 1", "bore divided by 2 minus 1"},
      {"circle_area(radius: 1.5 * units.inch)", "circle area radius 1.5 times inches"},
      {"\"Thunder 454\"", "Thunder 454"},
      {"constants.pi+1", "pi plus 1"},
      {"f(a,b)", "f a, b"},
      {"  lots   of\tspace ", "lots of space"},
      {"-", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(speakable(c.text), c.want) << c.text;
}

TEST(UnitExpr, AgainstTheScriptsUnits) {
  auto plain = ParseScript("x()");
  ASSERT_TRUE(plain);
  EXPECT_EQ(unitExpr(**plain, "inch"), " * units.inch");
  EXPECT_EQ(unitExpr(**plain, "lb_ft/deg"), " * units.lb_ft / units.deg");
  EXPECT_EQ(unitExpr(**plain, "kg*m2"), " * units.kg * units.m2");
  // These have no units member to multiply by, so nothing may be appended to the number.
  for (auto u : {"", "k_carb", "k_28inH2O", "percent"}) EXPECT_EQ(unitExpr(**plain, u), "") << u;
  auto own = ParseScript("units u()");
  ASSERT_TRUE(own);
  // A script that declares its own units instance gets that name as the prefix in place of units.
  EXPECT_EQ(unitExpr(**own, "mm"), " * u.mm");
}
