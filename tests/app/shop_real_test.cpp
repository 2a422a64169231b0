// A career purchase with the game's own simulation library: a race cam is paid for, the car is
// rebuilt and loaded, and the engine that ran before idles again on it.
#include <gtest/gtest.h>

#include "career_fixture.h"

TEST(ShopReal, ARaceCamBoughtInACareerLoadsAndIdles) {
  RELEASE_ONLY("run in the release build");
  CareerGame g("real", "shop race cam");
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  {
    std::lock_guard l(a.mu);
    a.inMenu = false;
    ASSERT_TRUE(a.start());
  }
  g.ticks(4 * 60);
  ASSERT_TRUE(a.running);
  const double stockIdle = a.last.RPM;
  pista::Sim* before = a.cur.load();
  {
    std::lock_guard l(a.mu);
    const menu::Menu cam = a.partsMenu("Cam");
    ASSERT_EQ(cam.Items.size(), 6u);
    ASSERT_EQ(cam.Items[4].Label, "Race, 1,625 dollars for the kit");
    cam.Items[4].Do();
  }
  EXPECT_EQ(g.lastSaid().rfind(
                "Installed Race, paid 1,625 dollars; 8,375 dollars in the bank. The old part is on your shelf. ", 0),
            0u)
      << g.lastSaid();
  ASSERT_NE(a.cur.load(), before) << "the car with the new cam was loaded";
  // The rough cam hunts before it settles: the last three seconds show the idle it keeps.
  g.ticks(5 * 60);
  double low = 1e9, high = 0;
  for (int i = 0; i < 3 * 60; i++) {
    g.ticks(1);
    low = std::min(low, a.last.RPM);
    high = std::max(high, a.last.RPM);
  }
  std::printf("idle: stock cam %.0f RPM, race cam %.0f to %.0f RPM\n", stockIdle, low, high);
  EXPECT_TRUE(a.running);
  EXPECT_GT(low, 500) << "the engine caught and idles on the race cam";
  EXPECT_LT(high, 2000);
  EXPECT_EQ(g.career().Money, 8'375);
}
