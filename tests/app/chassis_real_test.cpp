// The tank with the game's own simulation library: a nearly empty tank really starves the engine.
#include <gtest/gtest.h>

#include <cstdio>

#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr const char* stockCar = "1996 Kestrel Prairie 454 Stock Cam";

TEST(RealChassis, ANearlyEmptyTankStarvesTheEngineAndItsTorqueFalls) {
  RELEASE_ONLY("a measurement of the engine, made in the release build");
  Game g("real");
  const fs::path engine = fs::path(VANTORY_SOURCE_DIR) / "engines" / "orvel" / "454_stock_cam.mr";
  fs::create_directories(g.prog / "engines" / "orvel");
  fs::copy_file(engine, g.prog / "engines" / "orvel" / engine.filename());
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(vuveru::CarModelByName(stockCar)->NewCar());
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
    ASSERT_TRUE(g.a->start());
  }
  g.ticks(180);
  ASSERT_TRUE(g.a->running);
  // Held at 3,000 RPM at full throttle on the dyno.
  {
    std::lock_guard l(g.a->mu);
    g.a->doCmd([](pista::Sim& s) { s.SetDyno(true, true, 3000); });
    g.a->gas = 1;
  }
  g.ticks(120);
  double fedNm = 0, galBefore = 0;
  {
    std::lock_guard l(g.a->mu);
    fedNm = g.a->last.DynoTorqueNm;
    galBefore = g.a->ch.fuel.Gal;
    std::string words = g.a->gaugeWords();
    EXPECT_EQ(words.rfind("Water ", 0), 0u) << words;
    EXPECT_NE(words.find(". Fuel "), std::string::npos) << words;
    // A few seconds of fuel left at this load.
    g.a->ch.fuel.Gal = 0.02;
  }
  ASSERT_GT(fedNm, 300) << "a 454 at full throttle";
  // The car as it comes: a full tank, draining while the engine runs.
  {
    std::lock_guard l(g.a->mu);
    EXPECT_LT(galBefore, g.a->ch.startGal);
    EXPECT_GT(galBefore, 0.9 * g.a->ch.startGal);
  }
  double lowestNm = fedNm;
  bool saidEmpty = false;
  for (int i = 0; i < 60 * 8; i++) {
    g.ticks(1);
    std::lock_guard l(g.a->mu);
    lowestNm = std::min(lowestNm, g.a->last.DynoTorqueNm);
  }
  saidEmpty = g.countSaid("Out of fuel! The engine is starving.") == 1;
  auto st = [&] {
    std::lock_guard l(g.a->mu);
    return g.a->ch;
  }();
  EXPECT_LT(st.fuel.Gal, galBefore);
  EXPECT_LE(st.fuel.Gal, 0.001);
  EXPECT_TRUE(saidEmpty);
  EXPECT_DOUBLE_EQ(st.sentSupply, 1e-7);
  EXPECT_LT(lowestNm, 0.2 * fedNm) << "starved of fuel, the engine makes next to nothing";
  std::printf("held at 3000 RPM: %.0f N m fed, %.0f N m starved; %.4f gal used idling 3 s and 2 s at full throttle\n", fedNm,
              lowestNm, st.startGal - galBefore);
}

}  // namespace
