/*
 * Checks the player's racing record both as a file and in memory: two counters for wins and
 * losses, and a map of text keys for dial-ins, racers' times and launch lags. Setters format
 * numbers into text under keys such as dial|A|1320, getters turn that text back into numbers, and
 * parse and text carry the whole record from and to a file. Tests often write through one side and
 * read through the other, so key layout, decimals and the cleaning of names must agree on both.
 * The last test covers rounding dial-ins to hundredths, including after a trip through the stored
 * text.
 */
#include "racing/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using racing::racingData;

namespace {

// Binary mode keeps each CR LF as it is on disk, which the byte-for-byte comparison needs. A
// missing file is reported but does not stop the test; the result is then an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VANTORY_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stores the list through set, past addOppET and its formatting, so a test can plant junk, empty
// entries and negative times.
racingData withTimes(const std::string& list) {
  racingData r;
  r.set("times|Dusty|1320", list);
  return r;
}

}  // namespace

// An old file, then a won race, a lost one, two dial-ins, six passes of a racer and its launch lag.
TEST(RacingRecord, AScriptedSeasonWritesTheFileByteForByte) {
  racingData r = racingData::parse(fixture("racing_before.txt"));
  EXPECT_EQ(r.wins, 4);
  EXPECT_EQ(r.losses, 2);
  EXPECT_DOUBLE_EQ(r.dial("Race cam 454", 1320), 11.0) << "a line ending in LF alone still loads";
  EXPECT_EQ(r.get("# note"), "") << "comment lines are not keys";

  r.wins++;
  r.losses++;
  r.setDial("Race cam 454", 1320, 10.5);
  r.setDial("Race cam 454", 660, racing::TimeTrialDial(6.42));
  // Six times go in but five are kept, so 10.1 is pushed out and the saved list starts at 10.2.
  for (double et : {10.1, 10.2, 10.4, 10.35, 10.3, 10.25}) r.addOppET("Dusty", 1320, et);
  r.setLag("Dusty", 0.042);
  // A lag of 0 means nothing was measured, so the 0.042 set just before must survive into the
  // file.
  r.setLag("Dusty", 0);

  const std::string want = fixture("racing_after.txt");
  EXPECT_EQ(r.text(), want);
  // What a save wrote, loaded and saved again, is the same file.
  EXPECT_EQ(racingData::parse(want).text(), want);
}

TEST(RacingRecord, LinesThatLoadAndLinesThatDoNot) {
  racingData r = racingData::parse(
      "wins=many\r\nlosses=7\r\nno equals here\r\n#dial|X|1320=9.00\r\n"
      "dial|A|1320=9.00\r\ndial|A|1320=9.50\r\n key with spaces = value=with=equals\r\n=\r\nlast|line=no end");
  EXPECT_EQ(r.wins, 0) << "a count that is not a number";
  EXPECT_EQ(r.losses, 7);
  EXPECT_DOUBLE_EQ(r.dial("A", 1320), 9.5) << "a later line replaces an earlier one";
  EXPECT_EQ(r.get(" key with spaces "), " value=with=equals") << "cut at the first =, spaces kept";
  EXPECT_EQ(r.get("last|line"), "no end");
  EXPECT_EQ(r.get("#dial|X|1320"), "");
  // The counters live outside the map, so wins and losses add nothing to this count.
  EXPECT_EQ(r.vals.size(), 4u);  // A, the spaced key, the empty key and the last line
}

TEST(RacingRecord, StoredNumbersThatDoNotParseReadAsZero) {
  racingData r;
  for (const char* v : {"", "fast", "9.5s", " 9.5", "nan", "inf"}) {
    r.set("dial|A|1320", v);
    r.set("rollout|Dusty", v);
    EXPECT_EQ(r.dial("A", 1320), 0) << v;
    EXPECT_EQ(r.lag("Dusty"), 0) << v;
  }
  EXPECT_EQ(r.dial("nobody", 660), 0);
}

TEST(RacingRecord, ARacersTimeIsTheMeanOfItsLastTwoUsableOnes) {
  struct {
    const char* list;
    double want;
  } cases[] = {
      {"10.100,10.200,10.400", 10.3},
      {"9.800", 9.8},
      {"", 0},
      {"10.000,10.200,junk,", 10.1},
      {"10.000,10.600,0.000,-1.000", 10.3},
      {"9.900,nan,inf", 9.9},
      {"bad,worse", 0},
  };
  // Unusable entries are dropped before the last two are picked: in 10.000,10.600,0.000,-1.000 the
  // zero and the negative go, and (10.0 + 10.6) / 2 gives 10.3. A single usable time stands alone.
  for (const auto& c : cases) EXPECT_NEAR(withTimes(c.list).oppET("Dusty", 1320), c.want, 1e-9) << c.list;
  EXPECT_EQ(withTimes("10.000").oppET("Dusty", 660), 0) << "each length keeps its own times";
}

TEST(RacingRecord, AddingATimeKeepsTheLastFive) {
  racingData r;
  r.addOppET("Dusty", 660, 6.4);
  EXPECT_EQ(r.get("times|Dusty|660"), "6.400");
  r = withTimes("10.1,10.2,10.3,10.4,10.5");
  r.addOppET("Dusty", 1320, 10.25);
  // Only the new time is formatted to three decimals; the older entries keep the text they were
  // loaded with.
  EXPECT_EQ(r.get("times|Dusty|1320"), "10.2,10.3,10.4,10.5,10.250");
  EXPECT_NEAR(r.oppET("Dusty", 1320), 10.375, 1e-9);
}

TEST(RacingRecord, ALaunchLagIsKeptUntilANewOneIsMeasured) {
  racingData r;
  r.setLag("Dusty", 0.0456);
  EXPECT_EQ(r.get("rollout|Dusty"), "0.046");
  for (double no : {0.0, -0.1}) {
    r.setLag("Dusty", no);
    EXPECT_DOUBLE_EQ(r.lag("Dusty"), 0.046);
  }
  r.setLag("Newcomer", 0);
  EXPECT_TRUE(r.vals.find("rollout|Newcomer") == r.vals.end());
}

// Car names come from files the player edits: none may add a line, cut a key or reach a counter.
TEST(RacingRecord, ANameWithEqualsAndLineBreaksRoundTripsOnItsOwnLine) {
  const std::string name = "Bad=Name\r\nwins=99\nlosses=";
  racingData r;
  r.wins = 2;
  r.setDial(name, 1320, 9.87);
  r.addOppET(name, 660, 6.5);
  r.setLag(name, 0.03);
  std::string text = r.text();
  // Three lines for the heading and the two counters, and three for the keys set above; a line
  // break let through from the name would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 3);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3 + 3);
  EXPECT_NE(text.find("dial|Bad-Name  wins-99 losses-|1320=9.87\r\n"), std::string::npos) << text;

  racingData back = racingData::parse(text);
  EXPECT_EQ(back.wins, 2);
  EXPECT_EQ(back.losses, 0);
  // The lookup takes the raw name, so getters must clean it just as setters do: = becomes a dash,
  // and CR and LF become one space each.
  EXPECT_DOUBLE_EQ(back.dial(name, 1320), 9.87);
  EXPECT_DOUBLE_EQ(back.oppET(name, 660), 6.5);
  EXPECT_DOUBLE_EQ(back.lag(name), 0.03);
  EXPECT_EQ(back.text(), text);
}

TEST(RacingRecord, SavedKeysComeInByteOrderAfterTheCounters) {
  racingData r;
  for (const char* car : {"b", "B", "a", "\xc3\xa9t\xc3\xa9", "A"}) r.setDial(car, 660, 7);
  r.set("Z", "1");
  std::string text = r.text();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Bytes put capitals before small letters, and the accented name last because its first byte is
  // 0xC3. Z comes ahead of every dial key for the same reason.
  std::vector<std::string> want = {
      "# Vantory: dial-ins, the computer racers' times, and your race record. Safe to delete.",
      "wins=0", "losses=0", "Z=1", "dial|A|660=7.00", "dial|B|660=7.00", "dial|a|660=7.00", "dial|b|660=7.00",
      "dial|\xc3\xa9t\xc3\xa9|660=7.00"};
  EXPECT_EQ(lines, want);
}

// Exact hundredths stay where they are; anything above goes up to the next.
TEST(Dials, UpToTheNextHundredthWithoutFloatingPointCreep) {
  struct {
    double x, up, trial;
  } cases[] = {
      {8.21, 8.21, 8.22}, {9.21, 9.21, 9.22}, {9.5, 9.5, 9.51}, {8.211, 8.22, 8.23},
      {9.2001, 9.21, 9.22}, {10.999, 11.0, 11.01}, {4.1, 4.1, 4.11},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(racing::CeilHundredth(c.x), c.up) << c.x;
    EXPECT_DOUBLE_EQ(racing::TimeTrialDial(c.x), c.trial) << c.x;
  }
  // Every dial-in a file can hold reads back as itself, and a time trial on it adds one hundredth.
  racingData r;
  // Covers 3.00 to 30.00 in steps of a hundredth, through the text setDial writes. An assertion is
  // used so that a rounding error stops at the first bad value instead of printing thousands.
  for (int h = 300; h <= 3000; h++) {
    r.setDial("car", 1320, h / 100.0);
    double read = r.dial("car", 1320);
    ASSERT_DOUBLE_EQ(racing::CeilHundredth(read), h / 100.0) << h;
    ASSERT_DOUBLE_EQ(racing::TimeTrialDial(read), (h + 1) / 100.0) << h;
  }
}
