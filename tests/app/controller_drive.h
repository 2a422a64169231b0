#pragma once
// The game driven by controllers the test moves: ticks that wait for the poller, and the strip's
// first answer to a controller's gas.
#include <functional>

#include "game_fixture.h"
#include "vuveru/catalog.h"

// Ticks the game while the poller runs until ok holds, asked with the application lock held.
inline bool tickUntil(Game& g, const std::function<bool(app::App&)>& ok, std::chrono::seconds most = 5s) {
  auto until = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < until) {
    g.ticks(1);
    {
      std::lock_guard l(g.a->mu);
      if (ok(*g.a)) return true;
    }
    std::this_thread::sleep_for(3ms);
  }
  return false;
}

// A catalog car with an automatic gearbox on the line, held by the game's brake: the controller's
// full gas (fullGas moves it) lets the brake go and opens the throttle.
inline void gasLetsTheHeldBrakeGo(Game& g, const std::function<void()>& fullGas) {
  g.fake->gearboxType = 1;
  g.loadCar(vuveru::CarModelByName("1996 Kestrel Prairie 454 Race Cam")->NewCar());
  g.tap(0x47);  // G
  ASSERT_TRUE(g.a->drv.on);
  g.fake->dt[dtGear] = 0;
  g.ticks(30);
  ASSERT_TRUE(g.a->drv.holdBrake);
  fullGas();
  ASSERT_TRUE(tickUntil(g, [](app::App& a) { return a.ctl.last.Gas == 1; }));
  g.mark();
  g.ticks(20);
  EXPECT_FALSE(g.a->drv.holdBrake);
  auto calls = g.calls(true);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pz_dt_set_brake 0"), calls.end()) << ::testing::PrintToString(calls);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pz_set_throttle 1"), calls.end());
}
