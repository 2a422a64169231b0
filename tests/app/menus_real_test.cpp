// From the menu to the drag strip with the game's own simulation library: Race, Test pass, a pass
// through the tree to its timeslip, back to the menu, and the timeslip again under Records.
#include <gtest/gtest.h>

#include <regex>

#include "game_fixture.h"

namespace {
constexpr uint16_t vkEnter = 13, vkEscape = 27, vkSpace = 32, vkX = 0x58;
}

TEST(MenusReal, TestPassFromTheRaceMenuRunsToItsTimeslip) {
  Game g("real", "menu test pass");
  ASSERT_EQ(g.start(), std::nullopt);
  ASSERT_TRUE(pista::HasDrivetrainAPI()) << "the game's pistara.so lacks its drivetrain";
  g.noBurnout();  // the menu's road to a pass, from the line
  ASSERT_EQ(g.console().back().rfind("Vantory, version 0.25.2. Main menu. Race, 1 of 7. ", 0), 0u)
      << "a returning player starts on Race";
  g.tap(vkEnter);
  EXPECT_EQ(g.console().back(), "Race. Test pass, 1 of 3.");
  g.tap(vkEnter);
  ASSERT_TRUE(g.a->drv.on) << g.console().back();
  EXPECT_FALSE(g.a->inMenu);
  EXPECT_TRUE(g.a->solo);
  EXPECT_TRUE(g.saidContaining(g.a->spec->Name + " to the drag strip. H for the strip keys, Escape for the menu."));
  EXPECT_TRUE(g.saidContaining("On the start line. "));
  g.ticks(4 * 60);
  ASSERT_TRUE(g.a->running) << "the engine did not start";

  // The transbrake holds the car while the revs come up; X goes a moment after the green.
  g.key(vkX);
  g.key(vkSpace);
  for (int i = 0; i < 5 * 60 && g.a->tree.greenHeard.load() == 0; i++) g.ticks(1);
  ASSERT_NE(g.a->tree.greenHeard.load(), 0) << "the green was never heard";
  g.ticks(18);
  g.key(vkX, false);
  for (int i = 0; i < 30 * 60 && !g.a->drv.finished; i++) g.ticks(1);
  ASSERT_TRUE(g.a->drv.finished) << "never reached the finish line";
  g.key(vkSpace, false);
  std::string slip;
  for (const auto& l : g.console())
    if (l.rfind("Timeslip. ", 0) == 0) slip = l;
  EXPECT_TRUE(std::regex_search(slip, std::regex(R"(^Timeslip\. Reaction time \.\d{3}\. .* Quarter mile, \d+\.\d{3} at )"
                                                 R"(\d+\.\d\d miles per hour\.)")))
      << slip;

  // Escape leaves the strip for the menu it came from, with the engine off.
  g.tap(vkEscape);
  EXPECT_EQ(g.console().back(), "Race. Test pass, 1 of 3.");
  EXPECT_FALSE(g.a->drv.on);
  EXPECT_FALSE(g.a->running);
  EXPECT_TRUE(g.a->inMenu);
  g.tap(vkEscape);
  g.tap('R', false, false, 'r');
  EXPECT_EQ(g.console().back(), "Records, 4 of 7");
  g.tap(vkEnter);
  g.tap(vkEnter);
  // The timeslip as it was read at the finish, without the hint that came after it.
  std::string again = g.console().back();
  EXPECT_EQ(again.rfind("Timeslip. Reaction time .", 0), 0u) << again;
  EXPECT_EQ(slip.rfind(again, 0), 0u) << again;
}
