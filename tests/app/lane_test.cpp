// The other lane against the recording stand-in library: which lane the strip settings give, how
// long its instance lives across the start line, a lane change and leaving the strip, its loader's
// failures and files, its simulation frequency, and the ghost save at the finish line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "app/lane.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkBackspace = 8, vkSpace = 32, vkG = 0x47, vkX = 0x58;
constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Lane : ::testing::Test {
  Game g;
  void SetUp() override {
    ASSERT_EQ(g.start(), std::nullopt);
    g.stripStandIn(3);
    g.noBurnout();  // the other lane's share of a pass, from the line
    g.fake->gearboxType = 1;
    g.loadCar(vuveru::CarModelByName(carName)->NewCar());
    g.fake->engine[0] = 900;
    libraryHz = g.fake->frequency;
  }
  // The stand-in library lives for the whole test program: what one test sets there must not
  // reach the next.
  void TearDown() override {
    if (g.fake) g.fake->frequency = libraryHz;
  }
  int32_t libraryHz = 0;
  app::App& a() { return *g.a; }
  std::shared_ptr<app::opponent> opp() {
    std::lock_guard l(a().mu);
    return a().opp;
  }
  void writeGhost(const racing::ghostRun& run) {
    fs::path p = a().ghostPath(run.car, run.feet);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << racing::ghostText(run);
  }
  // The lane the settings ask for, once its loader is done (nothing is ticked meanwhile, so the
  // stand-in is never called from two threads at once).
  std::shared_ptr<app::opponent> loaded() {
    auto o = opp();
    EXPECT_NE(o, nullptr);
    if (!o) return o;
    EXPECT_TRUE(waitFor([&] { return o->ready.load() || o->ended.load(); })) << "the lane never loaded";
    return o;
  }
  void toStrip() {
    g.tap(vkG);
    ASSERT_TRUE(a().drv.on);
  }
  void backToLine() { g.tap(vkBackspace); }
  // A clean pass of 60 recorded ticks from a green at 2,000 s, as the finish line finds it; the
  // caller holds the lock.
  void recordCleanPass() {
    a().tree.kind = 0;
    a().tree.red = false;
    a().race.myGreen = 2000;
    a().race.myStart = 2000.5;
    for (int i = 0; i < 60; i++) {
      a().race.rec.push_back({0, double(i), double(i), 4000, 1});
      a().race.recAbs.push_back(1999.5 + i / 60.0);
    }
  }
};

}  // namespace

// Back to the line keeps the lane's thread and instance and starts a new run of it; a lane change
// replaces it, and the old instance is closed only once its pointer was emptied, while a reader
// that took it before keeps a valid, silent object; leaving the strip ends the lane.
TEST_F(Lane, ItsInstanceLivesAcrossTheLineAndEndsWithALaneChangeOrLeaving) {
  writeGhost(syntheticGhost(carName, 1320, 9.0));
  a().strip.other = 2;
  toStrip();
  auto first = loaded();
  ASSERT_TRUE(first && first->ready.load());
  EXPECT_EQ(first->kind, 2);
  EXPECT_EQ(first->key, std::string("ghost:") + carName + ":1320");
  EXPECT_EQ(first->pan, 1) << "the player in the left lane hears it to the right";
  // The loader says ready before it publishes the lane for the sound: wait for both.
  EXPECT_TRUE(waitFor([&] { return a().oppAudio.load() == first; })) << "published for the sound";
  std::shared_ptr<pista::Sim> reader = first->cur.load();  // as the sound thread holds it mid-read
  ASSERT_NE(reader, nullptr);
  g.ticks(30);

  const int64_t generation = first->snapshot().second.reset;
  backToLine();
  EXPECT_EQ(opp(), first) << "Backspace keeps the lane";
  EXPECT_EQ(first->cur.load(), reader) << "and its instance";
  EXPECT_EQ(first->snapshot().second.reset, generation + 1) << "a new run of it";
  g.ticks(2);
  EXPECT_EQ(first->ai.reset, generation + 1) << "the lane thread put its car back on the line";

  // The other side of the strip: the strip settings clear the key and the next line rebuilds it.
  const int destroysBefore = g.fake->destroys;
  a().strip.lane = 1;
  {
    std::lock_guard l(a().mu);
    a().oppForget();
  }
  backToLine();
  auto second = opp();
  ASSERT_NE(second, first);
  EXPECT_TRUE(first->closed());
  EXPECT_NE(a().oppAudio.load(), first) << "the old lane is no longer heard";
  ASSERT_TRUE(waitFor([&] { return first->ended.load(); }));
  EXPECT_EQ(first->cur.load(), nullptr) << "emptied before the instance closed";
  EXPECT_EQ(g.fake->destroys, destroysBefore + 1) << "the old instance was closed";
  std::vector<int16_t> buf(64);
  const int readsBefore = g.fake->readsAfterDestroy;
  EXPECT_EQ(reader->ReadAudioStereo(buf), 0) << "a read through the old pointer finds it closed";
  EXPECT_EQ(g.fake->readsAfterDestroy, readsBefore) << "and never reaches the library";

  // The record itself goes once the last holder lets go: here the reader.
  std::weak_ptr<app::opponent> firstGone = first;
  std::weak_ptr<pista::Sim> simGone = reader;
  first.reset();
  ASSERT_TRUE(loaded() == second && second->ready.load());
  EXPECT_EQ(second->pan, -1);
  backToLine();  // reaps the ended thread
  EXPECT_TRUE(firstGone.expired());
  EXPECT_FALSE(simGone.expired()) << "the reader still holds the closed instance";
  reader.reset();
  EXPECT_TRUE(simGone.expired());

  // Leaving the strip ends the lane.
  g.ticks(5);
  g.tap(vkG);
  EXPECT_FALSE(a().drv.on);
  EXPECT_EQ(opp(), nullptr);
  EXPECT_EQ(a().oppAudio.load(), nullptr);
  ASSERT_TRUE(waitFor([&] { return second->ended.load(); }));
  EXPECT_EQ(second->cur.load(), nullptr);
  EXPECT_EQ(g.fake->destroys, destroysBefore + 2);
}

// A computer racer whose engine is not in the list says why, and the pass goes on as with an empty
// lane: the tree waits for nobody and gives the other lane no green.
TEST_F(Lane, AMissingRacerEngineIsSaidAndThePassRunsAlone) {
  a().strip.other = 1;
  a().strip.racer = 6;
  toStrip();
  auto o = opp();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->key, "computer:Jolene Carver");
  EXPECT_EQ(o->words, "Jolene Carver, bracket dragster, 540 big block, club racer driver");
  ASSERT_TRUE(waitFor([&] { return o->ended.load(); }));
  const std::string sentence =
      "The other lane's car could not be loaded. Its engine file bb540_bracket.mr is missing.";
  EXPECT_TRUE(g.saidContaining(sentence));
  EXPECT_FALSE(o->ready.load());
  EXPECT_EQ(a().oppAudio.load(), nullptr);
  {
    std::lock_guard l(a().mu);
    EXPECT_EQ(a().otherLaneWords(), sentence);
    EXPECT_FALSE(a().oppLoaded());
    EXPECT_TRUE(a().oppReady());
  }
  g.ticks(20);
  g.fake->dt[dtPreStaged] = g.fake->dt[dtStaged] = 1;
  g.ticks(2);
  g.key(vkX);
  g.key(vkSpace);
  for (int i = 0; i < 200 && a().tree.phase < 2; i++) g.ticks(1);
  EXPECT_EQ(a().tree.phase, 2) << "the tree came down";
  EXPECT_GT(a().race.myGreen, 0);
  EXPECT_EQ(a().race.oppGreen, 0) << "no green for a lane that never loaded";
}

// Each load writes its own script file, named by its generation, and removes it once the library
// has read it; the lane runs at half the library's frequency, never below 4000 Hz, and a library
// at or below that is left as it is.
TEST_F(Lane, EachLoadHasItsOwnScriptFileAndHalfTheLibrarysFrequency) {
  writeGhost(syntheticGhost(carName, 1320, 9.0));
  a().strip.other = 2;
  struct Case {
    int library, lane;
    bool set;
  } cases[] = {{9000, 4500, true}, {6000, 4000, true}, {4000, 4000, false}, {3500, 4000, false}};
  std::set<std::string> scripts;
  for (const Case& c : cases) {
    g.fake->frequency = c.library;
    const int setsBefore = g.fake->nFrequencySets;
    auto before = opp();
    if (!a().drv.on) {
      toStrip();
    } else {
      {
        std::lock_guard l(a().mu);
        a().oppForget();
      }
      backToLine();
    }
    auto o = loaded();
    if (before) { ASSERT_TRUE(waitFor([&] { return before->ended.load(); })); }
    ASSERT_TRUE(o && o->ready.load()) << c.library;
    EXPECT_EQ(o->ai.baseHz, c.library);
    EXPECT_EQ(o->ai.hz, c.lane) << c.library;
    if (c.set) {
      ASSERT_EQ(g.fake->nFrequencySets, setsBefore + 1) << c.library;
      EXPECT_EQ(g.fake->frequencySets[setsBefore], c.lane);
    } else {
      EXPECT_EQ(g.fake->nFrequencySets, setsBefore) << c.library << " Hz is left alone";
    }
    const fs::path script = g.fake->script;
    EXPECT_EQ(script.parent_path(), a().workDir);
    EXPECT_TRUE(script.filename().string().starts_with("other lane ")) << script;
    scripts.insert(script.filename().string());
    EXPECT_FALSE(fs::exists(script)) << "removed once read";
  }
  EXPECT_EQ(scripts.size(), std::size(cases)) << "every load its own file";
  for (const auto& e : fs::directory_iterator(a().workDir))
    EXPECT_FALSE(e.path().filename().string().starts_with("other lane")) << e.path();
  EXPECT_EQ(app::laneHz(9000), 4500);
  EXPECT_EQ(app::laneHz(3500), 4000);
}

// Engine identifiers read from files may only name a script inside the engines folder.
TEST_F(Lane, AnEngineIdentifierFromAFileStaysInsideTheEnginesFolder) {
  const fs::path engines = a().enginesDir;
  fs::create_directories(engines / "orvel");
  fs::create_directory_symlink("/etc", engines / "orvel" / "outside");
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {
      {"orvel:454_race_cam.mr", true},     {"orvel:parts/x.mr", true},        {"orvel:/etc/passwd", false},
      {"orvel:C:/engines/x.mr", false},    {"orvel:c:x.mr", false},           {"orvel:\\\\server\\share\\x.mr", false},
      {"orvel://server/share/x.mr", false}, {"orvel:../../x.mr", false},      {"orvel:parts/../../x.mr", false},
      {"orvel:outside/passwd", false},     {"elsewhere:x.mr", false},         {"orvel:", false},
  };
  for (const Case& c : cases) {
    auto p = app::laneEnginePath(engines, c.id);
    EXPECT_EQ(bool(p), c.ok) << c.id << (p ? " -> " + *p : ": " + p.error());
  }
}

// The save at the finish keeps only a better clean pass with the tree on and enough rows.
TEST_F(Lane, OnlyAQuickerCleanPassWithEnoughRowsBecomesTheGhost) {
  toStrip();
  const fs::path path = a().ghostPath(carName, 1320);
  auto pass = [&](double et, size_t rows, bool red, int treeKind) {
    std::lock_guard l(a().mu);
    a().newGhost = false;
    a().tree.red = red;
    a().tree.kind = treeKind;
    a().race.myGreen = 1000;
    a().race.myStart = 1000.4321;
    a().race.rec.assign(rows, racing::ghostRow{0, 12.5, 30.25, 5432, 1});
    a().race.recAbs.clear();
    for (size_t i = 0; i < rows; i++) a().race.recAbs.push_back(999.5 + double(i) / 60);
    a().saveGhost(et, 150.5);
    bool made = a().newGhost;
    EXPECT_TRUE(app::waitForSaves(2s));
    return made;
  };
  struct Case {
    const char* what;
    double et;
    size_t rows;
    bool red;
    int tree;
  } refused[] = {{"a red light", 9, 40, true, 0},
                 {"the tree off", 9, 40, false, 2},
                 {"29 rows", 9, 29, false, 0},
                 {"no elapsed time", 0, 40, false, 0}};
  for (const Case& c : refused) {
    EXPECT_FALSE(pass(c.et, c.rows, c.red, c.tree)) << c.what;
    EXPECT_FALSE(fs::exists(path)) << c.what;
  }

  ASSERT_TRUE(pass(9.5, 30, false, 1));
  const std::string first = readAll(path);
  auto lines = first.substr(0, first.find("# seconds"));
  EXPECT_NE(lines.find("car=" + std::string(carName) + "\r\nfeet=1320\r\nrt=0.4321\r\net=9.5000\r\nmph=150.50\r\n"),
            std::string::npos)
      << first;
  auto g1 = app::loadGhost(path);
  ASSERT_TRUE(g1);
  ASSERT_EQ(g1->rows.size(), 30u) << "one row per recorded tick";
  EXPECT_DOUBLE_EQ(g1->rows[0].t, -0.5) << "times from the player's green";
  EXPECT_EQ(g1->rows[0], (racing::ghostRow{-0.5, 12.5, 30.25, 5432, 1}));
  EXPECT_TRUE(g.countSaid("new best") == 0) << "outside a ghost race nothing is said";

  EXPECT_FALSE(pass(9.6, 40, false, 0)) << "slower";
  EXPECT_FALSE(pass(9.5, 40, false, 0)) << "as quick";
  EXPECT_EQ(readAll(path), first) << "both leave the file as it was";
  ASSERT_TRUE(pass(9.4, 40, false, 0));
  auto g2 = app::loadGhost(path);
  ASSERT_TRUE(g2);
  EXPECT_EQ(g2->rows.size(), 40u);
  EXPECT_EQ(g2->et, 9.4);
}

// With the ghost in the other lane: no ghost yet gives an empty lane and says so; a new best is
// announced and the next line loads it, raced from the rows the save kept.
TEST_F(Lane, ANewBestBecomesTheGhostOfTheNextRun) {
  a().strip.other = 2;
  toStrip();
  auto empty = opp();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->kind, 0) << "no ghost file: an empty lane";
  EXPECT_TRUE(g.saidContaining("No ghost yet for this car at this length"));
  backToLine();
  EXPECT_EQ(opp(), empty) << "the same key keeps the empty lane";

  {
    std::lock_guard l(a().mu);
    recordCleanPass();
    a().saveGhost(8.25, 160);
    ASSERT_TRUE(a().newGhost);
    // As the finish line does after the save.
    a().newGhost = false;
    a().oppForget();
  }
  backToLine();
  auto o = loaded();
  ASSERT_TRUE(o && o->ready.load());
  EXPECT_EQ(o->kind, 2);
  EXPECT_EQ(o->ghost.et, 8.25);
  EXPECT_EQ(o->ghost.rows.size(), 60u);
  EXPECT_EQ(o->words, std::string("your ghost, ") + carName + ": 8.250 at 160.00 miles an hour, reaction .500, from " +
                          o->ghost.date);
}

// A second car that can't keep up steps less finely: 15 % at a time, never below 3,000 steps a
// second, told only in the session log.
TEST_F(Lane, ALaneThatFallsBehindLowersItsDetailInSteps) {
  writeGhost(syntheticGhost(carName, 1320, 9.0));
  a().strip.other = 2;
  g.fake->engine[11] = 0.02;  // every step takes longer than the lane's tick
  toStrip();
  auto o = loaded();
  ASSERT_TRUE(o && o->ready.load());
  auto lowered = [&] {
    std::vector<std::string> out;
    for (const auto& e : g.events())
      if (e.find("other lane: simulation lowered to") != std::string::npos) out.push_back(e);
    return out;
  };
  g.ticks(1200);  // each tick steps the lane once
  const auto steps = lowered();
  ASSERT_EQ(steps.size(), 4u) << "no step below the floor";
  const char* hz[] = {"4250", "3612", "3070", "3000"};
  for (size_t i = 0; i < 4; i++) EXPECT_NE(steps[i].find(std::string(hz[i]) + " Hz"), std::string::npos) << steps[i];
  EXPECT_EQ(g.countSaid("other lane"), 0);
}

// A new best whose save the file writer drops is not promised for the next run; the next run races
// it from memory all the same.
TEST_F(Lane, AGhostSaveTheWriterDropsIsNotToldButStillRaced) {
  a().strip.other = 2;
  toStrip();
  ASSERT_NE(opp(), nullptr);
  // The writer stalls opening a pipe nobody reads, and the queue behind it fills.
  const fs::path pipe = g.tmp.path / "stall";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_TRUE(app::saveLater({pipe.string(), "x", true}));
  std::this_thread::sleep_for(100ms);
  const std::string filler = (g.tmp.path / "filler.txt").string();
  int queued = 0;
  while (queued < 2000 && app::saveLater({filler, "f", true})) ++queued;
  ASSERT_LT(queued, 2000) << "the queue never filled";
  const fs::path path = a().ghostPath(carName, 1320);
  {
    std::lock_guard l(a().mu);
    recordCleanPass();
    a().saveGhost(8.25, 160);
    EXPECT_FALSE(a().newGhost) << "a dropped save is not announced";
    a().oppForget();
  }
  // Let the writer go: opening the pipe's other end unblocks it.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(app::waitForSaves(10s));
  ::close(reader);
  EXPECT_FALSE(fs::exists(path)) << "the dropped save never reached the disk";
  EXPECT_EQ(g.countSaid("new best"), 0);

  backToLine();
  auto o = loaded();
  ASSERT_TRUE(o && o->ready.load());
  EXPECT_EQ(o->kind, 2) << "the run is raced from memory";
  EXPECT_EQ(o->ghost.et, 8.25);
}

// A racer's car that goes over backwards is said once, by name, and its lane is out of the race:
// with the player's lane out too, the race has no winner instead of waiting on the wreck.
TEST_F(Lane, TheOtherLanesFlipIsSaidOnceAndPutsItOut) {
  toStrip();
  auto o = std::make_shared<app::opponent>();
  o->kind = 1;
  o->name = "Jolene Carver";
  app::oppLane ln;
  ln.launched = true;
  ln.rtn = 0.05;
  ln.ft = 40;
  ln.speed = 12;
  {
    std::lock_guard l(a().mu);
    a().opp = o;
    const double now = g.clock->wallSeconds();
    a().race.myGreen = a().race.oppGreen = now - 2;
    a().raceStep(a().lastDT, ln);
    EXPECT_FALSE(a().race.decided) << "a racer on its way";
    ln.flipped = true;
    a().running = false;  // the player's lane is out as well
    a().raceStep(a().lastDT, ln);
    a().raceStep(a().lastDT, ln);
    EXPECT_TRUE(a().race.decided);
    EXPECT_EQ(a().race.result.Winner, -1);
    a().opp.reset();
  }
  g.ticks(1);
  const std::string words = "Jolene Carver's car stood up and went over backwards! Their run is over.";
  EXPECT_TRUE(g.saidContaining(words));
  EXPECT_EQ(g.countSaid(words), 1);
  const auto ev = g.events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "other lane went over backwards"), 1);
}
