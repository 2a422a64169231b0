// Numbers read back from the game's files: a NaN or an infinity is no number, whichever file it is
// found in, so it never reaches a time, a speed or a dial-in.
#include <gtest/gtest.h>

#include "racing/ghost.h"
#include "racing/number.h"
#include "racing/record.h"

namespace {

const char* const nonFinite[] = {"nan", "-nan", "NaN", "inf", "-inf", "infinity", "1e999", "-1e999"};

std::string rows(int n, const std::string& row) {
  std::string s;
  for (int i = 0; i < n; i++) s += row + "\n";
  return s;
}

}  // namespace

TEST(FileNumbers, TheWholeTextAsAFiniteNumber) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"9.5", 9.5},   {"-0.25", -0.25}, {"1e3", 1000}, {"1e308", 1e308}, {"", std::nullopt},
               {"9.5s", std::nullopt}, {" 9.5", std::nullopt}, {"+1", std::nullopt}, {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(racing::finiteNumber(c.text), c.want) << c.text;
  for (const char* v : nonFinite) EXPECT_EQ(racing::finiteNumber(v), std::nullopt) << v;
}

TEST(FileNumbers, GhostAndDialInFilesTreatNonFiniteValuesAsNotANumber) {
  for (const char* v : nonFinite) {
    const std::string value(v);
    auto noET = racing::parseGhost("et=" + value + "\n" + rows(30, "1,2,3,4,5"));
    EXPECT_FALSE(noET) << v << ": the elapsed time is no number, so no ghost";
    auto g = racing::parseGhost("et=9.5\nmph=" + value + "\nrt=" + value + "\n" + rows(30, "1," + value + ",3,4,5"));
    ASSERT_TRUE(g) << v;
    EXPECT_EQ(g->mph, 0) << v;
    EXPECT_EQ(g->rtn, 0) << v;
    EXPECT_EQ(g->rows[0], (racing::ghostRow{1, 0, 3, 4, 5})) << v;

    racing::racingData r;
    r.set("dial|A|1320", value);
    r.set("rollout|Dusty", value);
    EXPECT_EQ(r.dial("A", 1320), 0) << v;
    EXPECT_EQ(r.lag("Dusty"), 0) << v;
  }
}
