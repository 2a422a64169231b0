// The spoken summary of a run: a fixture run line by line, and the edges of each of its parts.
#include <gtest/gtest.h>

#include "runlog/file.h"
#include "runlog/summary.h"

using runlog::Sample;

namespace {

// Samples at the times given, the rest of each filled by the caller.
std::vector<Sample> at(std::initializer_list<double> times) {
  // Unlike runlog::at, which finds a sample by distance, this one builds samples from times in
  // seconds.
  std::vector<Sample> v;
  for (double t : times) {
    Sample s;
    s.T = t;
    v.push_back(s);
  }
  return v;
}

}  // namespace

TEST(Summary, AFixtureRunSpeaksEveryPart) {
  auto r = runlog::Load(std::string(VANTORY_FIXTURES) + "/summary run.csv");
  ASSERT_TRUE(r) << r.error().msg;
  // The whole list is compared, so the order of the lines counts and an extra or missing line
  // fails the test.
  EXPECT_EQ(runlog::Summary(*r),
            (std::vector<std::string>{
                "Test Mule, test pass, tune street. Eighth mile 5.81 at 121.4 miles an hour, 60 foot 0.790. Mar 5, "
                "7:09 PM.",
                "Top RPM 7,000, top speed 73.0 miles an hour, top boost 14.0 psi, most timing plus 2.0 degrees.",
                "Wheelspin at 0.05 seconds for 0.10 seconds, at 1.20 seconds for 0.10 seconds; worst slip 55 percent.",
                "Traction control worked from 0.05 to 0.15 seconds, pulling up to 3.5 degrees of timing, cutting up to 5 "
                "percent of the throttle.",
                "Knock from 0.40 seconds, worst 45 percent at 0.60 seconds, 1st gear, 7,000 RPM.",
                "1st gear for 0.60 seconds: in at 4,000 RPM and 0 miles an hour, out at 7,000 RPM and 42 miles an hour, "
                "boost up to 9.0 psi.",
                "2nd gear for 0.40 seconds: in at 5,400 RPM and 50 miles an hour, out at 6,600 RPM and 70 miles an hour, "
                "boost up to 14.0 psi.",
                "The front tires came up 6.2 inches, from 0.05 seconds to 0.15; the wheelie bar carried up to 25 percent "
                "of the car.",
                "Water 185 degrees at the start, 194 at the end. Used 0.30 gallons of fuel, 4.7 left.",
                "Oil pressure ran short for 0.4 seconds, starting at 0.60 seconds: the bearings were starved. A "
                "high-pressure oil pump or a dry sump fixes that.",
                "The fuel system couldn't keep up: at 0.80 seconds the engine got only 85 percent of the fuel it wanted "
                "and ran lean.",
                "60 feet: 6,200 RPM, 46.0 miles an hour, 2nd gear, 9.5 psi.",
                "At 0.00 seconds: Red light.",
                "At 1.28 seconds: Parachute out.",
                "At 1.30 seconds: The car went over backwards.",
            }));
}

TEST(Summary, AShortRunHasLittleToSay) {
  runlog::Run r;
  // Four samples are too few and five are enough, which is why the tests below resize to 5 before
  // asking for a summary.
  r.Samples.resize(4);
  EXPECT_EQ(runlog::Summary(r), std::vector<std::string>{"Little data in this run: it was too short to say much."});
  r.Samples.resize(5);
  r.Car = "Mule";
  auto lines = runlog::Summary(r);
  // Stops the test here if lines are missing, since the checks below index the first two.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Mule.") << "no kind, tune, times or date";
  EXPECT_EQ(lines[1], "Top RPM 0, top speed 0.0 miles an hour.") << "timing of exactly 0 is not said";
}

TEST(Summary, Headlines) {
  struct Case {
    runlog::Marks m;
    const char* line;
  } cases[] = {
      {{.T60 = 1.1, .T660 = 6.2, .MPH660 = 110.25, .T1320 = 9.876, .MPH1320 = 140.04},
       "Car, race. Quarter mile 9.88 at 140.0 miles an hour, 60 foot 1.100."},
      {{.T60 = 1.1, .T660 = 6.2, .MPH660 = 110.26}, "Car, race. Eighth mile 6.20 at 110.3 miles an hour, 60 foot 1.100."},
      {{.T60 = 1.1}, "Car, race, 60 foot 1.100."},
  };
  for (const auto& c : cases) {
    runlog::Run r;
    r.Car = "Car";
    r.Kind = "Race";
    r.Marks = c.m;
    r.Samples.resize(5);
    // The quarter mile wins over the eighth when both are set. Times of the run get two decimals,
    // speeds one and the 60 foot three, so 9.876 is spoken as 9.88. With only a 60 foot time, it
    // joins the opening sentence after a comma. Race is put in lower case.
    EXPECT_EQ(runlog::Summary(r)[0], c.line);
  }
  runlog::Run r;
  r.Car = "Car";
  r.Samples.resize(5);
  r.When = runlog::time_point(std::chrono::seconds(1741219752));  // 00:09 UTC
  r.Zone = 0;
  // With a zone of 0 the same instant falls on 6 March, just after midnight, and the headline
  // leaves out the year.
  EXPECT_EQ(runlog::Summary(r)[0], "Car. Mar 6, 12:09 AM.");
}

TEST(Summary, PeaksSayNegativeTiming) {
  auto v = at({0, 0.1, 0.2, 0.3, 0.4});
  // -3.25 has an exact binary form, so it is a true tie at one decimal. It goes to the even digit,
  // 3.2, as 1.25 goes to 1.2 below; runlog::round sends ties away from zero instead.
  for (auto& s : v) s.TimingDeg = -3.25, s.BoostPsi = 0.5;
  runlog::Run r;
  r.Samples = v;
  EXPECT_EQ(runlog::Summary(r)[1], "Top RPM 0, top speed 0.0 miles an hour, most timing minus 3.2 degrees.")
      << "boost of exactly 0.5 is not said";
  EXPECT_EQ(runlog::signedText(1.25), "plus 1.2");
  EXPECT_EQ(runlog::signedText(0), "0");
}

TEST(Summary, WheelspinBursts) {
  struct Case {
    std::vector<double> slip;
    std::vector<double> mph;
    const char* line;
  } cases[] = {
      {{0.3, 0.5, 0.4, 0.3}, {5, 5, 5, 5}, "Wheelspin at 0.00 seconds for 0.30 seconds; worst slip 50 percent."},
      {{0.3, 0.25, 0.4, 0.1}, {5, 5, 5, 5},
       "Wheelspin at 0.00 seconds for 0.10 seconds, at 0.20 seconds for 0.10 seconds; worst slip 40 percent."},
      {{0.9, 0.9, 0.9, 0.9}, {3, 3, 3, 3}, "No wheelspin."},
  };
  for (const auto& c : cases) {
    auto v = at({0, 0.1, 0.2, 0.3});
    for (size_t i = 0; i < v.size(); i++) v[i].Slip = c.slip[i], v[i].MPH = c.mph[i];
    auto lines = runlog::traction(v);
    ASSERT_EQ(lines.size(), 1u) << "no traction-control line without its work";
    // A burst runs from its first slipping sample to the first one that grips, or to the end of
    // the run. Slip of exactly 0.25 counts as grip, so it splits the second case in two, and slip
    // at 3 mph is ignored however large.
    EXPECT_EQ(lines[0], c.line);
  }
  auto v = at({0, 0.1, 0.2});
  // A pull of 0.1 degrees and a cut of 0.01 are too small to count. Only the middle sample does,
  // so the work starts and ends at 0.10 s and no timing pull is mentioned.
  v[0].TCPullDeg = 0.1, v[1].TCCut = 0.02, v[2].TCCut = 0.01;
  auto lines = runlog::traction(v);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Traction control worked from 0.10 to 0.10 seconds, cutting up to 2 percent of the throttle.");
}

TEST(Summary, KnockGearsAndChassisEdges) {
  auto v = at({0, 0.05, 0.1, 0.15, 0.2, 0.29, 0.3});
  EXPECT_EQ(runlog::knock(v), "No knock.");
  v[1].Knock = 0.2;
  // Knock of 0.2 at 0.05 s is too light to start the line. Two samples tie at 0.5 and the earlier
  // one is named as the worst. 6,499.5 RPM rounds up to 6,500.
  v[2].Knock = 0.5, v[2].Gear = 1, v[2].RPM = 6499.5;
  v[4].Knock = 0.5;
  EXPECT_EQ(runlog::knock(v), "Knock from 0.10 seconds, worst 50 percent at 0.10 seconds, 2nd gear, 6,500 RPM.");

  // Neutral first, then first for 0.10 s, second for 0.09 s, first again briefly.
  const int gear[] = {-1, 0, 0, 0, 1, 1, 0};
  // 1st runs from the sample at 0.05 s to the one at 0.15 s, which is 0.10 s and just long enough
  // to be spoken. 2nd lasts 0.09 s and the return to 1st a single sample, so both are left out, as
  // is neutral.
  for (size_t i = 0; i < v.size(); i++) v[i].Gear = gear[i], v[i].MPH = double(i) * 10;
  auto g = runlog::gears(v);
  ASSERT_EQ(g.size(), 1u) << testing::PrintToString(g);
  EXPECT_EQ(g[0], "1st gear for 0.10 seconds: in at 0 RPM and 10 miles an hour, out at 0 RPM and 30 miles an hour.");

  EXPECT_TRUE(runlog::chassisLines(v).empty()) << "nothing rose, no water, no oil";
  v[3].PitchDeg = 0.31;
  // The low-oil flag alone is not enough: 3,000 RPM exactly is not above the limit, so the oil
  // goes unmentioned for now.
  v[5].OilPsi = 5, v[5].RPM = 3000, v[5].OilLow = true;
  auto c = runlog::chassisLines(v);
  EXPECT_EQ(c, std::vector<std::string>{"The nose rose 0.3 degrees; the front tires stayed down."})
      << "no oil line without a sample above 3,000 RPM";
  // One sample above 3,000 RPM with a pressure reading brings the oil line in, and the flagged
  // sample before it is then reported.
  v[6].OilPsi = 40, v[6].RPM = 3001;
  v.back().FuelGal = 3;
  c = runlog::chassisLines(v);
  EXPECT_EQ(c.back(), "Oil pressure ran short for 0.1 seconds, starting at 0.29 seconds: the bearings were starved. A "
                      "high-pressure oil pump or a dry sump fixes that.");
  EXPECT_EQ(c.size(), 2u) << "coolant of 0 at both ends leaves out water and fuel";
  v[5].OilLow = false;
  // The lowest pressure is taken only from samples above 3,000 RPM, so the 5 psi at exactly 3,000
  // is passed over and 40 is spoken.
  EXPECT_EQ(runlog::chassisLines(v).back(), "Oil pressure stayed at 40 psi or more at speed.");
}
