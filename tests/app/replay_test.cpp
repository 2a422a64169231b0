// Race replays against the recording stand-in library: the file a pass leaves at the next start
// line, how many are kept, what the reader refuses, and the playback of both lanes on the game's
// clock, each in an instance of its own.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "app/lane.h"
#include "app/replay.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"
#include "vuveru/json_writer.h"

namespace {

// Windows virtual-key codes; letters use their ASCII values, so T is 0x54.
constexpr uint16_t vkBackspace = 8, vkEscape = 0x1B, vkG = 0x47, vkH = 0x48, vkT = 0x54;
constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";
// Both heads are spelled out here rather than taken from the writer, so a change to the file
// format fails the byte comparison below. They end in CR LF like the other lines of a written
// replay.
constexpr const char* replayHead = "# Vantory race replay. Records, Race replays plays it.\r\n";
// Also a landmark: the reader test finds the first data row by searching for this text.
constexpr const char* rowsHead =
    "# seconds from your green; your car: feet, mph, rpm, throttle; the other lane: the same\r\n";

// Opened as binary so CR LF pairs arrive unchanged for the byte checks. A file that cannot be
// opened gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A car as replay files carry it: compact car JSON on one line.
std::string carJSON(const std::string& name, const std::string& engine) {
  return vuveru::WriteJSON(vuveru::CarJSON(vuveru::NewCar(name, engine)), 0);
}

// A replay file as a pass writes it: ten seconds of rows from half a second before the green, the
// player launching at .500 and the other lane a quarter of a second later; otherRPM 0: the other
// lane never ran.
std::string replayFileText(const std::string& keys, double otherRPM = 3000, int rows = 600) {
  // Keys go between the two head lines, and a caller may append more of them: whatever is in
  // `keys` must already end each line with CR LF, or the last key would run into the row head.
  std::string s = replayHead;
  s += keys;
  s += rowsHead;
  for (int i = 0; i < rows; i++) {
    // Rows are one tick, a sixtieth of a second, apart and both cars stand still until t = 0.5.
    // Row 120 is at t = 1.5, so run = 1: the player is at 8.00 ft, 20.00 mph and 4300 rpm, the
    // other car at 7.00 ft and 18.00 mph. With 600 rows the last is at 9.4833 s.
    const double t = -0.5 + i / 60.0, run = std::max(0.0, t - 0.5);
    s += fmt::format("{:.4f},{:.2f},{:.2f},{:.0f},{:.3f},{:.2f},{:.2f},{:.0f},{:.3f}\r\n", t, 8 * run * run, 20 * run,
                     4000 + 300 * run, 1.0, 7 * run * run, 18 * run, otherRPM, 1.0);
  }
  return s;
}

// The engines are parameters so that a test can name one that must be refused or one that loads
// slowly. The tests edit this text by searching for "\r\n" plus a key, so each key stands on a
// line of its own and the title, having no line before it, must stay first.
std::string goodKeys(const std::string& myEngine = "orvel:454_race_cam.mr",
                     const std::string& oppEngine = "orvel:454_race_cam.mr") {
  // With a reaction of .5 and 9 seconds elapsed the player finishes 9.5 seconds after the green,
  // and the result follows at 10.2: playback has to go on past the last row, at 9.4833, to speak
  // both.
  return "title=Win against Jolene Carver, My car, 9.000, quarter mile, Jan 1, 2026 1:00 AM\r\n"
         "date=Jan 1, 2026 1:00 AM\r\ntree=1\r\ntrack=0\r\nrt=0.5000\r\net=9.0000\r\nmph=150.00\r\nred=false\r\n"
         "slip=Timeslip. Reaction time .500.\r\nresult=Win light! You won by .250.\r\nresultat=10.200\r\n"
         "myspec=" + carJSON("My car", myEngine) + "\r\n" +
         "oppname=Jolene Carver\r\noppkind=1\r\noppoffset=0.2500\r\nopprt=0.5000\r\noppet=9.2500\r\n"
         "oppmph=145.00\r\noppspec=" + carJSON("Jolene's dragster", oppEngine) + "\r\n";
}

// A started game with the catalog car loaded, ready for the strip. The keys drive the game while
// the fields are filled by hand, so no pass has to be driven to get a replay. A fatal failure in
// SetUp keeps the test body from running.
struct Replays : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(3);
    g.noBurnout();
    g.fake->gearboxType = 1;
    g.loadCar(vuveru::CarModelByName(carName)->NewCar());
    g.fake->engine[0] = 900;
  }
  app::App& a() { return *g.a; }
  fs::path races() { return g.dataDir() / "races"; }
  // The replay files in the folder, by name.
  std::vector<std::string> replayFiles() {
    std::vector<std::string> out;
    // With an error code the iterator is empty when the folder does not exist, so "nothing was
    // saved" reads as an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(races(), ec))
      if (app::isReplayName(e.path().filename().string())) out.push_back(e.path().filename().string());
    // Directory order is unspecified. The names begin with date and time, so sorting by name also
    // sorts from oldest to newest.
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path writeReplay(const std::string& name, const std::string& text) {
    fs::create_directories(races());
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(races() / name, std::ios::binary) << text;
    return races() / name;
  }
  void toStrip() {
    g.tap(vkG);
    // A fatal assertion in a helper only leaves the helper; the calling test goes on.
    ASSERT_TRUE(a().drv.on);
  }
  // The finish line's record of a pass: 40 rows, one a tick from half a second before a green at
  // 2,000 s, 40 feet apart; the other lane's rows beside them. The caller holds the lock.
  void finishPass(double et, size_t rows = 40) {
    // The reaction time is the start less the green, 0.4321, which the file shows as rt=0.4321.
    a().race.myGreen = 2000;
    a().race.myStart = 2000.4321;
    a().race.myET = et;
    a().race.kindAt = 0;
    a().race.redAt = false;
    // A line feed and a carriage return inside the value: written as they are, they would break
    // the one-line-a-key format. Each becomes one space, so "Reaction\r time" comes out with two.
    a().race.slipText = "Timeslip.\nReaction\r time .432.";
    for (size_t i = 0; i < rows; i++) {
      const double k = double(i);
      // The time field stays 0 here; the moments are in recAbs on the game's clock, and the file
      // shows them less the green: 1999.5 becomes -0.5000. Speed grows by 3.5 mph a row, which
      // lets the expected finish speed be traced to one row: row 33 is at 1,320 ft with 115.5 mph,
      // row 17 at 680 ft, the first past 660, with 59.5.
      a().race.rec.push_back({0, 40 * k, 3.5 * k, 4000 + 10 * k, 1});
      a().race.recAbs.push_back(1999.5 + k / 60.0);
      a().race.oppRec.push_back({0, 30 * k, 3 * k, 3000 + 10 * k, 0.5});
    }
  }
};

}  // namespace

// A race pass against the ghost: the next Backspace writes one file in the replay format, with
// line breaks in values made spaces; another Backspace writes nothing more.
TEST_F(Replays, ARacePassLeavesOneReplayFileInItsFormat) {
  racing::ghostRun ghost = syntheticGhost(carName, 1320, 9.0);
  fs::path gp = a().ghostPath(carName, 1320);
  fs::create_directories(gp.parent_path());
  // The ghost's run has to be on disk before the car goes to the strip, as that is when the other
  // lane is made and loads it.
  std::ofstream(gp, std::ios::binary) << racing::ghostText(ghost);
  a().strip.other = 2;
  toStrip();
  // This shared pointer keeps the lane readable after the game has let go of it, since its car is
  // compared with the saved one below.
  auto o = a().opp;
  ASSERT_NE(o, nullptr);
  // Waiting for either flag makes a failed load end the wait at once, and the next line then shows
  // its reason.
  ASSERT_TRUE(waitFor([&] { return o->ready.load() || o->ended.load(); }));
  ASSERT_TRUE(o->ready.load()) << o->failed;
  {
    std::lock_guard l(a().mu);
    finishPass(9.512);
    a().race.decided = true;
    a().race.result.Winner = 0;
    a().race.resultText = "Win light! You won. ";
    // Stored on the game's clock and written relative to the green: 2010.4441 less 2000 gives
    // resultat=10.444.
    a().race.resultAt = 2000.4321 + 9.512 + 0.5;
    // The other lane has its own thread and its own lock, taken here inside the game's.
    std::lock_guard lo(o->mu);
    // A quarter of a second after the player's green, which becomes oppoffset=0.2500.
    o->race.greenAt = 2000.25;
    o->lane.rtn = 0.5;
    o->lane.et = 9;
    o->lane.mph = 150;
  }
  // Read before the key press, because the file name, the date line and the title are all checked
  // against this moment.
  const int64_t ns = g.clock->wallNs();
  g.tap(vkBackspace);
  // The key press only starts the save; the folder must not be read until the writing is over.
  ASSERT_TRUE(app::waitForSaves(2s));
  const auto files = replayFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], app::replayName(ns));
  const std::string date = app::slipDate(ns);
  const std::string mine = vuveru::WriteJSON(vuveru::CarJSON(*a().spec), 0);
  const std::string theirs = vuveru::WriteJSON(vuveru::CarJSON(*o->spec), 0);
  const std::string title = std::string("Win against your ghost, ") + carName + ", 9.512, quarter mile, " + date;
  // The whole beginning of the file, byte for byte, through its first two rows. The rest is
  // checked by the line count and the line ends.
  const std::string want = std::string(replayHead) + "title=" + title + "\r\ndate=" + date +
                           "\r\ntree=0\r\ntrack=0\r\nrt=0.4321\r\net=9.5120\r\nmph=115.50\r\nred=false\r\n"
                           "slip=Timeslip. Reaction  time .432.\r\nresult=Win light! You won. \r\nresultat=10.444\r\n"
                           "myspec=" + mine + "\r\noppname=your ghost\r\noppkind=2\r\noppoffset=0.2500\r\n"
                           "opprt=0.5000\r\noppet=9.0000\r\noppmph=150.00\r\noppspec=" + theirs + "\r\n" + rowsHead +
                           "-0.5000,0.00,0.00,4000,1.000,0.00,0.00,3000,0.500\r\n"
                           "-0.4833,40.00,3.50,4010,1.000,30.00,3.00,3010,0.500\r\n";
  const std::string text = readAll(races() / files[0]);
  EXPECT_EQ(text.substr(0, want.size()), want);
  // The head, 12 keys of the player's pass and 7 of the other lane, the row head and 40 rows make
  // 61 lines. A line feed left inside a value would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 19 + 1 + 40) << "one line a key and a row";
  size_t crlf = 0;
  // As many CR LF pairs as line feeds means that no line feed stands without its carriage return.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) crlf++;
  EXPECT_EQ(crlf, size_t(std::count(text.begin(), text.end(), '\n'))) << "CR LF ends";
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const auto ev = g.events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "replay saved: " + title), ev.end());

  g.tap(vkBackspace);
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(replayFiles().size(), 1u) << "one pass, one replay";

  auto f = app::loadReplay(races() / files[0]);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->title, title);
  EXPECT_EQ(f->my.size(), 40u);
  // In the file both lanes share one time column, counted from the player's green. The reader
  // takes oppoffset away for the other lane: -0.4833 becomes -0.7333.
  EXPECT_NEAR(f->opp[1].t, -0.4833 - 0.25, 1e-9) << "the other lane's rows count from its own green";
  ASSERT_NE(f->oppSpec, nullptr);
  EXPECT_EQ(f->oppSpec->Name, carName);
}

// Only a pass driven to the finish with the tree on, recorded from the tree, is saved; a pass with
// nobody in the other lane is a test pass.
TEST_F(Replays, OnlyAFinishedPassWithTheTreeOnIsSaved) {
  // The eighth mile, so the finish speed is the one at the first row past 660 ft.
  a().strip.track = 2;
  toStrip();
  struct Case {
    const char* what;
    std::function<void()> change;
  } none[] = {
      {"29 rows", [&] { a().race.rec.resize(29); }},
      {"the tree off", [&] { a().race.myGreen = 0; }},
      {"no elapsed time", [&] { a().race.myET = 0; }},
      {"no timeslip", [&] { a().race.slipText.clear(); }},
  };
  // Each case begins as a pass worth saving and has one thing spoiled, so that alone stops the
  // save. finishPass sets the green, elapsed time and timeslip anew, which undoes the damage of
  // the case before.
  for (const Case& c : none) {
    {
      std::lock_guard l(a().mu);
      finishPass(9.5);
      c.change();
    }
    g.tap(vkBackspace);
    ASSERT_TRUE(app::waitForSaves(2s));
    EXPECT_TRUE(replayFiles().empty()) << c.what;
  }
  {
    std::lock_guard l(a().mu);
    // Thirty rows is the smallest recording that is saved; 29 was refused above. A red light does
    // not stop the save either, it is only noted as red=true.
    finishPass(9.5, 30);
    a().race.kindAt = 1;
    a().race.redAt = true;
  }
  const std::string date = app::slipDate(g.clock->wallNs());
  g.tap(vkBackspace);
  ASSERT_TRUE(app::waitForSaves(2s));
  const auto files = replayFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string text = readAll(races() / files[0]);
  EXPECT_NE(text.find(std::string("\r\ntitle=Test pass, ") + carName + ", 9.500, eighth mile, " + date +
                      "\r\ndate=" + date + "\r\ntree=1\r\ntrack=2\r\nrt=0.4321\r\net=9.5000\r\nmph=59.50\r\nred=true\r\n"),
            std::string::npos)
      << text;
  // finishPass filled the other lane's rows too, but with nobody in that lane none of its keys may
  // appear.
  EXPECT_EQ(text.find("oppname="), std::string::npos);
  EXPECT_EQ(text.find("result="), std::string::npos);
}

// With 60 older replays, a save keeps the 49 newest of them beside itself, and files of other
// names in the folder are the player's and stay.
TEST_F(Replays, ASaveKeepsFortyNineOlderReplaysAndThePlayersOwnFiles) {
  std::vector<std::string> older;
  // One a minute from 10:00:00 to 10:59:00. The text is no replay at all, so the oldest can only
  // be chosen by name, without reading the files.
  for (int i = 0; i < 60; i++) older.push_back(writeReplay(fmt::format("2025-12-01 10{:02}00.txt", i), "x").filename());
  // Names close to a replay's but not the same: words instead of a time, seven digits instead of
  // six, and another ending after .txt. A looser match on names would delete the player's files.
  const char* mine[] = {"my notes.txt", "2025-12-01 notes.txt", "2025-12-01 1000000.txt", "2025-12-01 100000.txt.bak"};
  for (const char* n : mine) writeReplay(n, "keep me");
  toStrip();
  {
    std::lock_guard l(a().mu);
    finishPass(9.5);
  }
  const std::string made = app::replayName(g.clock->wallNs());
  g.tap(vkBackspace);
  ASSERT_TRUE(app::waitForSaves(2s));
  // The first 11 go and those from 10:11:00 on stay; with the new one that makes 50 files. The new
  // name is put last, which needs the test's clock to stand later than the older dates.
  std::vector<std::string> want(older.end() - 49, older.end());
  want.push_back(made);
  EXPECT_EQ(replayFiles(), want);
  for (const char* n : mine) EXPECT_EQ(readAll(races() / n), "keep me") << n;
}

// What the reader takes: numbers that are not finite read as not numbers, indexes out of their
// range and files without enough rows or a car are refused.
TEST(ReplayFile, WhatTheReaderTakesAndRefuses) {
  const std::string good = goodKeys();
  auto with = [&](const std::string& key, const std::string& value) {
    std::string keys = good;
    // The leading line break makes the match start at a line, so "tree" or "track" cannot be found
    // inside some other value.
    const size_t at = keys.find("\r\n" + key + "=");
    // Removes the old line with its own CR LF: counting from two past `at`, a length of next break
    // minus `at` covers the text and its two end characters. The new value is then the only one
    // for its key.
    if (at != std::string::npos) keys.erase(at + 2, keys.find("\r\n", at + 2) - at);
    return replayFileText(keys + key + "=" + value + "\r\n");
  };
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: read
  } cases[] = {
      {"as written", replayFileText(good), ""},
      {"LF line ends", [&] {
         std::string s = replayFileText(good);
         s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
         return s;
       }(), ""},
      {"30 rows", replayFileText(good, 3000, 30), ""},
      {"29 rows", replayFileText(good, 3000, 29), "not a replay file"},
      {"no car", replayFileText(good.substr(0, good.find("myspec=")) + good.substr(good.find("oppname="))), "not a replay file"},
      {"a car that is not JSON", with("myspec", "{\"name\": "), "not a replay file"},
      {"a car that is the wrong JSON", with("myspec", "{\"name\": 5}"), "not a replay file"},
      {"tree 2", with("tree", "2"), "bad tree"},
      {"tree -1", with("tree", "-1"), "bad tree"},
      {"tree 1e300", with("tree", "1e300"), "bad tree"},
      {"track 3", with("track", "3"), "bad track"},
      {"other lane kind 3", with("oppkind", "3"), "bad oppkind"},
      {"tree 1.9 cut to 1", with("tree", "1.9"), ""},
      {"tree nan keeps Pro", with("tree", "nan"), ""},
  };
  for (const Case& c : cases) {
    auto f = app::parseReplay(c.text);
    if (c.error.empty()) {
      // The error is read only when there is no value to hold, here and in the other branch.
      EXPECT_TRUE(f) << c.what << ": " << (f ? "" : f.error());
    } else {
      ASSERT_FALSE(f) << c.what;
      EXPECT_EQ(f.error(), c.error) << c.what;
    }
  }
  auto f = app::parseReplay(replayFileText(good));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->tree, 1);
  EXPECT_EQ(f->oppKind, 1);
  EXPECT_EQ(f->result, "Win light! You won by .250.");
  EXPECT_EQ(f->resultAt, 10.2);
  EXPECT_EQ(f->mySpec->Name, "My car");
  EXPECT_EQ(f->oppSpec->Engine, "orvel:454_race_cam.mr");
  EXPECT_EQ(f->my.size(), 600u);
  // The first row is at -0.5 and the other lane's green at 0.25, so it counts as -0.75 from its
  // own green.
  EXPECT_NEAR(f->opp[0].t, -0.75, 1e-12);

  // Not finite is not a number: each field keeps its default, a row's field reads 0.
  for (const char* v : {"nan", "inf", "-inf", "1e999"}) {
    // 1e999 is too large for a double and overflows to infinity, so it has to be treated like the
    // spelled-out ones.
    std::string keys = good;
    for (const char* k : {"rt=0.5000", "et=9.0000", "mph=150.00", "oppoffset=0.2500", "resultat=10.200"}) {
      // Without the leading line break "rt=0.5000" would also match the end of "opprt=0.5000". The
      // 2 added skips the break so only the key's own text is replaced.
      const size_t at = keys.find(std::string("\r\n") + k) + 2;
      // Keeps the key up to and including its = and puts the bad number after it.
      keys.replace(at, std::strlen(k), std::string(k).substr(0, std::string(k).find('=') + 1) + v);
    }
    std::string text = replayFileText(keys);
    const size_t row = text.find(rowsHead) + std::strlen(rowsHead);
    // Replaces just the first field of the first row, its time, up to the first comma.
    text.replace(row, text.find(',', row) - row, v);
    auto n = app::parseReplay(text);
    ASSERT_TRUE(n) << v;
    EXPECT_EQ(n->rtn, 0) << v;
    EXPECT_EQ(n->et, 0) << v;
    EXPECT_EQ(n->mph, 0) << v;
    EXPECT_EQ(n->resultAt, 0) << v;
    EXPECT_EQ(n->oppOffset, 0) << v;
    EXPECT_EQ(n->my[0].t, 0) << v;
    // The offset was bad too and reads as 0, so nothing is subtracted from the row's 0.
    EXPECT_EQ(n->opp[0].t, 0) << v;
  }

  // A file without a title is called by its name.
  TempDir tmp;
  const fs::path p = tmp.path / "2026-01-02 030405.txt";
  std::string untitled = good;
  // The title is the first line of the keys, so cutting through the first CR LF removes just that.
  untitled.erase(0, untitled.find("\r\n") + 2);
  std::ofstream(p, std::ios::binary) << replayFileText(untitled);
  auto named = app::loadReplay(p);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->title, "2026-01-02 030405.txt");
  EXPECT_EQ(named->path, p);
  EXPECT_FALSE(app::loadReplay(tmp.path / "missing.txt"));
}

// A file whose car names an engine outside the engines folder, or an index out of range, is
// neither listed nor played: the player hears why it does not start, and nothing is loaded.
TEST_F(Replays, AnUntrustedFileIsRefusedWithNothingLoaded) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  } cases[] = {
      {"2026-01-01 000001.txt", replayFileText(goodKeys("orvel:../../../../etc/x.mr")),
       "bad engine \"orvel:../../../../etc/x.mr\""},
      {"2026-01-01 000002.txt", replayFileText(goodKeys("orvel:454_race_cam.mr", "orvel:/etc/passwd")),
       "bad engine \"orvel:/etc/passwd\""},
      {"2026-01-01 000003.txt", replayFileText(goodKeys() + "tree=7\r\n"), "bad tree"},
      {"2026-01-01 000004.txt", replayFileText(goodKeys() + "track=3\r\n"), "bad track"},
      {"2026-01-01 000005.txt", replayFileText(goodKeys() + "oppkind=9\r\n"), "bad oppkind"},
  };
  // The last three files repeat a key that already has a good value earlier in the file; the later
  // line must still be checked, or tree=1 would hide tree=7.
  for (const Case& c : cases) writeReplay(c.name, c.text);
  writeReplay("2026-01-01 000000.txt", replayFileText(goodKeys()));
  {
    std::lock_guard l(a().mu);
    auto m = a().replayMenu();
    EXPECT_EQ(m.Title, "Race replays");
    // The menu reads the files as it lists them, so a bad one is left out before it can be chosen.
    ASSERT_EQ(m.Items.size(), 1u) << "only the good file is listed";
    EXPECT_EQ(m.Items[0].Label, "Win against Jolene Carver, My car, 9.000, quarter mile, Jan 1, 2026 1:00 AM");
    EXPECT_EQ(m.Items[0].Help, "Timeslip. Reaction time .500.");
  }
  for (const Case& c : cases) {
    g.mark();
    const size_t said = g.console().size();
    {
      std::lock_guard l(a().mu);
      // Called with the path directly, since the menu offers no item for these files. Playing has
      // to refuse them by itself, as a file can also change after it was listed.
      a().playReplay(races() / c.name);
      EXPECT_EQ(a().replay, nullptr) << c.name;
    }
    EXPECT_FALSE(a().replayOn.load()) << c.name;
    EXPECT_EQ(g.consoleSince(said), std::vector<std::string>{"That replay can't be read."}) << c.name;
    // A call to pz_create2 would mean that an instance had been made for a car before the file was
    // refused.
    for (const auto& call : g.calls()) EXPECT_NE(call.rfind("pz_create2", 0), 0u) << c.name << ": nothing is loaded";
    const auto ev = g.events();
    EXPECT_NE(std::find(ev.begin(), ev.end(), std::string("replay refused: ") + c.name + ": " + c.why), ev.end())
        << c.name;
  }
  std::lock_guard l(a().lanes.mu);
  EXPECT_TRUE(a().lanes.all.empty()) << "no lane thread was started";
}

// No replays: the menu has one item that says how they come.
TEST_F(Replays, TheMenuWithoutReplays) {
  writeReplay("my notes.txt", "not a replay");
  std::lock_guard l(a().mu);
  auto m = a().replayMenu();
  ASSERT_EQ(m.Items.size(), 1u);
  EXPECT_EQ(m.Items[0].Label, "No replays yet");
  const std::string help = "Every pass you drive to the finish line with the tree on is saved here, the newest first.";
  EXPECT_EQ(m.Items[0].Help, help);
  const size_t said = g.console().size();
  // Choosing the item starts nothing; it speaks the label and the help as one line.
  m.Items[0].Do();
  EXPECT_EQ(g.consoleSince(said), std::vector<std::string>{"No replays yet. " + help});
}

// Playback on the game's clock: both cars load in instances of their own while the player's car
// waits unheard; four seconds after the request the clock starts, the tree, the finish tones, the
// timeslip and the result come at their recorded moments, the other car is placed beside the
// player's, and the end reopens the menu with both instances closed.
TEST_F(Replays, PlaybackRunsBothLanesOnTheGamesClock) {
  struct Case {
    const char* what;
    std::string keys;
    double otherRPM;
    bool finishTone;
  } cases[] = {
      {"a Sportsman race won after the finish", goodKeys(), 3000, true},
      {"a Pro tree red light, the other lane never ran, no finish tone",
       [] {
         std::string k = goodKeys();
         k.replace(k.find("tree=1"), 6, "tree=0");
         k.replace(k.find("red=false"), 9, "red=true");
         k.replace(k.find("rt=0.5000"), 9, "rt=-0.1000");
         return k;
       }(),
       0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files of earlier cases stay in the folder, so the second case finds two. Both have the
    // same title, which is why the path is compared as well after choosing the first item.
    const fs::path path = writeReplay(fmt::format("2026-01-01 00000{}.txt", n++), replayFileText(c.keys, c.otherRPM));
    const bool red = c.keys.find("red=true") != std::string::npos;
    const double rt = red ? -0.1 : 0.5;
    a().strip.finishTone = c.finishTone;
    const int destroysBefore = g.fake->destroys;
    // The tree's tones are scaled by this volume. The finish tones are not, as the expected list
    // shows.
    const double gain = a().treeVolumeGain();
    std::shared_ptr<app::replay> r;
    {
      std::lock_guard l(a().mu);
      auto m = a().replayMenu();
      ASSERT_EQ(m.Items.size(), size_t(n)) << "the newest first";
      ASSERT_EQ(m.Items[0].Label, "Win against Jolene Carver, My car, 9.000, quarter mile, Jan 1, 2026 1:00 AM");
      m.Items[0].Do();
      r = a().replay;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->f.path, path);
    EXPECT_TRUE(a().replayOn.load());
    EXPECT_FALSE(a().inMenu);
    EXPECT_EQ(a().replayAudio.load(), r) << "published for the sound";
    EXPECT_TRUE(g.saidContaining("Replay: Win against Jolene Carver, My car, 9.000, quarter mile, Jan 1, 2026 1:00 AM. "
                                 "Loading the cars; it starts when you hear the engines. Escape stops it, T repeats "
                                 "the timeslip."));
    ASSERT_NE(r->lanes[0], nullptr);
    EXPECT_TRUE(r->lanes[0]->center) << "your own car is heard in both ears";
    EXPECT_EQ(r->lanes[0]->name, "My car");
    // An engine speed of 0 in every row marks a lane that never ran, so the second case has one
    // instance and the first has two.
    ASSERT_EQ(r->lanes[1] != nullptr, c.otherRPM > 0) << "a lane that never ran is not played";
    if (r->lanes[1]) {
      EXPECT_FALSE(r->lanes[1]->center);
      EXPECT_EQ(r->lanes[1]->pan, 1) << "from the left lane, the other car is to the right";
      EXPECT_EQ(r->lanes[1]->name, "Jolene's dragster");
    }
    // Loading runs on the lanes' own threads in real time, while playback follows the test's
    // clock. Waiting here makes the start depend on the clock alone.
    for (const auto& lane : r->lanes)
      if (lane) {
        ASSERT_TRUE(waitFor([&] { return lane->ready.load() || lane->ended.load(); }));
        ASSERT_TRUE(lane->ready.load()) << lane->failed;
        EXPECT_TRUE(lane->replay);
      }
    EXPECT_EQ(a().oppAudio.load(), nullptr) << "a replay lane is never the live other lane";

    // Keys while it plays.
    size_t said = g.console().size();
    g.tap(vkT);
    g.tap(vkH);
    EXPECT_EQ(g.consoleSince(said),
              (std::vector<std::string>{"Timeslip. Reaction time .500.", "Replay. Escape stops it, T repeats the timeslip."}));

    struct heard {
      double at;
      double freq, dur, vol;
      bool square;
    };
    std::vector<heard> tones;
    std::vector<std::pair<double, std::string>> lines;
    {
      // Drops tones from before the measured part, so the counts below hold only what the playback
      // sounds.
      std::lock_guard l(a().cue->mu);
      a().cue->tones.clear();
    }
    const double asked = g.clock->wallSeconds();
    double green = 0;
    // Moves past the two lines that the keys spoke, which would otherwise be counted as playback.
    said = g.console().size();
    bool placed = false;
    // At most 30 seconds of game time; the loop normally ends when the game drops the replay. `r`
    // keeps it alive for the checks afterwards.
    for (int i = 0; i < 30 * 60 && a().replay; i++) {
      g.ticks(1);
      const double now = g.clock->wallSeconds();
      // greenAt is 0 until the playback clock starts, then holds the moment of the green on the
      // game's clock.
      if (green == 0 && r->greenAt > 0) green = r->greenAt;
      {
        std::lock_guard l(a().cue->mu);
        // The list is emptied after each tick, so a tone gets the time of the tick that made it.
        // Read only at the end, the tones would have no times to compare.
        for (const auto& t : a().cue->tones) tones.push_back({now, t.freq, t.dur, t.vol, t.square});
        a().cue->tones.clear();
      }
      for (const auto& line : g.consoleSince(said)) lines.push_back({now, line});
      said = g.console().size();
      if (r->lanes[1] && green > 0 && now - green > 3 && !placed) {
        placed = true;
        const double t = now - green;
        std::lock_guard l(r->lanes[1]->src->mu);
        // The other car's rows count from its own green, hence t - 0.25. Near t = 3 the player is
        // at 50 ft and the other car at 43.75, so it is placed about 6.25 ft behind, at a negative
        // x.
        EXPECT_NEAR(r->lanes[1]->src->targetX, r->lanes[1]->ghost.at(t - 0.25).ft - r->lanes[0]->ghost.at(t).ft, 1e-9);
        EXPECT_EQ(r->lanes[1]->src->targetY, 25);
      }
    }
    ASSERT_GT(green, 0) << "the clock started";
    // The playback clock therefore starts at -1.5 seconds, which is just when a Sportsman tree
    // sounds its first amber.
    EXPECT_NEAR(green - asked, 4 + 1 + 0.5, 2.0 / 60) << "four seconds to load, then a second before the first row";
    if (r->lanes[1]) {
      EXPECT_TRUE(placed);
    }

    std::vector<heard> want;
    if (red) {
      // A Pro tree has a single amber 0.4 seconds before the green. The red light's low square
      // tone comes at the launch, 0.1 seconds early, and the green still sounds at 0. With the
      // finish tone switched off nothing follows.
      want.push_back({-0.4, 1046, 0.12, 0.25 * gain, false});
      want.push_back({-0.1, 220, 0.6, 0.3 * gain, true});
      want.push_back({0, 1568, 0.25, 0.32 * gain, false});
    } else {
      // Three ambers half a second apart, then the green. The finish is at 0.5 + 9 = 9.5 seconds,
      // with its second tone 0.14 seconds later.
      for (double at : {-1.5, -1.0, -0.5}) want.push_back({at, 1046, 0.12, 0.25 * gain, false});
      want.push_back({0, 1568, 0.25, 0.32 * gain, false});
      want.push_back({rt + 9, 2093, 0.12, 0.3, false});
      want.push_back({rt + 9 + 0.14, 1568, 0.25, 0.3, false});
    }
    // A fatal check, because the loop below indexes both lists by the same number.
    ASSERT_EQ(tones.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      // Never early and at most one tick late, as events are only noticed on a tick. The millionth
      // allows for rounding in the clock's arithmetic.
      EXPECT_GE(tones[i].at - green, want[i].at - 1e-6) << i;
      EXPECT_LT(tones[i].at - green, want[i].at + 1.0 / 60 + 1e-6) << i;
      EXPECT_EQ(tones[i].freq, want[i].freq) << i;
      EXPECT_EQ(tones[i].dur, want[i].dur) << i;
      EXPECT_NEAR(tones[i].vol, want[i].vol, 1e-12) << i;
      EXPECT_EQ(tones[i].square, want[i].square) << i;
    }
    // 9.4833 seconds. The end comes 1.5 seconds later, at about 10.98, which leaves room for the
    // result at 10.2.
    const double lastRow = -0.5 + 599 / 60.0;
    const std::vector<std::pair<double, std::string>> wantLines = {{rt + 9, "Timeslip. Reaction time .500."},
                                                                   {10.2, "Win light! You won by .250."}};
    // The timeslip, the result and the closing line; anything more would be a line spoken twice.
    ASSERT_EQ(lines.size(), wantLines.size() + 1);
    for (size_t i = 0; i < wantLines.size(); i++) {
      EXPECT_EQ(lines[i].second, wantLines[i].second);
      EXPECT_GE(lines[i].first - green, wantLines[i].first - 1e-6) << lines[i].second;
      EXPECT_LT(lines[i].first - green, wantLines[i].first + 1.0 / 60 + 1e-6) << lines[i].second;
    }
    EXPECT_TRUE(lines.back().second.starts_with("End of the replay. ")) << lines.back().second;
    EXPECT_GE(lines.back().first - green, lastRow + 1.5 - 1e-6);
    EXPECT_LT(lines.back().first - green, lastRow + 1.5 + 1.0 / 60 + 1e-6);

    EXPECT_EQ(a().replay, nullptr);
    EXPECT_FALSE(a().replayOn.load());
    EXPECT_EQ(a().replayAudio.load(), nullptr);
    EXPECT_TRUE(a().inMenu) << "back in the menu";
    int instances = 0;
    for (const auto& lane : r->lanes)
      if (lane) {
        ++instances;
        // Each lane closes its instance on its own thread, so the count of closed instances is
        // final only after the threads have ended.
        ASSERT_TRUE(waitFor([&] { return lane->ended.load(); }));
        EXPECT_EQ(lane->cur.load(), nullptr);
      }
    EXPECT_EQ(g.fake->destroys, destroysBefore + instances) << "every lane's instance was closed";
  }
}

// Escape while a car is still loading ends the playback at once; the loading lane closes the
// instance it then makes, the loaded one closes its own, and neither is ever heard.
TEST_F(Replays, EscapeDuringLoadingDestroysBothLaneInstances) {
  // The player's car reads its engine from a pipe, so its load waits until the test writes it.
  const fs::path slow = a().enginesDir / "orvel" / "slow.mr";
  ASSERT_EQ(::mkfifo(slow.c_str(), 0600), 0);
  const fs::path path = writeReplay("2026-01-01 000000.txt", replayFileText(goodKeys("orvel:slow.mr")));
  const int destroysBefore = g.fake->destroys;
  std::shared_ptr<app::replay> r;
  {
    std::lock_guard l(a().mu);
    a().playReplay(path);
    r = a().replay;
  }
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->lanes[1], nullptr);
  // The second lane gets ready while the first is still blocked, which gives Escape one loaded and
  // one loading lane to end.
  ASSERT_TRUE(waitFor([&] { return r->lanes[1]->ready.load(); })) << r->lanes[1]->failed;
  EXPECT_FALSE(r->lanes[0]->ready.load()) << "still reading its engine";
  g.ticks(3);
  // The playback clock has not started, so Escape falls in the loading stage.
  EXPECT_EQ(r->greenAt, 0);

  const size_t said = g.console().size();
  g.tap(vkEscape);
  const auto lines = g.consoleSince(said);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Replay stopped. ")) << lines[0];
  EXPECT_EQ(a().replay, nullptr);
  EXPECT_FALSE(a().replayOn.load());
  EXPECT_EQ(a().replayAudio.load(), nullptr);
  EXPECT_TRUE(a().inMenu);
  // Both lanes are told to close at once, but only the loaded one can end now; the other is still
  // waiting on its pipe and acts on it once the read returns.
  EXPECT_TRUE(r->lanes[0]->closed());
  EXPECT_TRUE(r->lanes[1]->closed());
  ASSERT_TRUE(waitFor([&] { return r->lanes[1]->ended.load(); }));
  EXPECT_EQ(r->lanes[1]->cur.load(), nullptr);

  // Opening the pipe for writing needs the lane to be reading it, or this line would wait. The
  // stream closes at the end of the statement, which gives the reader its end of file and lets the
  // load finish.
  std::ofstream(slow, std::ios::binary) << readAll(a().enginesDir / "orvel" / "454_race_cam.mr");
  ASSERT_TRUE(waitFor([&] { return r->lanes[0]->ended.load(); }));
  EXPECT_EQ(r->lanes[0]->cur.load(), nullptr) << "never published";
  EXPECT_FALSE(r->lanes[0]->ready.load());
  // The late lane still makes its instance after Escape and has to close it itself, as the game no
  // longer holds the replay.
  EXPECT_EQ(g.fake->destroys, destroysBefore + 2) << "both instances were closed";
  // A few more ticks show that a stopped replay does not also announce its end.
  g.ticks(3);
  EXPECT_EQ(g.countSaid("End of the replay."), 0);
  fs::remove(slow);  // nothing may read the pipe again
}
