// An automatic dyno pull with the game's own simulation library, from a new player's empty home:
// its states on the game's clock, what it says, the line it writes and the sheet it keeps, and
// its peaks against the engine measured on the stand speed by speed, as the engine files are.
#include <gtest/gtest.h>

#include <regex>

#include "app/files.h"
#include "engine_stand.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkD = 0x44;
constexpr const char* stockCar = "1996 Kestrel Prairie 454 Stock Cam";
const fs::path stockEngine = fs::path(VANTORY_SOURCE_DIR) / "engines" / "orvel" / "454_stock_cam.mr";

// The engine on its own, as the engine files' figures are measured: started, idled, then held at
// full throttle every 250 RPM from 1500 to its rev limit.
pistara::stand::DynoResult heldDyno() {
  static pistara::stand::Module lib(fs::path(VANTORY_BIN_DIR) / "pistara.so");
  pistara::stand::DynoResult d;
  if (!lib.ok()) return d;
  pistara::stand::Stand s(lib, stockEngine, VANTORY_BIN_DIR);
  if (!s.h || !s.start()) return d;
  s.idle(8, 2);
  return s.dyno(1500, pistara::stand::revLimit(pistara::stand::readText(stockEngine)));
}

struct Figures {
  int64_t hp = 0, hpRPM = 0, tq = 0, tqRPM = 0;
};

}  // namespace

TEST(RealDyno, AnAutomaticPullOfTheStock454ReadsItsPeaks) {
  RELEASE_ONLY("a measurement of the engine, made in the release build");
  Game g("real");
  fs::create_directories(g.prog / "engines" / "orvel");
  fs::copy_file(stockEngine, g.prog / "engines" / "orvel" / stockEngine.filename());
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(vuveru::CarModelByName(stockCar)->NewCar());
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }

  size_t from = g.console().size();
  g.tap(vkD, true);
  auto asked = g.clock->now();
  // Each state and the moment, on the game's clock, it was first seen after a tick.
  std::vector<std::pair<int64_t, double>> states;
  auto seen = [&] {
    std::lock_guard l(g.a->mu);
    int64_t s = g.a->dy.autoPull;
    if (states.empty() || states.back().first != s)
      states.push_back({s, std::chrono::duration<double>(g.clock->now() - asked).count()});
    return s;
  };
  seen();
  for (int i = 0; i < 60 * 60; i++) {
    g.ticks(1);
    if (seen() == app::pullIdle) break;
  }

  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0].first, app::pullWaiting);
  EXPECT_EQ(states[1].first, app::pullPulling);
  EXPECT_EQ(states[2].first, app::pullFinished);
  EXPECT_EQ(states[3].first, app::pullIdle);
  // The engine caught well inside the warm-up, so pulling begins on the first tick past 3 s.
  EXPECT_GT(states[1].second, 3.0);
  EXPECT_LT(states[1].second, 3.0 + 1.5 / 60);
  EXPECT_GT(states[2].second - states[1].second, 2.5) << "the pull ends 2.5 s after the last rise at the soonest";
  EXPECT_LE(states[3].second - states[2].second, 3.0 / 60) << "the dyno lets go a tick or two after it is told";
  for (auto [s, t] : states) std::printf("state %lld at %.3f s\n", (long long)s, t);

  auto said = g.consoleSince(from);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), std::string("Dyno pull for ") + stockCar +
                              ". The engine warms up for a moment, then goes to full throttle up to the redline. "
                              "Listen; the sheet is read when it's done.");
  std::smatch m;
  int64_t top = 0;
  int results = 0;
  Figures f;
  const std::regex stopped(R"(The engine stopped climbing at (\d+) RPM, so the pull ended there\.)");
  const std::regex result(
      R"(Dyno results: peak power (\d+) horsepower at (\d+) RPM\. Peak torque (\d+) pound feet at (\d+) RPM\. )"
      R"(The converter and clutch are now sized to this torque\. Control S keeps it\.)");
  std::string resultLine;
  for (const auto& s : said) {
    if (std::regex_match(s, m, stopped)) top = std::stoll(m[1]);
    if (std::regex_match(s, m, result)) {
      results++;
      resultLine = s;
      f = {std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4])};
    }
  }
  ASSERT_EQ(results, 1) << "said: " << ::testing::PrintToString(said);
  EXPECT_GT(top, 3000);
  EXPECT_EQ(top % 50, 0);
  EXPECT_EQ(f.hpRPM % 50, 0);
  EXPECT_EQ(f.tqRPM % 50, 0);

  pistara::stand::DynoResult held = heldDyno();
  ASSERT_GT(held.hp(), 0) << "the engine on its own did not run";
  std::printf("pull: %lld hp @ %lld, %lld lb-ft @ %lld; held: %.0f hp @ %.0f, %.0f lb-ft @ %.0f; stopped at %lld\n",
              (long long)f.hp, (long long)f.hpRPM, (long long)f.tq, (long long)f.tqRPM, held.hp(), held.powerRpm,
              held.lbft(), held.torqueRpm, (long long)top);
  EXPECT_NEAR(double(f.hp), held.hp(), 0.03 * held.hp());
  EXPECT_NEAR(double(f.tq), held.lbft(), 0.03 * held.lbft());

  // One line in the results file, dated, with the car and what was said.
  ASSERT_TRUE(app::waitForSaves(2s));
  std::ifstream in(g.dataDir() / "logs" / "dyno results.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"([A-Z][a-z]{2} \d{1,2}, \d{4} \d{1,2}:\d{2} [AP]M, )" +
                                                std::string(stockCar) + ": " +
                                                std::regex_replace(resultLine, std::regex(R"([.])"), R"(\.)") +
                                                "\r\n")))
      << text;

  g.ticks(30);
  std::lock_guard l(g.a->mu);
  ASSERT_EQ(g.a->dy.sheets.size(), 1u);
  const app::dynoPeaks& sheet = g.a->dy.sheets.back();
  EXPECT_EQ(sheet.car, stockCar);
  EXPECT_EQ(int64_t(std::lround(sheet.tq)), f.tq);
  EXPECT_GE(sheet.curve.size(), 20u) << "a pull from idle to the top fills the curve";
  EXPECT_EQ(sheet.curve.begin()->first, 1000) << "the curve starts where the throttle and RPM gates open";
  EXPECT_DOUBLE_EQ(g.a->spec->Drivetrain->MeasuredTorque, double(f.tq));
  EXPECT_TRUE(g.a->dtChanged);
  EXPECT_FALSE(g.a->dyno);
  EXPECT_LT(g.a->tk.sentThrottle, 0.05) << "the throttle is given back";
}
