// Which computer racer the strip settings put in the other lane, and how the setting is spoken.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "app/lane.h"
#include "game_fixture.h"

TEST(RacerChoice, FixedOrClosestToThePlayersTime) {
  struct Case {
    const char* what;
    int setting;
    int track;
    double lastET;  // the player's last clean time here; 0 none
    std::string remembered;  // racing record lines
    int want;
    std::string words;
  };
  const std::vector<Case> cases = {
      {"no pass yet", -1, 0, 0, "", 6,
       "closest to your car: now Jolene Carver, bracket dragster, 540 big block (a guess until you make a full pass in "
       "this car)"},
      {"a fixed racer", 3, 0, 0, "", 3, "Marcus Bell, sports coupe, LS3-style 6.2, 6-speed"},
      {"closest at the quarter", -1, 0, 13.0, "", 2, "closest to your car: now Ray Dunbar, muscle car, built 454 big block"},
      // 12.4 lies halfway between 12.5 and 12.3: the lower index.
      {"a tie", -1, 0, 12.4, "", 3, "closest to your car: now Marcus Bell, sports coupe, LS3-style 6.2, 6-speed"},
      // At the eighth mile the table's times scale by 0.645: 16.0 gives 10.32, 13.4 gives 8.643.
      {"eighth mile", -1, 2, 10.2, "", 0,
       "closest to your car: now Rava Vovizud, street pickup, stock 350 small block"},
      // A remembered time moves a racer: Tammy's 8.5 at the eighth is now the closest to 8.4.
      {"remembered", -1, 2, 8.4, "times|Tammy Rourke|660=8.5\r\n", 1,
       "closest to your car: now Tammy Rourke, pony car, high-performance 289, 4-speed"},
  };
  for (const Case& c : cases) {
    Game g;
    if (!c.remembered.empty()) {
      fs::create_directories(g.dataDir());
      std::ofstream(g.dataDir() / "racing.txt", std::ios::binary) << c.remembered;
    }
    ASSERT_EQ(g.start(), std::nullopt);
    std::lock_guard l(g.a->mu);
    app::App& a = *g.a;
    ASSERT_TRUE(a.spec);
    a.strip.racer = c.setting;
    a.strip.track = c.track;
    if (c.lastET > 0) a.lastET[fmt::format("{}|{}", a.spec->Name, app::laneFeet[c.track])] = c.lastET;
    EXPECT_EQ(a.racerIdx(), c.want) << c.what;
    EXPECT_EQ(a.racerWords(), c.words) << c.what;
  }
}
