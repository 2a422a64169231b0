// The ghost file and the ghost run's playback between its rows.
#include "racing/ghost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The header numbers carry more decimals than the file keeps, so the test sees the rounding:
// 7.12346 is written as 7.1235. The name holds the separators of both header and rows.
racing::ghostRun sampleRun(size_t rows) {
  racing::ghostRun g;
  g.car = "Kestrel = 454, \"race\"";
  g.feet = 660;
  g.rtn = 0.45678;
  g.et = 7.12346;
  g.mph = 98.766;
  g.date = "Mar 7, 2025 4:05 PM";
  for (size_t i = 0; i < rows; i++) {
    // Sixty rows a second from half a second before the green, so row 30 falls on it: -0.5 + 30/60
    // = 0.
    double t = -0.5 + double(i) / 60;
    g.rows.push_back({t, 1.5 * double(i), 0.7 * double(i), 3000 + 10.5 * double(i), 0.001 * double(i)});
  }
  return g;
}

// Each line has to end in CR LF, the last one too, because the step past the line end relies on
// find succeeding. The caller asserts that ending first.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find("\r\n", at);
    out.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

}  // namespace

TEST(Ghost, TheFileHasItsHeaderAndOneRowALineAndReadsBack) {
  const racing::ghostRun g = sampleRun(31);
  const std::string text = racing::ghostText(g);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "CR LF line ends";
  const auto l = lines(text);
  // Two comment lines and six keys make up the 8. A later line ending in a bare LF would merge
  // with its neighbour here and lower the count.
  ASSERT_EQ(l.size(), 8 + g.rows.size());
  const std::vector<std::string> head = {"# Vantory ghost: the best clean pass for this car at this length.",
                                         "car=Kestrel = 454, \"race\"",
                                         "feet=660",
                                         "rt=0.4568",
                                         "et=7.1235",
                                         "mph=98.77",
                                         "date=Mar 7, 2025 4:05 PM",
                                         "# seconds from the green, feet, mph, rpm, throttle"};
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 8), head);
  EXPECT_EQ(l[8], "-0.5000,0.00,0.00,3000,0.000");
  // Row 30 by hand: 1.5 * 30 = 45 feet, 0.7 * 30 = 21 mph, 3000 + 10.5 * 30 = 3315 rpm and 0.001 *
  // 30 = 0.030 throttle.
  EXPECT_EQ(l[8 + 30], "0.0000,45.00,21.00,3315,0.030");

  auto back = racing::parseGhost(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->car, g.car) << "a name with = and commas stays whole";
  EXPECT_EQ(back->feet, 660);
  // Compared with the rounded number in the file, not with the run that was written.
  EXPECT_DOUBLE_EQ(back->rtn, 0.4568);
  EXPECT_DOUBLE_EQ(back->et, 7.1235);
  EXPECT_DOUBLE_EQ(back->mph, 98.77);
  EXPECT_EQ(back->date, g.date);
  ASSERT_EQ(back->rows.size(), g.rows.size());
  EXPECT_DOUBLE_EQ(back->rows[30].rpm, 3315);
  EXPECT_EQ(racing::ghostText(*back), text) << "what was read writes the same bytes";
}

TEST(Ghost, WhatTheReaderTakesAndRefuses) {
  // Ends its lines with a bare LF, so these cases also show that the reader does not insist on CR
  // LF.
  const std::string head = "car=C\nfeet=1320\nrt=0.5\net=9.5\nmph=140\n";
  auto rows = [](int n, const std::string& row) {
    std::string s;
    for (int i = 0; i < n; i++) s += row + "\n";
    return s;
  };
  // A ghost needs an elapsed time above zero and at least thirty good rows. A short row is skipped
  // without spoiling the file: thirty bad ones and thirty good ones read as 30. The car name may
  // be missing.
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    size_t rows;
  } cases[] = {
      {"thirty rows", head + rows(30, "1,2,3,4,5"), true, 30},
      {"twenty-nine rows", head + rows(29, "1,2,3,4,5"), false, 0},
      {"no elapsed time", "car=C\n" + rows(40, "1,2,3,4,5"), false, 0},
      {"a zero elapsed time", "et=0\n" + rows(40, "1,2,3,4,5"), false, 0},
      {"four fields are no row", head + rows(30, "1,2,3,4") + rows(30, "1,2,3,4,5"), true, 30},
      {"extra fields are ignored", head + rows(30, "1,2,3,4,5,6,7"), true, 30},
      {"blank, comment and spaced lines", "\r\n  # note\r\n  et=9.5 \r\n" + rows(30, " 1, 2 ,3,4,5\r"), true, 30},
      {"unknown keys are ignored", head + "colour=red\n" + rows(30, "1,2,3,4,5"), true, 30},
  };
  for (const Case& c : cases) {
    auto g = racing::parseGhost(c.text);
    EXPECT_EQ(bool(g), c.ok) << c.what;
    if (!g) {
      EXPECT_EQ(g.error(), "not a ghost file") << c.what;
      // A refused file holds an error and no run, so its rows must not be touched.
      continue;
    }
    EXPECT_EQ(g->rows.size(), c.rows) << c.what;
  }
  // A field that is not a number reads as 0, in the header and in a row.
  auto g = racing::parseGhost("et=9.5\nmph=fast\nfeet=x\n" + rows(30, "1,x,3,,5"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->mph, 0);
  EXPECT_EQ(g->feet, 0);
  // The word and the empty field both become 0 and keep their place, so the fields after them do
  // not shift.
  EXPECT_EQ(g->rows[0], (racing::ghostRow{1, 0, 3, 0, 5}));
  // So does a length no int holds, instead of an undefined conversion.
  for (const char* feet : {"1e130", "-3e9", "2147483648"}) {
    auto far = racing::parseGhost("et=9.5\nfeet=" + std::string(feet) + "\n" + rows(30, "1,2,3,4,5"));
    ASSERT_TRUE(far) << feet;
    EXPECT_EQ(far->feet, 0) << feet;
  }
}

TEST(Ghost, PlaybackBeforeBetweenAndAfterTheRows) {
  racing::ghostRun g;
  // The gaps are uneven, 0.5 s and then 1 s, so playback has to use the times and not the row
  // numbers. At 1.05 it is 0.75 of the way from 0.3 to 1.3, which gives 7.5 feet, 15 mph and 5750
  // rpm.
  g.rows = {{-0.2, 0, 0, 4000, 0.5}, {0.3, 0, 0, 5000, 1}, {1.3, 10, 20, 6000, 1}, {2.3, 60, 60, 6500, 0.2}};
  struct Case {
    double x;
    racing::ghostRow want;
  } cases[] = {
      {-5, {-0.2, 0, 0, 4000, 0.5}},  // before the first row: the first row itself
      {-0.2, {-0.2, 0, 0, 4000, 0.5}},
      {0.05, {0.05, 0, 0, 4500, 0.75}},
      {0.3, {0.3, 0, 0, 5000, 1}},  // on a row: that row
      {1.05, {1.05, 7.5, 15, 5750, 1}},
      {1.8, {1.8, 35, 40, 6250, 0.6}},
      {2.3, {2.3, 60, 0, 6500, 0}},  // at and after the last: its place and RPM, standing, off the gas
      {9, {2.3, 60, 0, 6500, 0}},
  };
  for (const Case& c : cases) {
    racing::ghostRow r = g.at(c.x);
    // The time is held within the rows as well: asking for -5 answers -0.2, and asking for 9
    // answers 2.3.
    EXPECT_NEAR(r.t, c.want.t, 1e-12) << c.x;
    EXPECT_NEAR(r.ft, c.want.ft, 1e-9) << c.x;
    EXPECT_NEAR(r.mph, c.want.mph, 1e-9) << c.x;
    EXPECT_NEAR(r.rpm, c.want.rpm, 1e-9) << c.x;
    EXPECT_NEAR(r.thr, c.want.thr, 1e-9) << c.x;
  }
  // Two rows at one moment divide by no zero.
  g.rows = {{0, 0, 0, 1000, 0}, {0, 5, 5, 2000, 1}, {1, 10, 10, 3000, 1}};
  // isfinite rejects infinity and NaN alike, the two results a floating-point division by zero can
  // give.
  EXPECT_TRUE(std::isfinite(g.at(0.5).rpm));
}
