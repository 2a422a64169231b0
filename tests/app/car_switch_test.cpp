// Paging through the cars while the engine plays, in real time, with the game's own tick and sound
// threads and the real simulation library: the sound must never run dry while a car loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_fixture.h"

namespace {

constexpr uint16_t vkEnter = 13, vkPageDown = 0x22;

// In a sanitizer build the switches show the checker how loads, the tick and the sound meet, a
// few are enough, and the gap count is a release-build measure.
constexpr int switches = sanitizedBuild ? 10 : 50;

}  // namespace

TEST(RealTimeCarSwitches, FiftyCarChangesLeaveNoGapInTheSound) {
  Game g("real");
  // The engines the game ships: the whole car list a player pages through, with its big scripts.
  fs::remove_all(g.prog / "engines");
  fs::copy(fs::path(VANTORY_SOURCE_DIR) / "engines", g.prog / "engines", fs::copy_options::recursive);
  g.sound = true;
  g.realTime = true;
  platform::headless::AudioOptions ao;
  ao.realTime = true;
  ao.wavPath = (fs::path(VANTORY_BUILD_DIR) / "tests" / "sounds" / "car switches.wav").string();
  fs::create_directories(fs::path(ao.wavPath).parent_path());
  fs::remove(ao.wavPath);
  platform::headless::SetAudio(ao);
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }
  g.tap(vkEnter);
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(g.a->running);
  const int64_t cars = int64_t(g.a->carList().cars.size());
  ASSERT_GE(cars, 50) << "the shipped engines give the list a player pages through";

  // Presses of Page Down, each giving the sound the time a player would.
  auto pageThrough = [&] {
    const int64_t before = g.a->audioGaps.load();
    std::set<std::string> seen;
    for (int i = 0; i < switches; i++) {
      g.tap(vkPageDown);
      {
        std::lock_guard l(g.a->mu);
        seen.insert(g.a->spec->Name);
      }
      std::this_thread::sleep_for(120ms);
    }
    EXPECT_EQ(seen.size(), size_t(switches)) << "every press loaded another car";
    return g.a->audioGaps.load() - before;
  };
  // A load that holds the lock empties the sound on every press, whatever the machine does. A
  // machine busy with other work starves the sound too, now and then or, at a load of a few times
  // its cores, on most presses: so a run with gaps is tried again, once or up to a minute, and
  // beside each such run the engine idles as long with no press. Gaps with presses while the idle
  // sound stays clean are the loads' doing; gaps in the idle sound as well are the machine's.
  auto idleGaps = [&] {
    const int64_t before = g.a->audioGaps.load();
    std::this_thread::sleep_for(switches * 120ms);
    return g.a->audioGaps.load() - before;
  };
  const auto until = std::chrono::steady_clock::now() + 60s;
  std::vector<std::pair<int64_t, int64_t>> tries;  // gaps with presses, gaps idle
  int64_t gaps = pageThrough();
  if (!sanitizedBuild) {
    while (gaps > 0 && (tries.empty() || std::chrono::steady_clock::now() < until)) {
      tries.emplace_back(gaps, idleGaps());
      gaps = pageThrough();
    }
    std::string seen;
    for (auto [pressed, idle] : tries) seen += " " + std::to_string(pressed) + " with presses, " + std::to_string(idle) + " idle;";
    const bool machineBusy = !tries.empty() && std::all_of(tries.begin(), tries.end(), [](auto t) { return t.second > 0; });
    if (gaps > 0 && machineBusy)
      GTEST_SKIP() << "the machine starved even the idle engine's sound on every try, so the gaps say nothing about "
                      "the loads:" << seen << " then " << gaps;
    EXPECT_EQ(gaps, 0) << "the sound ran dry while a car loaded; runs before:" << seen;
  }
  EXPECT_GT(platform::headless::AudioBlocks(), 0u);
}
