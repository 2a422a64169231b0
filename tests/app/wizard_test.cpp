// The controller setup wizard in the game, over SDL virtual joysticks and the game's own poller: a
// wheel and pedal set set up by keys and movements, saved, and then driving the car on the strip;
// its menu opener and keys; and a quick pad layout kept for the run when the file cannot be written.
#include <gtest/gtest.h>

#include "controls/xbox.h"
#include "../support/virtual_joystick.h"
#include "controller_drive.h"

namespace {

constexpr uint16_t vkEnter = 13, vkEscape = 27, vkDown = 40, vkC = 0x43, vkF = 0x46, vkH = 0x48, vkQ = 0x51,
                   vk1 = 0x31;

// The wizard waits in the phase with its step's baseline taken.
std::function<bool(app::App&)> waiting(int phase) {
  return [phase](app::App& a) { return a.ctl.wiz && a.ctl.wiz->ph == phase && a.ctl.wiz->base; };
}
std::function<bool(app::App&)> inPhase(int phase) {
  return [phase](app::App& a) { return a.ctl.wiz && a.ctl.wiz->ph == phase; };
}
std::function<bool(app::App&)> atStep(int control) {
  return [control](app::App& a) { return a.ctl.wiz && a.ctl.wiz->control() == control && a.ctl.wiz->base; };
}

}  // namespace

TEST(WizardGame, AWheelAndPedalsSetUpByEarDriveTheCarOnTheStrip) {
  VirtualStick pedals("Virtual Pedals", 3, 0);
  VirtualStick wheel("Virtual Wheel", 1, 8);
  for (int i = 0; i < 3; i++) pedals.axis(i, -1);
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  EXPECT_TRUE(g.a->ctl.m.Empty()) << "no pad: nothing laid out at the first start";
  g.stripStandIn(3);
  g.tap(vkC);
  ASSERT_TRUE(g.a->ctl.wiz);
  EXPECT_TRUE(g.saidContaining("Controller setup. Found 2 controllers: Virtual Pedals, and Virtual Wheel. Press Enter "
                               "to set up step by step."));
  g.tap(vkEnter);
  auto pedal = [&](int axis) {
    ASSERT_TRUE(tickUntil(g, waiting(controls::phPress)));
    pedals.axis(axis, 1);
    ASSERT_TRUE(tickUntil(g, inPhase(controls::phRelease)));
    pedals.axis(axis, -1);
    ASSERT_TRUE(tickUntil(g, inPhase(controls::phOffer)));
    g.tap(vkEnter);
  };
  pedal(0);
  EXPECT_TRUE(g.saidContaining("Gas found: Virtual Pedals, axis X. Press Enter to keep it,"));
  pedal(1);
  g.tap(vkEnter);  // no clutch pedal
  EXPECT_TRUE(g.saidContaining("Clutch skipped. Steering. Turn the wheel"));

  ASSERT_TRUE(tickUntil(g, waiting(controls::phPress)));
  wheel.axis(0, -1);
  ASSERT_TRUE(tickUntil(g, inPhase(controls::phRight)));
  wheel.axis(0, 1);
  ASSERT_TRUE(tickUntil(g, inPhase(controls::phOffer)));
  wheel.axis(0, 0);
  g.tap(vkEnter);
  for (int b = 0; b < 2; b++) {
    ASSERT_TRUE(tickUntil(g, waiting(controls::phButton)));
    wheel.button(b, true);
    ASSERT_TRUE(tickUntil(g, atStep(b == 0 ? controls::ShiftDown : controls::Gear1)));
    wheel.button(b, false);
  }
  g.tap(vkEnter);
  EXPECT_TRUE(g.saidContaining("No H-shifter. If you have a neutral button, press it."));
  g.tap(vkF);
  EXPECT_TRUE(g.saidContaining("Setup finished. Set: gas, brake, steering, shift up, and shift down. Test mode: "));
  pedals.axis(0, 1);
  ASSERT_TRUE(tickUntil(g, [&](app::App&) { return g.countSaid("Gas 100 percent") > 0; }));
  pedals.axis(0, -1);
  ASSERT_TRUE(tickUntil(g, [&](app::App&) { return g.countSaid("Gas 0 percent") > 0; }));
  EXPECT_FALSE(g.a->ctl.last.HasGas) << "while the wizard runs the car gets no controls";
  {
    // The clutch settings in force when it is saved go with it, not those it opened with.
    std::lock_guard l(g.a->mu);
    g.a->ctl.m.Settings.BitePoint = 0.7;
  }
  g.tap(vkEnter);
  EXPECT_TRUE(g.saidContaining("Saved. Your controls are ready."));
  ASSERT_FALSE(g.a->ctl.wiz);

  auto [kept, err] = controls::Load(g.dataDir() / "controls.json");
  EXPECT_EQ(err, "");
  EXPECT_EQ(kept, g.a->ctl.m);
  EXPECT_EQ(kept.Analog.at("gas").Device, "Virtual Pedals");
  EXPECT_EQ(kept.Analog.at("brake").Axis, 1);
  EXPECT_TRUE(kept.Analog.at("steering").Bipolar);
  EXPECT_EQ(kept.Buttons.at("shift_down").ButtonName, "button 2");
  EXPECT_EQ(kept.Settings.BitePoint, 0.7);

  // At the strip: the gas pedal lets the held brake go and opens the throttle.
  gasLetsTheHeldBrakeGo(g, [&] { pedals.axis(0, 1); });
  pedals.axis(0, -1);
  // The brake pedal and the shift-down paddle, stopped in first: neutral.
  pedals.axis(1, 1);
  ASSERT_TRUE(tickUntil(g, [](app::App& a) { return a.ctl.last.Brake == 1; }));
  g.mark();
  g.ticks(2);
  auto calls = g.calls(true);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pz_dt_set_brake 1"), calls.end()) << ::testing::PrintToString(calls);
  wheel.button(1, true);
  EXPECT_TRUE(tickUntil(g, [&](app::App&) { return g.countSaid("Neutral. Left Arrow again for reverse.") > 0; }));
}

TEST(WizardGame, TheMenuOpensItAndItsKeysStayWithIt) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    g.a->nav->Select("Settings");
    g.a->nav->Key(menu::CodeChoose);
    g.a->nav->Select("Controls");
    g.a->nav->Key(menu::CodeChoose);
    g.a->nav->Select("Set up a game controller");
  }
  g.tap(vkEnter);
  ASSERT_TRUE(g.a->ctl.wiz);
  EXPECT_TRUE(g.saidContaining("Controller setup. No game controllers found. Plug one in and press Enter to look again"));
  size_t console = g.console().size();
  g.tap(vkDown);
  g.tap(vkH);
  EXPECT_TRUE(waitFor([&] { return g.countSaid("Controller setup. R repeats, Escape cancels.") == 2; }, 2s));
  EXPECT_EQ(g.console().size(), console) << "the wizard speaks without console lines, and the menu got no keys";
  g.tap(vkEnter);
  EXPECT_TRUE(g.saidContaining("Looking."));
  g.tap(vkEscape);
  EXPECT_TRUE(g.saidContaining("Controller setup closed. Nothing changed."));
  EXPECT_FALSE(g.a->ctl.wiz);
  EXPECT_TRUE(g.a->inMenu) << "the menu takes the keys again";
  EXPECT_FALSE(fs::exists(g.dataDir() / "controls.json"));
}

TEST(WizardGame, AQuickLayoutThatCannotBeSavedIsUsedForTheRun) {
  VirtualPad pad;
  Game g;
  // A folder where the file should be: nothing can be written there.
  fs::create_directories(g.dataDir() / "controls.json");
  ASSERT_EQ(g.start(), std::nullopt);
  EXPECT_TRUE(g.a->ctl.m.Empty()) << "a file is there, if unreadable: no layout by itself";
  g.stripStandIn(3);
  g.tap(vkC);
  g.tap(vkQ);
  g.tap(vk1);
  EXPECT_TRUE(g.saidContaining("Done. " + controls::quickSummary(false) + " Test mode: "));
  g.tap(vkEnter);
  EXPECT_TRUE(g.saidContaining("Could not save the controller settings. "));
  EXPECT_FALSE(g.a->ctl.wiz);
  EXPECT_EQ(g.a->ctl.m.Analog.at("brake").AxisName, "left trigger");
  pad.trigger(1);
  EXPECT_TRUE(tickUntil(g, [](app::App& a) { return a.ctl.last.Gas == 1; }));
}
