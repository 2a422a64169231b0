// Tune files: safe names, the file format against a golden file, damaged files, the listing and
// the active mark.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "ecu/tune_file.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A small tune with every kind of field set, named with characters no file name takes.
ecu::Tune smallTune() {
  ecu::Tune t;
  t.Name = "R&D Drag/Street: <Mk II>?";
  t.Timing = {{1000, 4000}, {-4, 0, 7.5}, {{0, 1.5}, {-2, 2}, {0.1, -0.25}}};
  t.Fuel = {{1000, 4000}, {-4, 0, 7.5}, {{0, 0}, {3, 0}, {12.5, 8}}};
  t.BoostByGear = {9, 12.5, 0};
  t.BoostByTime = {{0, 6}, {0.5, 0}};
  t.TwoStepRPM = 4200;
  t.LaunchTiming = -2.5;
  t.LaunchBoost = 0;
  t.TCOn = true;
  t.SlipTarget = 10;
  t.PullPerPct = 0.5;
  t.MaxPull = 10;
  t.Cut = 0.3;
  return t;
}

}  // namespace

TEST(SafeName, KeepsWhatAFileNameCanHold) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"Drag/Street: Mk II?", "Drag Street  Mk II"},
      {"a\\b*c\"d<e>f|g", "a b c d e f g"},
      {"  Street. . ", "Street"},
      {"...", "Tune"},
      {" . . ", "Tune"},
      {"", "Tune"},
      {"line\nbreak\ttab", "line break tab"},
      {"..hidden", "..hidden"},
      {"Caf\xc3\xa9 tune", "Caf\xc3\xa9 tune"},
  };
  for (const auto& c : cases) EXPECT_EQ(ecu::SafeName(c.name), c.want) << c.name;

  // A name too long for a file is cut on a whole character.
  std::string longName;
  for (int i = 0; i < 150; i++) longName += "\xc3\xa9";
  std::string cut = ecu::SafeName(longName);
  EXPECT_LE(cut.size(), 200u);
  EXPECT_GE(cut.size(), 190u);
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(ecu::Dir("/t", "Drag/Street: Mk II?"), fs::path("/t/Drag Street  Mk II"));
}

TEST(TuneFile, SavesUnderTheSafeNameAsTheGoldenFileAndReadsBack) {
  TempDir tmp;
  ecu::Tune t = smallTune();
  auto path = ecu::Save(tmp.path / "tunes", "My car: 454?", t);
  ASSERT_TRUE(path) << path.error().msg;
  EXPECT_EQ(*path, tmp.path / "tunes" / "My car  454" / "R&D Drag Street   Mk II.json");
  EXPECT_EQ(readFile(*path), readFile(fs::path(VANTORY_FIXTURES) / "small.json"));
  auto back = ecu::Load(*path);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ(*back, t);

  // A second save replaces the file and leaves nothing beside it.
  t.LaunchTiming = 1;
  ASSERT_TRUE(ecu::Save(tmp.path / "tunes", "My car: 454?", t));
  EXPECT_EQ(ecu::Load(*path)->LaunchTiming, 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(path->parent_path()), fs::directory_iterator()), 1);
}

TEST(TuneFile, ANewTuneReadsBackEqual) {
  TempDir tmp;
  ecu::Tune t = ecu::Default(750, 7000, 5, true, false, 15);
  auto path = ecu::Save(tmp.path, "car", t);
  ASSERT_TRUE(path);
  EXPECT_EQ(ecu::Load(*path).value(), t);
  t.MaxPull = std::numeric_limits<double>::infinity();
  auto bad = ecu::Save(tmp.path, "car", t);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "the tune holds a number that is not finite");
  EXPECT_EQ(ecu::Load(*path).value().MaxPull, 10) << "a refused save leaves the old file";
}

TEST(TuneFile, DamagedFilesLoadNothing) {
  TempDir tmp;
  const std::string good = readFile(fs::path(VANTORY_FIXTURES) / "small.json");
  auto swap = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    const char* file;
    std::string text, error;
  } cases[] = {
      {"short row.json", swap("        -2,\n        2\n", "        -2\n"), "short row.json: the tables are damaged"},
      {"rows.json", swap("      [\n        0.1,\n        -0.25\n      ]\n", "").replace(good.find("      ],\n      [\n        0.1") + 7, 2, "\n"),
       "rows.json: the tables are damaged"},
      {"huge.json", swap("12.5,\n        8", "12.5,\n        1e999"), "huge.json: the tables are damaged"},
      {"huge gear.json", swap("9,", "-1e400,"), "huge gear.json: the tables are damaged"},
      {"order.json", swap("-4,\n      0,\n      7.5", "-4,\n      7.5,\n      0"), "order.json: the tables are damaged"},
      {"type.json", swap("\"tc_on\": true", "\"tc_on\": \"yes\""), "type.json: \"tc_on\" is not true or false"},
      {"values.json", swap("1.5", "\"1.5\""), "values.json: \"values\" is not a list of numbers"},
      {"cut.json", good.substr(0, 40), "cut.json: invalid JSON at line 2, column 39"},
      {"list.json", "[1, 2]", "list.json: a tune file holds one object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(tmp.path / c.file, c.text);
    auto t = ecu::Load(tmp.path / c.file);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().msg, c.error);
  }
  auto missing = ecu::Load(tmp.path / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().msg, "open " + (tmp.path / "none.json").string() + ": No such file or directory");
}

TEST(TuneFile, MissingKeysKeepZeroAndUnknownOnesAreIgnored) {
  TempDir tmp;
  writeFile(tmp.path / "few.json", R"({"name": "Few", "boost_by_gear": null, "extra": {"a": 1}, "tc_max_pull": 4})");
  auto t = ecu::Load(tmp.path / "few.json");
  ASSERT_TRUE(t) << t.error().msg;
  ecu::Tune want;
  want.Name = "Few";
  want.MaxPull = 4;
  EXPECT_EQ(*t, want);
  ecu::ECU e{&*t};
  EXPECT_EQ(e.Step(1.0 / 60, 3000, 5, 0, 1, true, true, 50).TimingDeg, 0) << "empty tables read 0";
}

TEST(TuneFolder, ListsNewestFirstAndKeepsTheActiveName) {
  TempDir tmp;
  fs::path tunes = tmp.path / "tunes";
  EXPECT_TRUE(ecu::List(tunes, "car?").empty());
  EXPECT_EQ(ecu::Active(tunes, "car?"), "");
  ecu::Tune t = ecu::Default(750, 7000, 4, false, false, 0);
  auto now = fs::file_time_type::clock::now();
  std::vector<fs::path> made;
  for (std::string name : {"Old", "Newest", "Middle"}) {
    t.Name = name;
    made.push_back(ecu::Save(tunes, "car?", t).value());
  }
  fs::last_write_time(made[0], now - std::chrono::hours(3));
  fs::last_write_time(made[1], now - std::chrono::hours(1));
  fs::last_write_time(made[2], now - std::chrono::hours(2));
  writeFile(ecu::Dir(tunes, "car?") / "notes.txt", "x");
  fs::create_directories(ecu::Dir(tunes, "car?") / "folder.json");
  EXPECT_EQ(ecu::List(tunes, "car?"), (std::vector<fs::path>{made[1], made[2], made[0]}));

  ASSERT_TRUE(ecu::SetActive(tunes, "car?", " Street / strip "));
  EXPECT_EQ(readFile(ecu::Dir(tunes, "car?") / "active.txt"), " Street / strip ");
  EXPECT_EQ(ecu::Active(tunes, "car?"), "Street / strip");
  writeFile(ecu::Dir(tunes, "car?") / "active.txt", "Newest\r\n");
  EXPECT_EQ(ecu::Active(tunes, "car?"), "Newest") << "a hand-edited line end names the same tune";
  EXPECT_TRUE(ecu::SetActive(tunes, "other car", "X"));
  EXPECT_EQ(ecu::Active(tunes, "other car"), "X");
}
