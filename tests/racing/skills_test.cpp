// The three skill levels through the driver's wheelspin decisions: how often each stays in, and
// how long and how far each lifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "racing/driver.h"
#include "racing/racers.h"

namespace {

constexpr double kDt = 1.0 / 60;

TEST(Skills, WheelspinAnsweredAsEachLevelDrives) {
  for (const racing::skillTraits& sk : racing::skills) {
    const racing::LiftHabit habit{sk.lift, sk.liftFor, sk.stayIn};
    racing::Dice dice(99);
    racing::SpinLift spin;
    const int spells = 400;
    const int liftTicks = int(std::ceil(sk.liftFor * 60 - 1e-9));
    int stayed = 0;
    for (int k = 0; k < spells; k++) {
      // Half a second of wheelspin, then grip for longer than any lift.
      int lifted = 0;
      for (int i = 0; i < 30 + 60; i++) {
        const double t = spin.Tick(i < 30, true, kDt, habit, dice);
        if (t != 1) {
          ASSERT_EQ(t, sk.lift) << sk.name;
          lifted++;
        }
      }
      if (lifted == 0)
        stayed++;
      else
        // A lift that runs out while the tyres still spin is followed by another.
        EXPECT_EQ(lifted, (30 + liftTicks - 1) / liftTicks * liftTicks) << sk.name;
    }
    EXPECT_EQ(spin.spinsSeen, spells) << sk.name;
    EXPECT_NEAR(double(stayed) / spells, sk.stayIn, 0.07) << sk.name;
  }
}

}  // namespace
