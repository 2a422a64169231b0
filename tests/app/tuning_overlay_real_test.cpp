// The table editor with the game's own simulation library: a timing column lowered by keys reaches
// the engine from the next tick on, and two automatic dyno pulls, before and after, show the torque
// falling in that column's RPM band and nowhere else.
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkEnter = 13, vkEscape = 27, vkRight = 39, vkDown = 40, vkT = 0x54, vkU = 0x55, vkOpen = 219;
constexpr const char* catalogCar = "1996 Kestrel Prairie 454 Race Cam";

struct RealOverlay {
  Game g{"real"};

  template <class F>
  void with(F f) {
    std::lock_guard l(g.a->mu);
    f(*g.a);
  }
  // What the keys made the game say last.
  std::string press(const std::vector<uint16_t>& keys, bool ctrl = false) {
    size_t from = g.console().size();
    for (uint16_t k : keys) g.tap(k, false, ctrl);
    auto said = g.consoleSince(from);
    return said.empty() ? std::string() : said.back();
  }
  // The dyno holds the engine at the RPM; with gas, at full throttle (a key lets the gas go).
  void hold(double rpm, bool gas) {
    with([&](app::App& a) {
      a.doCmd([rpm](pista::Sim& s) { s.SetDyno(true, true, rpm); });
      a.gas = gas ? 1 : 0;
    });
  }
  // Torque held at the RPM at full throttle, averaged over three seconds once it has settled.
  double torqueAt(double rpm) {
    hold(rpm, true);
    g.ticks(90);
    double nm = 0;
    for (int i = 0; i < 180; i++) {
      g.ticks(1);
      with([&](app::App& a) { nm += a.last.DynoTorqueNm / 180; });
    }
    return nm;
  }
};

}  // namespace

TEST(RealTuningOverlay, ATimingColumnLoweredByKeysTakesTorqueInItsBandOnly) {
  RELEASE_ONLY("a measurement of the engine, made in the release build");
  RealOverlay r;
  Game& g = r.g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.loadCar(vuveru::CarModelByName(catalogCar)->NewCar());
  r.with([](app::App& a) {
    a.inMenu = false;
    a.start();
  });
  g.ticks(3 * 60);
  ASSERT_TRUE(g.a->running) << "the engine did not start";
  r.press({vkU, vkDown, vkEnter});  // a new tune, every table zero
  EXPECT_EQ(r.press({vkEscape}), "Tuning closed.");

  // The column nearest 4,500 RPM, and two columns either side of it.
  std::vector<double> rpmAxis;
  r.with([&](app::App& a) { rpmAxis = a.ecu.tune->Timing.RPM; });
  size_t col = 0;
  for (size_t i = 0; i < rpmAxis.size(); i++)
    if (std::fabs(rpmAxis[i] - 4500) < std::fabs(rpmAxis[col] - 4500)) col = i;
  ASSERT_GE(col, 2u);
  ASSERT_LT(col + 2, rpmAxis.size());
  std::vector<double> base;
  for (size_t c = col - 2; c <= col + 2; c++) base.push_back(r.torqueAt(rpmAxis[c]));

  // Held in the band, each step of the column reaches the engine at the next tick.
  r.hold(rpmAxis[col], false);
  g.ticks(60);
  EXPECT_EQ(r.press({vkU, vkT, vkEnter}).substr(0, 14), "Timing table. ");
  r.press(std::vector<uint16_t>(col, vkRight));
  std::string said;
  for (int k = 1; k <= 8; k++) {
    said = r.press({vkOpen}, true);
    g.ticks(2);
    r.with([&](app::App& a) {
      EXPECT_NEAR(a.lastExt.TimingOffset, a.ecu.tune->Timing.At(a.last.RPM, a.lastExt.BoostPsi), 0.05) << k;
      EXPECT_NEAR(a.lastExt.TimingOffset, -0.5 * k, 0.1) << k << " at " << a.last.RPM << " RPM";
    });
  }
  EXPECT_EQ(said, ecu::rpmWords(rpmAxis[col]) + " column, every boost, down 0.5 degrees. minus 4 degrees");
  EXPECT_EQ(r.press({vkEscape}), "Saved. Timing table, 4 of 10");
  EXPECT_EQ(r.press({vkEscape}), "Tuning closed.");

  // Torque at full throttle: down in the column (by about 1 % at 4,250 RPM on this engine, whose
  // timing there is a little short of its best: 4 degrees more gain only about 0.3 %),
  // the same within the hold's scatter (under 0.1 % over three seconds; over one second the
  // cycle-to-cycle scatter alone moved a reading by 0.4 %) a column away, where the table is zero.
  for (size_t c = col - 2, i = 0; c <= col + 2; c++, i++) {
    double lowered = r.torqueAt(rpmAxis[c]);
    double change = lowered / base[i] - 1;
    std::printf("%5.0f RPM: %6.1f -> %6.1f lb-ft (%+.2f %%)\n", rpmAxis[c], 0.7376 * base[i], 0.7376 * lowered,
                100 * change);
    if (c == col) {
      EXPECT_LT(change, -0.005) << rpmAxis[c];
    } else {
      EXPECT_LT(std::fabs(change), 0.003) << rpmAxis[c];
    }
  }
}
