// The setup wizard over scripted snapshots with made-up time stamps, fed at the tick's rate: a whole
// walk to a golden "controls.json", two pedals on one axis, conflicts, skipping, the re-prompt, the
// quick pad layout and the tester's words.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "controls/wizard.h"
#include "controls/xbox.h"

using namespace controls;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const std::vector<std::string>> names(const std::string& prefix, int n) {
  auto v = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < n; i++) v->push_back(prefix + std::to_string(i + 1));
  return v;
}

// Controllers the test moves, fed to the wizard one snapshot a tick.
struct Rig {
  Snapshot s;
  std::vector<std::string> said;
  Wizard w;

  Rig() { s.Time = time_point{} + 100s; }
  DeviceState& add(const std::string& name, int kind, std::vector<double> axes, int buttons) {
    DeviceState d;
    d.Name = name;
    d.Kind = kind;
    for (const auto& o : s.Devices) d.Instance += o.Name == name;
    d.AxisNames = names("axis ", int(axes.size()));
    d.ButtonNames = names("button ", buttons);
    d.Axes = std::move(axes);
    d.Buttons.assign(size_t(buttons), false);
    d.Presses.assign(size_t(buttons), 0);
    s.Devices.push_back(std::move(d));
    return s.Devices.back();
  }
  void open(const Mapping* inUse = nullptr) {
    w = NewWizard(std::make_shared<const Snapshot>(s), inUse, [this](const std::string& t) { said.push_back(t); });
  }
  std::string last() const { return said.empty() ? "" : said.back(); }
  void key(int action) { w.Key(action); }
  // Feeds a tick's snapshots for the time given.
  void run(std::chrono::milliseconds d) {
    for (auto until = s.Time + d; s.Time < until;) {
      s.Time += 16'666'667ns;
      s.Seq++;
      w.Feed(std::make_shared<const Snapshot>(s));
    }
  }
  void axis(int dev, int i, double v) { s.Devices[size_t(dev)].Axes[size_t(i)] = v; }
  // A pedal pushed from where it rests to full, held, and let back up.
  void pedal(int dev, int i, double full) {
    run(100ms);  // the step's baseline
    double rest = s.Devices[size_t(dev)].Axes[size_t(i)];
    axis(dev, i, full);
    run(500ms);
    axis(dev, i, rest);
    run(500ms);
  }
  // A button down and up again within one snapshot's interval: only its counter shows it.
  void tapButton(int dev, int b) {
    run(100ms);
    s.Devices[size_t(dev)].Presses[size_t(b)]++;
    run(100ms);
  }
  void holdButton(int dev, int b, bool down) {
    run(100ms);
    auto& d = s.Devices[size_t(dev)];
    if (down && !d.Buttons[size_t(b)]) d.Presses[size_t(b)]++;
    d.Buttons[size_t(b)] = down;
    run(100ms);
  }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool startsWith(const std::string& s, const std::string& start) { return s.rfind(start, 0) == 0; }

const std::string keepIt = " Press Enter to keep it, Backspace to try again, or Escape to skip.";

}  // namespace

TEST(Wizard, AWholeWalkThroughPedalsWheelAndButtonsGivesTheGoldenMapping) {
  Rig r;
  r.add("Pedal Box", Joystick, {0, 1, 0}, 2);  // gas, a brake whose reading falls, clutch
  r.add("Wheel", Joystick, {0.5}, 10);
  r.open();
  EXPECT_EQ(r.last(),
            "Controller setup. Found 2 controllers: Pedal Box, and Wheel. Press Enter to set up step by step. At each "
            "step, Enter skips, R repeats, Backspace goes back, F finishes early, and Escape cancels.");
  r.key(actEnter);
  EXPECT_EQ(r.last(), "Press the gas pedal all the way down and hold it.");

  r.pedal(0, 0, 1);
  EXPECT_EQ(r.said[r.said.size() - 2], "Now let it all the way up.");
  EXPECT_EQ(r.last(), "Gas found: Pedal Box, axis 1." + keepIt);
  r.key(actEnter);
  EXPECT_EQ(r.last(), "Gas set. Press the brake pedal all the way down and hold it.");
  r.pedal(0, 1, 0.1);
  EXPECT_EQ(r.last(), "Brake found: Pedal Box, axis 2." + keepIt);
  r.key(actEnter);
  r.pedal(0, 2, 1);
  r.key(actEnter);
  EXPECT_EQ(r.last(), "Clutch set. Steering. Turn the wheel, or push the stick, all the way left and hold it.");

  r.run(100ms);
  r.axis(1, 0, 0.02);
  r.run(500ms);
  EXPECT_EQ(r.last(), "Now all the way right and hold it.");
  r.axis(1, 0, 0.7);  // short of the other side's quarter: not yet
  r.run(500ms);
  EXPECT_EQ(r.w.ph, phRight);
  r.axis(1, 0, 0.98);
  r.run(500ms);
  EXPECT_EQ(r.last(), "Steering found: Wheel, axis 1." + keepIt);
  r.axis(1, 0, 0.5);
  r.key(actEnter);
  EXPECT_EQ(r.w.ph, phButton);

  r.holdButton(1, 0, true);
  EXPECT_EQ(r.last(),
            "Shift up: Wheel, button 1. Shift down. Pull the left paddle, or move the sequential shifter the other way.");
  r.run(200ms);  // still held: no second press
  r.holdButton(1, 0, false);
  r.tapButton(1, 1);
  EXPECT_EQ(r.last(),
            "Shift down: Wheel, button 2. If you have an H-pattern shifter, put it in first gear. If not, press Enter to "
            "skip the gears.");
  r.key(actEnter);
  EXPECT_EQ(r.last(), "No H-shifter. If you have a neutral button, press it. Most shifters don't; press Enter to skip.");
  r.key(actEnter);
  EXPECT_EQ(r.last(),
            "Neutral skipped. Now the extra buttons; press Enter to skip any you don't want. Press the button for "
            "launch control, the two-step.");
  r.tapButton(1, 2);  // launch control
  r.tapButton(1, 3);  // transbrake
  r.key(actEnter);    // line lock
  r.tapButton(0, 0);  // nitrous, on the pedal box
  r.key(actEnter);    // horn
  r.tapButton(1, 4);  // menu
  r.key(actEnter);    // speak RPM
  r.tapButton(1, 5);  // repeat
  EXPECT_EQ(r.last(),
            "Repeat: Wheel, button 6. Setup finished. Set: gas, brake, clutch, steering, shift up, and 6 more. Test "
            "mode: press the pedals and buttons and I'll say what they do. Press Enter to save, Escape to leave "
            "without saving, or Backspace to set up step by step.");
  r.key(actEnter);
  EXPECT_EQ(r.last(), "Saved. Your controls are ready.");
  EXPECT_TRUE(r.w.Done() && r.w.Saved());
  EXPECT_EQ(Encode(r.w.m), readFile(std::string(VANTORY_FIXTURES) + "/wizard walk.json"));
}

TEST(Wizard, TwoPedalsOnOneAxisAreSplitAndOneDirectionCannotServeTwo) {
  struct row {
    double clutchFull;
    std::string said;
  };
  const row rows[] = {
      {0.0, "Clutch found: Pedals, axis 1. It shares one axis with the brake, so I've split it in two." + keepIt},
      {1.0, "That's already the brake. Let's try again. Press the clutch pedal all the way down and hold it."},
  };
  for (const row& x : rows) {
    SCOPED_TRACE(x.said);
    Rig r;
    r.add("Pedals", Joystick, {0.5}, 0);
    r.open();
    r.key(actEnter);
    r.key(actEnter);  // no gas pedal
    EXPECT_EQ(r.last(), "Gas skipped. Press the brake pedal all the way down and hold it.");
    r.pedal(0, 0, 1);
    r.key(actEnter);
    r.pedal(0, 0, x.clutchFull);
    EXPECT_EQ(r.last(), x.said);
    bool split = x.clutchFull == 0;
    EXPECT_EQ(r.w.ph, split ? phOffer : phPress);
    EXPECT_EQ(r.w.m.Analog.at("brake").Combined, split);
    if (!split) continue;
    r.key(actEnter);
    const Axis& clutch = r.w.m.Analog.at("clutch");
    EXPECT_TRUE(clutch.Combined);
    EXPECT_EQ(clutch.Rest, 0.5);
    EXPECT_EQ(clutch.Full, 0);
    EXPECT_TRUE(clutch.Inverted);
    // Each pedal reads its own half.
    EXPECT_EQ(r.w.m.Analog.at("brake").Value(0.25), 0);
    EXPECT_GT(clutch.Value(0.25), 0.4);
  }
}

TEST(Wizard, FindsWhatMovesMostLeavingSmallAndShortMovesAlone) {
  Rig r;
  r.add("Stick", Joystick, {0.5, 0.5}, 0);
  r.add("Xbox controller", GamePad, {0, 0}, 0);
  r.add("Xbox controller", GamePad, {0, 0}, 0);
  r.open();
  EXPECT_TRUE(startsWith(r.last(), "Controller setup. Found 3 controllers: Stick, Xbox controller, and Xbox controller 2. "
                                   "Press Q for quick Xbox controller setup, or Enter"))
      << r.last();
  r.key(actEnter);
  r.run(100ms);
  r.axis(0, 1, 0.84);  // a move of 0.34: below what counts
  r.run(500ms);
  EXPECT_EQ(r.w.ph, phPress);
  // The second pad's trigger moved 0.04 further than the stick: the stick still wins.
  r.axis(0, 1, 0.96);
  r.axis(2, 0, 0.5);
  r.run(500ms);
  EXPECT_EQ(r.w.candName, "Stick");
  EXPECT_EQ(r.w.ph, phRelease);
  r.axis(2, 0, 0);
  r.axis(0, 1, 0.7);  // up only 57 % of the way
  r.run(1s);
  EXPECT_EQ(r.w.ph, phRelease);
  r.axis(0, 1, 0.55);
  r.run(500ms);
  EXPECT_EQ(r.last(), "Gas found: Stick, axis 2." + keepIt);
  r.key(actBack);  // try again: the second pad's trigger this time
  r.run(100ms);
  r.axis(2, 0, 1);
  r.run(500ms);
  r.axis(2, 0, 0);
  r.run(500ms);
  EXPECT_EQ(r.last(), "Gas found: Xbox controller 2, axis 1." + keepIt);
  r.key(actEnter);
  EXPECT_EQ(r.w.m.Analog.at("gas").Instance, 1);
}

TEST(Wizard, NothingMovingRepeatsThePromptEvery15Seconds) {
  Rig r;
  r.add("Wheel", Joystick, {0.5}, 4);
  r.open();
  r.key(actEnter);
  size_t before = r.said.size();
  r.run(14900ms);
  EXPECT_EQ(r.said.size(), before);
  r.run(200ms);
  EXPECT_EQ(r.last(), "Nothing has moved yet. Press the gas pedal all the way down and hold it.");
  r.run(15s);
  EXPECT_EQ(r.last(), "Nothing has moved yet. Press the gas pedal all the way down and hold it.");
  EXPECT_EQ(r.said.size(), before + 2);
  // R says it again and starts the 15 s afresh.
  r.run(10s);
  r.key(actRepeat);
  r.run(10s);
  EXPECT_EQ(r.said.size(), before + 3);
  // Waiting for the pedal to come up is not "nothing moved".
  r.axis(0, 0, 1);
  r.run(500ms);
  r.run(15s);
  EXPECT_EQ(r.last(), "Now let it all the way up.");
  r.key(actEscape);
  EXPECT_EQ(r.last(), "Setup cancelled. Your old controls are kept.");
  EXPECT_TRUE(r.w.Done());
  EXPECT_FALSE(r.w.Saved());
}

TEST(Wizard, ButtonsAlreadyTakenBackspaceAndFinishingEarly) {
  Rig r;
  r.add("Wheel", Joystick, {0.5}, 4);
  Mapping inUse;
  inUse.Settings.BitePoint = 0.7;
  inUse.Buttons["horn"] = {.Device = "Old wheel", .Button = 3, .ButtonName = "button 4"};
  r.open(&inUse);
  EXPECT_NE(r.last().find(" Press T to test your current setup."), std::string::npos);
  r.key(actEnter);
  for (int i = 0; i < 4; i++) r.key(actEnter);  // gas to steering
  r.tapButton(0, 0);
  EXPECT_EQ(r.w.m.Buttons.at("shift_up").Button, 0);
  r.tapButton(0, 0);
  EXPECT_EQ(r.last(), "That's already shift up. Press a different one, or Enter to skip.");
  r.run(500ms);
  EXPECT_EQ(r.last(), "That's already shift up. Press a different one, or Enter to skip.") << "the same press once";
  r.key(actBack);
  EXPECT_EQ(r.last(),
            "Back to shift up. Shift up. Pull the right paddle, or push the sequential shifter the way you shift up.");
  EXPECT_FALSE(r.w.m.Buttons.count("shift_up"));
  r.tapButton(0, 1);
  r.key(actFinish);
  EXPECT_TRUE(startsWith(r.last(), "Setup finished. Set: shift up. Test mode: ")) << r.last();
  // Backspace in the test starts over from an empty mapping with the old clutch settings.
  r.key(actBack);
  EXPECT_EQ(r.last(), "Press the gas pedal all the way down and hold it.");
  EXPECT_TRUE(r.w.m.Empty());
  EXPECT_EQ(r.w.m.Settings.BitePoint, 0.7);
  r.key(actBack);
  EXPECT_EQ(r.w.ph, phIntro) << "Backspace at the first step is the introduction again";
  r.key(actEnter);
  r.key(actFinish);
  EXPECT_EQ(r.last(), "Nothing was set, so your old controls are kept.");
  EXPECT_TRUE(r.w.Done() && !r.w.Saved());
  EXPECT_EQ(r.w.m, inUse);
}

TEST(Wizard, NoControllersLooksAgainAfterASecond) {
  Rig r;
  int rescans = 0;
  r.open();
  r.w.Rescan = [&] { rescans++; };
  EXPECT_EQ(r.last(),
            "Controller setup. No game controllers found. Plug one in and press Enter to look again, or Escape to "
            "leave. The keyboard always works.");
  r.key(actTest);
  r.key(actQuick);
  EXPECT_EQ(r.w.ph, phIntro) << "nothing to test, no pad to lay out";
  r.key(actEnter);
  EXPECT_EQ(r.last(), "Looking.");
  EXPECT_EQ(rescans, 1);
  r.add("Xbox controller", GamePad, std::vector<double>(6, 0), 14);
  r.run(900ms);
  EXPECT_EQ(r.last(), "Looking.");
  r.run(200ms);
  EXPECT_TRUE(startsWith(r.last(), "Controller setup. Found 1 controller: Xbox controller. Press Q for quick Xbox"))
      << r.last();
}

TEST(Wizard, QuickPadLayoutGoesStraightToTheTest) {
  Rig r;
  r.add("Xbox controller", GamePad, std::vector<double>(6, 0), 14);
  r.open();
  r.key(actQuick);
  EXPECT_EQ(r.last(),
            "Quick Xbox setup. The right trigger is the gas. Should the left trigger be the brake or the clutch? Press "
            "1 for brake, or 2 for clutch. If you're not sure, choose brake: the clutch can stay automatic.");
  r.key(actBack);
  EXPECT_EQ(r.w.ph, phIntro);
  r.key(actQuick);
  r.key(actTwo);
  EXPECT_EQ(r.last(), "Done. " + quickSummary(true) +
                          " Test mode: press the pedals and buttons and I'll say what they do. Press Enter to save, "
                          "Escape to leave without saving, or Backspace to set up step by step.");
  EXPECT_EQ(r.w.m.Analog.at("clutch").AxisName, "left trigger");
  // In the test the right trigger is the gas.
  r.axis(0, 1, 1);
  r.run(50ms);
  EXPECT_EQ(r.last(), "Gas 100 percent");
  r.key(actEscape);
  EXPECT_EQ(r.last(), "Left without saving. Your old controls are kept.");
  EXPECT_TRUE(r.w.m.Empty());
}

TEST(Tester, SpeaksPedalsAsTheySettleTheWheelAndButtons) {
  Mapping m;
  Axis& gas = m.Analog["gas"];
  gas.Device = "Wheel";
  gas.Full = 1;
  Axis& steer = m.Analog["steering"];
  steer.Device = "Wheel";
  steer.Axis = 1;
  steer.Right = 1;
  steer.Bipolar = true;
  m.Buttons["shift_up"].Device = "Wheel";
  std::vector<std::string> said;
  Tester t;
  t.speak = [&](const std::string& s) { said.push_back(s); };
  t.r.M = m;
  Snapshot s;
  DeviceState d;
  d.Name = "Wheel";
  d.Axes = {0.3, 0.5};
  d.Buttons = {false};
  d.Presses = {0};
  s.Devices = {d};
  auto feed = [&](std::chrono::milliseconds dt) {
    s.Time += dt;
    t.Feed(s);
  };
  feed(0ms);
  EXPECT_TRUE(said.empty()) << "where things rest is not spoken";
  // A small move is spoken once the value has settled for a quarter of a second.
  s.Devices[0].Axes[0] = 0.37;
  feed(17ms);
  feed(200ms);
  EXPECT_TRUE(said.empty());
  feed(100ms);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Gas 40 percent");
  s.Devices[0].Axes[0] = 0.48;  // a tenth at once
  feed(17ms);
  EXPECT_EQ(said.back(), "Gas 50 percent");

  struct row {
    double steer;
    const char* said;
  };
  const row rows[] = {{0.25, "Steering 50 percent left"}, {0.48, "Steering centered"}, {0.9, "Steering 80 percent right"}};
  for (const row& x : rows) {
    s.Devices[0].Axes[1] = x.steer;
    feed(17ms);
    EXPECT_EQ(said.back(), x.said);
  }
  // A full press and a button in one snapshot: one text, the pedal first.
  s.Devices[0].Axes[0] = 1;
  s.Devices[0].Presses[0] = 1;
  feed(17ms);
  EXPECT_EQ(said.back(), "Gas 100 percent. Shift up");
  size_t n = said.size();
  feed(500ms);
  EXPECT_EQ(said.size(), n) << "nothing changed, nothing said";
}
