// The data logger in the game: a pass on the strip saved as a run-log file from a new player's
// defaults, the last run and the runs too short to keep, and the logger menus.
#include <gtest/gtest.h>

#include <regex>

#include "game_fixture.h"
#include "runlog/file.h"
#include "runlog/summary.h"

namespace {

constexpr uint16_t vkG = 0x47;

struct Logger : ::testing::Test {
  Game g;
  void SetUp() override { ASSERT_EQ(g.start(), std::nullopt); }
  void dt(dtSlot slot, double v) { g.fake->dt[slot] = v; }

  // The start car on the line with its engine running.
  void onStrip() {
    g.stripStandIn(3);
    g.noBurnout();  // the logger's share of a pass, from the line
    g.fake->engine[0] = 900;
    g.tap(vkG);
    ASSERT_TRUE(g.a->drv.on);
    g.ticks(20);
    ASSERT_TRUE(g.a->running);
  }
  // Launched, through second gear, over the line at 8 s and stopped `seconds` after the launch; a
  // pass shorter than the finish stops short of it.
  void pass(double seconds) {
    dt(dtGear, 0);
    g.ticks(1);
    for (int tick = 1; tick <= std::lround(seconds * 60); tick++) {
      double t = tick / 60.0;
      double mph = t < 8 ? 20 * t : std::max(0.0, 160 - 40 * (t - 8));
      if (t >= seconds) mph = 0;
      dt(dtRunTimer, t);
      dt(dtSinceLaunch, t);
      dt(dtSpeed, mph);
      dt(dtWheelMph, mph);
      dt(dtDistance, std::min(t, 8.0) * std::min(t, 8.0) * 20.6 + std::max(0.0, t - 8) * 150);
      dt(dtGear, t < 3 ? 0 : 1);
      g.fake->engine[0] = 5000 + 100 * t;
      if (t >= 8) {
        dt(dtFinished, 1);
        dt(dtT60, 1.3), dt(dtT660, 5.9), dt(dtTrap660, 118), dt(dtT1320, 8.0), dt(dtTrap1320, 160);
      }
      g.ticks(1);
    }
  }
  std::vector<fs::path> runFiles() {
    EXPECT_TRUE(g.a->run.saves.flush(2s));
    std::vector<fs::path> out;
    fs::path dir = g.dataDir() / "run logs" / runlog::SafeName(g.a->spec->Name);
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
  }
  // The labels of a menu item's submenu.
  std::vector<std::string> labels(const menu::Menu& m) {
    std::vector<std::string> out;
    for (const auto& i : m.Items) out.push_back(i.Label);
    return out;
  }
  menu::Menu open(const std::string& item) {
    std::lock_guard l(g.a->mu);
    menu::Menu m = g.a->loggerMenu();
    int i = m.find(item);
    EXPECT_GE(i, 0) << item;
    return m.Items[size_t(std::max(i, 0))].Open();
  }
};

}  // namespace

TEST_F(Logger, APassFromANewPlayersDefaultsIsSavedInItsCarsFolder) {
  onStrip();
  EXPECT_FALSE(g.a->run.open()) << "nothing is logged on the line";
  pass(12);
  EXPECT_FALSE(g.a->run.open()) << "the stopped car ended the run";
  auto files = runFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{4}-\d\d-\d\d \d{6}\.csv)")))
      << files[0];

  auto r = runlog::Load(files[0]);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Car, g.a->spec->Name);
  EXPECT_EQ(r->Kind, "Test pass");
  EXPECT_EQ(r->Tune, "");
  ASSERT_GT(r->Samples.size(), 200u);
  EXPECT_NEAR(r->Samples[0].T, 1 / 60.0, 5e-4) << "the first sample on the tick the run opened";
  EXPECT_NEAR(r->Samples[1].T - r->Samples[0].T, 0.05, 5e-4);
  EXPECT_EQ(r->Marks.T1320, 8.0);
  EXPECT_EQ(r->Marks.MPH1320, 160);
  bool second = false;
  for (const auto& e : r->Events) second = second || e.Text == "Shift to 2nd";
  EXPECT_TRUE(second);
  // The file is named by the moment the run opened, in local time.
  std::time_t opened = std::chrono::system_clock::to_time_t(r->When);
  std::tm tm{};
  localtime_r(&opened, &tm);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d %H%M%S.csv", &tm);
  EXPECT_EQ(files[0].filename(), name);

  ASSERT_TRUE(g.a->run.last);
  auto summary = open("Last run");
  EXPECT_EQ(summary.Title, "Last run");
  EXPECT_EQ(labels(summary), runlog::Summary(*g.a->run.last));
  EXPECT_EQ(summary.Items[0].Label.rfind(g.a->spec->Name + ", test pass. Quarter mile 8.00 at 160.0 miles an hour", 0),
            0u)
      << summary.Items[0].Label;
}

TEST_F(Logger, RunsOfFewerThanFiveSamplesAreDropped) {
  onStrip();
  pass(12);
  auto kept = g.a->run.last;
  ASSERT_TRUE(kept);
  // Back to the line and off again: 0.2 s of run time is four samples, 0.25 s five.
  struct Case {
    double seconds;
    size_t files;
    bool replaced;
  } cases[] = {{0.2, 1, false}, {0.25, 2, true}};
  for (const auto& c : cases) {
    {
      std::lock_guard l(g.a->mu);
      g.a->resetToLine(false);
    }
    for (dtSlot s : {dtRunTimer, dtSinceLaunch, dtSpeed, dtDistance, dtFinished, dtT1320}) dt(s, 0);
    g.ticks(3);
    // Each run opens in a second of its own.
    g.clock->advance(1s);
    pass(c.seconds);
    {
      std::lock_guard l(g.a->mu);
      g.a->leaveStrip();
    }
    EXPECT_FALSE(g.a->run.open()) << "leaving the strip ends the run";
    EXPECT_EQ(runFiles().size(), c.files) << c.seconds;
    EXPECT_EQ(g.a->run.last != kept, c.replaced) << c.seconds;
    ASSERT_EQ(g.a->run.last->Samples.size(), c.replaced ? 5u : kept->Samples.size());
    onStrip();
  }
}

TEST_F(Logger, TheLoggerMenus) {
  EXPECT_EQ(labels(open("Last run")),
            std::vector<std::string>{"No runs logged for this car yet. Make a pass at the strip."});
  EXPECT_EQ(labels(open("Earlier runs")), std::vector<std::string>{"No runs logged for this car yet."});

  // Files from earlier sessions: a good one and a damaged one.
  fs::path dir = g.dataDir() / "run logs" / runlog::SafeName(g.a->spec->Name);
  fs::create_directories(dir);
  fs::copy_file(fs::path(VANTORY_SOURCE_DIR) / "tests/runlog/fixtures/summary run.csv", dir / "2025-03-05 190912.csv");
  std::ofstream(dir / "2025-03-06 080000.csv", std::ios::binary) << "h\r\n\"unclosed\r\n";
  auto earlier = open("Earlier runs");
  EXPECT_EQ(labels(earlier), (std::vector<std::string>{"Mar 6, 2025 8:00 AM", "Mar 5, 2025 7:09 PM"}));
  auto bad = earlier.Items[0].Open();
  EXPECT_EQ(bad.Title, "Run");
  EXPECT_EQ(labels(bad), std::vector<std::string>{"That file couldn't be read."});
  auto good = earlier.Items[1].Open();
  EXPECT_EQ(good.Title, "Mar 5, 2025 7:09 PM");
  EXPECT_EQ(good.Items.at(0).Label.rfind("Test Mule, test pass, tune street.", 0), 0u);
  EXPECT_EQ(labels(open("Last run")), std::vector<std::string>{"No runs logged for this car yet. Make a pass at the strip."})
      << "the newest file does not read";
  fs::remove(dir / "2025-03-06 080000.csv");
  EXPECT_EQ(labels(open("Last run")), labels(good)) << "without a last run, the newest file";

  menu::Menu m;
  {
    std::lock_guard l(g.a->mu);
    m = g.a->loggerMenu();
  }
  size_t said = g.console().size();
  {
    std::lock_guard l(g.a->mu);
    m.Items.at(2).Do();
  }
  ASSERT_TRUE(g.a->run.opener.flush(2s));
  EXPECT_EQ(platform::headless::OpenedFiles(), std::vector<std::string>{dir.string()});
  EXPECT_EQ(g.consoleSince(said), std::vector<std::string>{"Opening " + dir.string() + "."});
}
