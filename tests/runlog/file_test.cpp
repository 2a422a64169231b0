// Run-log files: a scripted pass through the logger against a golden file, reading back this and
// older column counts, damaged files, names, listing and the number forms.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "runlog/file.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;
using runlog::Sample;

namespace {

fs::path fixture(const std::string& name) { return fs::path(VANTORY_FIXTURES) / name; }

// 19:09:12 on 5 March 2025 at five hours behind UTC.
runlog::time_point marchFifth() { return runlog::time_point(std::chrono::seconds(1741219752)); }
// Seconds to add to UTC for local time: 00:09:12 on 6 March less 18,000 s is 19:09:12 on 5 March,
// so the zone changes the date as well as the hour.
constexpr int eastern = -5 * 3600;

// One tick of a 12-second pass: launched with wheelspin and the front end up, four gears, knock in
// second, nitrous, a fuel pump that falls behind, oil that runs short at the top of third, the
// finish at 8 s, the chute, a downshift while braking, stopped at 12 s.
std::pair<Sample, runlog::Status> passTick(int tick) {
  double t = tick / 60.0;
  Sample s;
  s.T = t;
  // Gears count from 0 for 1st, so 0 to 3 are the four gears and the final 2 is the downshift to
  // 3rd. Shifts fall at 1.8, 4 and 7 s.
  s.Gear = t < 1.8 ? 0 : t < 4 ? 1 : t < 7 ? 2 : t < 11 ? 3 : 2;
  // Speed climbs to 168 mph at 8 s, then drops 42.5 mph each second. It first falls under 1 mph at
  // tick 716, or 11.93 s, which is what ends the run; the floor of 0 keeps it from going negative
  // later.
  s.MPH = t < 8 ? 21 * t : std::max(0.0, 168 - 42.5 * (t - 8));
  // Distance agrees with the speed above: both branches give 985.6 ft at 8 s, and 246.4 ft/s is
  // 168 mph. Change one formula and the other needs the same change.
  s.Feet = t < 8 ? 15.4 * t * t : 985.6 + 246.4 * (t - 8) - 31.2 * (t - 8) * (t - 8);
  s.RPM = t < 8 ? 4200 + 1400 * std::fmod(t, 1.8) : 3000 - 150 * (t - 8);
  s.AccelG = t < 8 ? 0.96 : -1.9;
  s.Throttle = t < 8 ? 1 : 0;
  s.BoostPsi = t < 8 ? std::min(22.0, 4 * t) : -12;
  s.TimingDeg = t < 1 ? -4 : 2.5;
  s.FuelPct = t < 1 ? 8 : 3;
  s.Knock = t > 2.5 && t < 3 ? 0.45 : 0;
  s.Slip = t > 0.2 && t < 0.7 ? 0.42 : 0.06;
  s.WheelMph = s.MPH * (1 + s.Slip);
  s.TCPullDeg = t > 0.2 && t < 0.7 ? 3.5 : 0;
  s.TCCut = t > 0.3 && t < 0.5 ? 0.15 : 0;
  s.TireTempC = 60 + 2 * t;
  s.Nitrous = t > 1 && t < 7;
  s.PitchDeg = t < 1 ? 3.2 : 0.4;
  s.FrontLiftIn = t > 0.1 && t < 0.6 ? 4.5 : 0;
  s.BarLoad = t > 0.1 && t < 0.6 ? 0.12 : 0;
  s.CoolantC = 85 + 0.4 * t;
  s.FuelGal = 5 - 0.05 * t;
  s.FuelSupply = t > 5.5 && t < 6 ? 0.88 : 1;
  // At 6.5 s the engine turns 5,740 RPM and needs about 40 psi by the 7 psi per 1,000 RPM rule
  // checked below, so 22 is short. The usual 65 covers the highest RPM this pass reaches.
  s.OilPsi = t > 6.5 && t < 7 ? 22 : 65;
  runlog::Status st;
  st.finished = t >= 8;
  st.parachute = t >= 9;
  return {s, st};
}

runlog::Run scriptedPass() {
  runlog::Logger l;
  runlog::Run head;
  // Quotes and a comma in the name force the CSV writer to quote and escape the field, and make
  // the folder name differ from the car's name.
  head.Car = "1996 Kestrel \"Prairie\", 454";
  head.Tune = " soft launch";
  head.Kind = "Test pass";
  head.When = marchFifth();
  head.Zone = eastern;
  l.Open(head, 0);
  for (int tick = 1; tick < 60 * 60; tick++) {
    auto [s, st] = passTick(tick);
    // Step returns true once the run is over. The loop's limit of one minute only matters if that
    // never happens.
    if (l.Step(s, st)) break;
  }
  // Close hands over the run and leaves the logger without one, so it can be dereferenced here
  // only because Open came first.
  runlog::Run r = *l.Close();
  // The marks are filled in by hand after the run is closed. They are given by position, so
  // reordering the fields of Marks would move these numbers to other marks.
  r.Marks = {1.05, 3.2, 5.81, 121.35, 7.02, 8.44, 165.1, 0.512};
  return r;
}

}  // namespace

TEST(RunFile, AScriptedPassWritesTheGoldenFileAndReadsBack) {
  TempDir d;
  runlog::Run r = scriptedPass();
  // Ticks 1, 4, 7 and so on up to 715 make (715 - 1) / 3 + 1 = 239 samples. The run ends on tick
  // 716, which is not a sampling tick.
  ASSERT_EQ(r.Samples.size(), 239u) << "every third tick from the first until it stops, at 11.93 s";
  auto p = runlog::Save(d.path, r);
  ASSERT_TRUE(p) << p.error().msg;
  // Each quote in the car's name turns into a space, while the comma is allowed to stay. The file
  // name is the local time, not UTC.
  EXPECT_EQ(*p, d.path / "1996 Kestrel  Prairie , 454" / "2025-03-05 190912.csv");
  std::string bytes = readFile(*p);
  EXPECT_EQ(bytes, readFile(fixture("pass.csv")));

  auto back = runlog::Load(*p);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ(back->Car, r.Car);
  EXPECT_EQ(back->Tune, r.Tune) << "a leading blank survives its quotes";
  EXPECT_EQ(back->Kind, r.Kind);
  EXPECT_EQ(back->When, r.When);
  EXPECT_EQ(back->Zone, r.Zone);
  EXPECT_EQ(back->Marks, r.Marks);
  // Event times can be compared exactly because the scripted shifts and the chute fall on 1.8, 4,
  // 7 and 9 s, which lose nothing when written as decimals.
  EXPECT_EQ(back->Events, r.Events);
  ASSERT_EQ(back->Samples.size(), r.Samples.size());
  for (size_t i = 0; i < r.Samples.size(); i++) {
    const Sample &a = r.Samples[i], &b = back->Samples[i];
    SCOPED_TRACE(i);
    // Each tolerance is half of the last digit written, plus a hair for floating point: 5.01e-4
    // for three decimals, 0.501 for whole RPM. Adding or dropping decimals in a column means
    // changing its tolerance here.
    EXPECT_NEAR(b.T, a.T, 5.01e-4);
    EXPECT_NEAR(b.RPM, a.RPM, 0.501);
    EXPECT_NEAR(b.MPH, a.MPH, 5.01e-3);
    EXPECT_NEAR(b.Feet, a.Feet, 5.01e-3);
    EXPECT_EQ(b.Gear, a.Gear);
    EXPECT_NEAR(b.Throttle, a.Throttle, 5.01e-4);
    EXPECT_NEAR(b.BoostPsi, a.BoostPsi, 5.01e-3);
    EXPECT_NEAR(b.TimingDeg, a.TimingDeg, 5.01e-3);
    EXPECT_NEAR(b.FuelPct, a.FuelPct, 5.01e-3);
    EXPECT_NEAR(b.Knock, a.Knock, 5.01e-4);
    EXPECT_NEAR(b.Slip, a.Slip, 5.01e-4);
    EXPECT_NEAR(b.WheelMph, a.WheelMph, 5.01e-3);
    EXPECT_NEAR(b.TCPullDeg, a.TCPullDeg, 5.01e-3);
    EXPECT_NEAR(b.TCCut, a.TCCut, 5.01e-4);
    // Temperatures are written in Fahrenheit to one decimal, so the error in Celsius is smaller
    // still, about 0.03.
    EXPECT_NEAR(b.TireTempC, a.TireTempC, 0.0501);
    EXPECT_EQ(b.Nitrous, a.Nitrous);
    EXPECT_NEAR(b.PitchDeg, a.PitchDeg, 5.01e-3);
    EXPECT_NEAR(b.FrontLiftIn, a.FrontLiftIn, 0.0501);
    EXPECT_NEAR(b.BarLoad, a.BarLoad, 5.01e-4);
    EXPECT_NEAR(b.CoolantC, a.CoolantC, 0.0501);
    EXPECT_NEAR(b.FuelGal, a.FuelGal, 5.01e-3);
    EXPECT_NEAR(b.FuelSupply, a.FuelSupply, 5.01e-4);
    EXPECT_NEAR(b.OilPsi, a.OilPsi, 0.0501);
    EXPECT_EQ(b.OilLow, b.RPM >= 1500 && b.OilPsi < 7 * b.RPM / 1000) << "worked out again from the pressure";
    // Acceleration has no column in the file, so it comes back as 0 although the pass set it.
    EXPECT_EQ(b.AccelG, 0);
  }
  // Rounding must settle after one trip: encoding the rounded values again may not shift a digit.
  EXPECT_EQ(runlog::Encode(*back), bytes) << "what was read writes the same file";
}

TEST(RunFile, TheLoggerSamplesEveryThirdTickForSixtySecondsAndNotesUpshiftsOnly) {
  runlog::Logger l;
  l.Open(runlog::Run{}, -1);
  // Gears through the pass: neutral into first, up to third, back to second, neutral, reverse.
  const int gearAt[] = {-1, 0, 0, 1, 2, 1, -1, -2, 0};
  runlog::Status st;
  st.finished = false;
  bool ended = false;
  int tick = 0;
  // The limit of 62 s lies past the expected end, so a logger that never stops fails the check
  // below instead of looping for ever.
  for (; tick < 62 * 60 && !ended; tick++) {
    Sample s;
    s.T = tick / 60.0;
    // At a steady 50 mph, and never finished, the car cannot end the run by stopping; that leaves
    // the time limit.
    s.MPH = 50;
    // One entry for each second; past the end of the table the last entry, 1st gear, holds.
    s.Gear = gearAt[std::min<size_t>(size_t(tick / 60), std::size(gearAt) - 1)];
    ended = l.Step(s, st);
  }
  // The loop adds one more to tick after Step returns true, hence the - 1. Tick 3600, at exactly
  // 60 s, is still inside the run.
  EXPECT_EQ(tick - 1, 60 * 60 + 1) << "ends on the first tick past 60 s";
  const runlog::Run& r = *l.run;
  // Ticks 0, 3, 6 and on to 3600 give 3600 / 3 + 1 samples.
  ASSERT_EQ(r.Samples.size(), 1201u);
  EXPECT_EQ(r.Samples[1].T, 3 / 60.0);
  EXPECT_EQ(r.Samples.back().T, 60.0);
  std::vector<std::string> events;
  for (const auto& e : r.Events) events.push_back(e.Text);
  // Shifting down from 3rd to 2nd, and going into neutral or reverse, leaves no event. Going from
  // reverse into 1st counts as a shift up.
  EXPECT_EQ(events, (std::vector<std::string>{"Shift to 1st", "Shift to 2nd", "Shift to 3rd", "Shift to 1st"}));
}

TEST(RunFile, ARunEndsStoppedPastTheFinishOrOffTheStrip) {
  struct Case {
    double mph, feet;
    bool finished, onStrip;
    bool ends;
  } cases[] = {
      {0.9, 1400, false, true, true},   // stopped past the race length
      {0.9, 1300, true, true, true},    // stopped after the finish
      {1.0, 1400, true, true, false},   // still rolling at 1 mph
      {0.5, 1300, false, true, false},  // stopped short of the line
      {40, 900, false, false, true},    // off the strip
  };
  for (const auto& c : cases) {
    runlog::Logger l;
    l.Open(runlog::Run{}, 0);
    Sample s;
    s.T = 9;
    s.MPH = c.mph;
    s.Feet = c.feet;
    runlog::Status st;
    st.finished = c.finished;
    st.onStrip = c.onStrip;
    st.raceFeet = 1320;
    // Under 1 mph the run ends if the car has finished or is beyond raceFeet. Leaving the strip
    // ends it at speed, as the 40 mph case shows.
    EXPECT_EQ(l.Step(s, st), c.ends) << c.mph << " mph at " << c.feet << " ft";
  }
}

TEST(RunFile, TheParachuteAndTheRedLightAreNotedOnce) {
  runlog::Logger l;
  l.Open(runlog::Run{}, 0);
  runlog::Status st;
  for (int i = 0; i < 10; i++) {
    // Both flags stay on once set, as they would in play, so the logger has to remember what it
    // has noted. They come on at steps 2 and 5, between the sampled steps 0, 3 and 6, so events
    // cannot wait for a sample.
    st.red = i >= 2;
    st.parachute = i >= 5;
    Sample s;
    s.T = i * 0.1;
    s.MPH = 30;
    l.Step(s, st);
  }
  ASSERT_EQ(l.run->Events.size(), 2u);
  EXPECT_EQ(l.run->Events[0], (runlog::Event{0.2, "Red light"}));
  EXPECT_EQ(l.run->Events[1], (runlog::Event{0.5, "Parachute out"}));
  EXPECT_TRUE(l.Close());
  // Close also clears the remembered flags, so the next run can note its own red light and
  // parachute.
  EXPECT_FALSE(l.red || l.chute || l.run);
}

TEST(RunFile, OlderFilesWithFewerColumnsLoad) {
  auto old16 = runlog::Load(fixture("sixteen columns.csv"));
  ASSERT_TRUE(old16) << old16.error().msg;
  ASSERT_EQ(old16->Samples.size(), 2u);
  const Sample& a = old16->Samples[1];
  EXPECT_DOUBLE_EQ(a.T, 0.05);
  EXPECT_EQ(a.RPM, 4120);
  EXPECT_EQ(a.Gear, 0);
  EXPECT_DOUBLE_EQ(a.Throttle, 1);
  EXPECT_DOUBLE_EQ(a.Slip, 0.125);
  EXPECT_DOUBLE_EQ(a.TCCut, 0.1);
  EXPECT_NEAR(a.TireTempC, 90, 1e-12);
  EXPECT_TRUE(a.Nitrous);
  // Columns the older file lacks stay at 0, even the fuel supply, where a healthy engine would
  // read 1.
  EXPECT_EQ(a.PitchDeg + a.FrontLiftIn + a.BarLoad + a.CoolantC + a.FuelGal + a.FuelSupply + a.OilPsi, 0);
  // With the pressure at 0 and 4,120 RPM the usual rule would call the oil low; the flag must
  // depend on the column being there.
  EXPECT_FALSE(a.OilLow);
  EXPECT_EQ(old16->Car, "Old Timer");
  EXPECT_EQ(old16->Marks.T60, 1.5);

  auto old22 = runlog::Load(fixture("twenty-two columns.csv"));
  ASSERT_TRUE(old22) << old22.error().msg;
  ASSERT_EQ(old22->Samples.size(), 2u);
  const Sample& b = old22->Samples[0];
  EXPECT_EQ(b.Gear, 1);
  EXPECT_DOUBLE_EQ(b.PitchDeg, 1.25);
  EXPECT_DOUBLE_EQ(b.FrontLiftIn, 2.5);
  EXPECT_DOUBLE_EQ(b.BarLoad, 0.3);
  EXPECT_NEAR(b.CoolantC, 90, 1e-12);
  EXPECT_DOUBLE_EQ(b.FuelGal, 4.5);
  EXPECT_DOUBLE_EQ(b.FuelSupply, 0.95);
  EXPECT_EQ(b.OilPsi, 0);
  EXPECT_FALSE(b.OilLow) << "no oil column, no low-oil flag";
  EXPECT_EQ(old22->Samples[1].Gear, -2);
  EXPECT_EQ(old22->When, runlog::time_point{}) << "a When that does not parse is the zero time";
}

TEST(RunFile, DamagedFilesFailAndBadNumbersReadAsZero) {
  TempDir d;
  // The temporary stream closes at the end of its statement, so the text is on disk before Load
  // opens the path.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(d.path / name, std::ios::binary) << text;
    return d.path / name;
  };
  EXPECT_FALSE(runlog::Load(d.path / "missing.csv"));
  // Broken quoting fails the whole file: a quote inside a bare field here, then a quote never
  // closed, then text after a closing quote.
  EXPECT_FALSE(runlog::Load(write("bare.csv", "h\r\nInfo,Car,Big \"Al\"\r\n")));
  EXPECT_FALSE(runlog::Load(write("open.csv", "h\r\nInfo,Car,\"Big Al\r\n")));
  EXPECT_FALSE(runlog::Load(write("after.csv", "h\r\nInfo,Car,\"Big\" Al\r\n")));

  // The long row has exactly sixteen fields, enough for a sample. The first line is taken as the
  // header whatever it says, and blank or short rows are passed over without an error.
  auto r = runlog::Load(write("numbers.csv",
                              "anything at all\r\n,\r\n\r\n\r\nfast,x,1e999,,park,oops,1,2,3,4,5,6,7,8,32,ON\r\n"
                              "Mark,60 ft,soon\r\nMark,Top speed,200\r\nEvent,later,\"Tire, blown\"\r\nInfo,Colour,red\r\n"
                              "1,2,3\r\n"));
  ASSERT_TRUE(r) << r.error().msg;
  ASSERT_EQ(r->Samples.size(), 1u) << "the header and the short lines are no samples";
  const Sample& s = r->Samples[0];
  EXPECT_EQ(s.T, 0);
  EXPECT_EQ(s.RPM, 0);
  EXPECT_EQ(s.MPH, 0) << "out of range reads as 0";
  EXPECT_EQ(s.Gear, -1);
  EXPECT_EQ(s.Throttle, 0);
  EXPECT_DOUBLE_EQ(s.BoostPsi, 1);
  // This 0 is a real reading: 32 degrees Fahrenheit in the file is 0 Celsius.
  EXPECT_EQ(s.TireTempC, 0);
  EXPECT_FALSE(s.Nitrous) << "only the exact word on";
  // A known mark with a bad number and a mark of unknown name both leave the marks untouched.
  EXPECT_EQ(r->Marks, runlog::Marks{});
  ASSERT_EQ(r->Events.size(), 1u);
  // An event whose time does not parse keeps its text and moves to 0 s.
  EXPECT_EQ(r->Events[0], (runlog::Event{0, "Tire, blown"}));
}

TEST(RunFile, ASecondRunInTheSameSecondKeepsTheFirst) {
  TempDir d;
  runlog::Run r;
  r.Car = "Twin";
  r.When = marchFifth();
  r.Zone = eastern;
  r.Samples.resize(5);
  r.Kind = "first";
  auto a = runlog::Save(d.path, r);
  r.Kind = "second";
  auto b = runlog::Save(d.path, r);
  r.Kind = "third";
  auto c = runlog::Save(d.path, r);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->filename(), "2025-03-05 190912.csv");
  // A taken name gets _2, then _3, so saving never overwrites an earlier run.
  EXPECT_EQ(b->filename(), "2025-03-05 190912_2.csv");
  EXPECT_EQ(runlog::Load(*a)->Kind, "first");
  EXPECT_EQ(runlog::Load(*b)->Kind, "second");
  r.When += std::chrono::seconds(1);
  auto later = runlog::Save(d.path, r);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->filename(), "2025-03-05 190913.csv") << "the next second takes its plain name";

  auto list = runlog::List(d.path, "Twin");
  ASSERT_TRUE(list);
  // Runs of the same second are ordered by their suffix, with the plain name as the oldest of
  // them.
  EXPECT_EQ(*list, (std::vector<fs::path>{*later, *c, *b, *a})) << "newest first";
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(runlog::DisplayName(p));
  EXPECT_EQ(names, (std::vector<std::string>{"Mar 5, 2025 7:09 PM", "Mar 5, 2025 7:09 PM, run 3",
                                             "Mar 5, 2025 7:09 PM, run 2", "Mar 5, 2025 7:09 PM"}));
}

TEST(RunFile, ListingAndNaming) {
  TempDir d;
  auto none = runlog::List(d.path, "Nobody");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty()) << "a missing folder lists nothing";
  fs::create_directories(d.path / "Car");
  for (const char* f : {"2024-12-31 235959.csv", "notes.txt", "2025-01-01 000001.csv", "mine.csv"})
    std::ofstream(d.path / "Car" / f) << "x";
  auto list = runlog::List(d.path, "Car");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(runlog::DisplayName(p));
  // The order comes from the names, not from when the files were written. Running backwards puts
  // letters ahead of digits, so mine leads; notes.txt is left out for its extension.
  EXPECT_EQ(names, (std::vector<std::string>{"mine", "Jan 1, 2025 12:00 AM", "Dec 31, 2024 11:59 PM"}));
  EXPECT_EQ(runlog::DisplayName("x/2025-03-05 120000.csv"), "Mar 5, 2025 12:00 PM");
  // Month 13 is no date, so the stem is shown unchanged; the same goes for a suffix that is not a
  // number.
  EXPECT_EQ(runlog::DisplayName("x/2025-13-05 120000.csv"), "2025-13-05 120000");
  EXPECT_EQ(runlog::DisplayName("x/2025-03-05 120000_x.csv"), "2025-03-05 120000_x");

  const std::pair<const char*, const char*> safe[] = {
      {"AC/DC: Live", "AC DC  Live"}, {"  Fast car. . ", "Fast car"}, {"a<b>c\"d\\e|f?g*h", "a b c d e f g h"},
      {"..", "car"},                  {"", "car"},                    {"tab\there", "tab here"},
      {"Mustang  GT.", "Mustang  GT"}};
  // Each forbidden character becomes one space, so a colon followed by a blank leaves two. Blanks
  // at both ends and dots at the end are trimmed, and a name left with nothing becomes car.
  for (auto [in, out] : safe) EXPECT_EQ(runlog::SafeName(in), out) << in;
}

TEST(RunFile, TemperaturesAndWhenRoundTrip) {
  runlog::Run r;
  r.Samples.resize(1);
  r.Samples[0].TireTempC = 90;
  // -40 is the same in both scales, so the text shows it unchanged, while 90 Celsius is written as
  // 194.0.
  r.Samples[0].CoolantC = -40;
  r.When = marchFifth();
  r.Zone = 0;
  std::string text = runlog::Encode(r);
  EXPECT_NE(text.find(",194.0,off,"), std::string::npos);
  EXPECT_NE(text.find(",-40.0,"), std::string::npos);
  EXPECT_NE(text.find("Info,When,2025-03-06T00:09:12Z\r\n"), std::string::npos) << "UTC is written Z";
  EXPECT_NE(text.find("Info,Tune,\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Mark,"), std::string::npos) << "marks of 0 have no lines";
  auto back = runlog::Decode(text);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->Samples[0].TireTempC, 90);
  EXPECT_DOUBLE_EQ(back->Samples[0].CoolantC, -40);
  EXPECT_EQ(back->When, r.When);
  const std::pair<const char*, int64_t> whens[] = {
      {"2025-03-05T19:09:12+05:30", 1741219752 - 5 * 3600 - (5 * 3600 + 30 * 60)},
      {"2025-03-05T19:09:12.5-05:00", 1741219752},
      {"2261-12-31T00:00:00Z", 9214560000},
      // Past what the clock holds: not a moment, so the zero time.
      {"9999-12-31T23:59:59Z", 0},
      {"0000-01-01T00:00:00Z", 0},
  };
  for (auto [w, secs] : whens) {
    auto d = runlog::Decode("h\r\nInfo,When," + std::string(w) + "\r\n");
    ASSERT_TRUE(d);
    // The offset is subtracted to reach UTC: 19:09:12 at +05:30 is 13:39:12. Fractions of a second
    // are floored away, and a moment out of range still lets the file load.
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(d->When).time_since_epoch().count(), secs) << w;
  }
}

TEST(RunFile, GearWordsAndNumberForms) {
  const std::pair<int, const char*> words[] = {{-2, "reverse"}, {-1, "neutral"}, {-5, "neutral"}, {0, "1st"},
                                               {1, "2nd"},      {2, "3rd"},      {3, "4th"},      {10, "11th"}};
  for (auto [g, w] : words) {
    EXPECT_EQ(runlog::GearWord(g), w);
    // Numbers below -2 share the word neutral, so they read back as -1 and not as themselves.
    EXPECT_EQ(runlog::gearFromWord(w), g < -2 ? -1 : g) << w;
  }
  // Unknown words fall back to neutral: the number must be at least 1 and carry a proper ending,
  // which 2x lacks.
  for (const char* w : {"park", "0th", "", "th", "-3rd", "2x"}) EXPECT_EQ(runlog::gearFromWord(w), -1) << w;
  EXPECT_EQ(runlog::gearFromWord("21st"), 20);

  const std::tuple<double, const char*, const char*, const char*> forms[] = {
      {-1234.4, "-1234", "-1,234", "-1234.40"}, {-0.4, "0", "0", "-0.40"},     {2.5, "3", "3", "2.50"},
      {-2.5, "-3", "-3", "-2.50"},              {1234567.5, "1234568", "1,234,568", "1234567.50"},
      {999.5, "1000", "1,000", "999.50"}};
  for (auto [x, whole, grouped, two] : forms) {
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A value that rounds to 0
    // loses its minus sign, as -0.4 does.
    EXPECT_EQ(runlog::round(x), whole) << x;
    EXPECT_EQ(runlog::thousands(x), grouped) << x;
    EXPECT_EQ(runlog::secs(x), two) << x;
  }
}

TEST(RunFile, SampleAtADistance) {
  std::vector<Sample> v(3);
  v[0].Feet = 50, v[1].Feet = 58, v[2].Feet = 62;
  v[1].T = 1.0, v[2].T = 1.1;
  v[1].RPM = 5000, v[2].RPM = 5400;
  v[1].Gear = 0, v[2].Gear = 1;
  v[1].BoostPsi = 10, v[2].BoostPsi = 14;
  v[2].Slip = 0.3;
  // 60 ft lies half way between the samples at 58 and 62 ft, so time, RPM and boost come out as
  // their midpoints: 1.0 and 1.1 s give 1.05.
  auto s = runlog::at(v, 60);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->T, 1.05);
  EXPECT_DOUBLE_EQ(s->RPM, 5200);
  EXPECT_DOUBLE_EQ(s->BoostPsi, 12);
  EXPECT_EQ(s->Gear, 1) << "half way takes the later gear";
  EXPECT_EQ(s->Slip, 0.3) << "the rest is the later sample's";
  EXPECT_EQ(runlog::at(v, 60.1)->Gear, 1);
  EXPECT_EQ(runlog::at(v, 59.9)->Gear, 0) << "short of half way keeps the earlier gear";
  EXPECT_DOUBLE_EQ(runlog::at(v, 62)->RPM, 5400) << "the far end is inside";
  // The first sample's own distance does not count, since a sample short of the mark is needed
  // before it; nothing is extended beyond the last one either.
  for (double feet : {50.0, 49.0, 62.5}) EXPECT_FALSE(runlog::at(v, feet)) << feet;
  EXPECT_FALSE(runlog::at({}, 60));
  EXPECT_FALSE(runlog::at(std::vector<Sample>(1), 0));
}
