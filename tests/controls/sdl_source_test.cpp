// The SDL source against SDL itself, with SDL's virtual joysticks standing in for the hardware: a
// pad SDL maps as a game controller and a plain stick with a hat.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "controls/poller.h"
#include "controls/sdl_source.h"
#include "../support/virtual_joystick.h"

using namespace controls;
using namespace std::chrono_literals;

namespace {

struct Virtual : ::testing::Test {
  std::vector<SDL_Joystick*> open;
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    for (auto* j : open) SDL_JoystickClose(j);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // Attaches a virtual device and opens it for the test to move.
  SDL_Joystick* attach(SDL_VirtualJoystickDesc d) {
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    open.push_back(j);
    return j;
  }
  SDL_Joystick* pad(Uint16 type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) { return attach(VirtualPad::desc(type)); }
  SDL_Joystick* stick() {
    SDL_VirtualJoystickDesc d{};
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = 3;
    d.nbuttons = 2;
    d.nhats = 1;
    d.name = "  Virtual Stick  ";
    return attach(d);
  }
};

// Waits for a snapshot that passes the test; the poll thread runs meanwhile.
template <class F>
std::shared_ptr<const Snapshot> waitFor(Poller& p, F ok) {
  auto until = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    auto s = p.Snapshot();
    if (ok(*s) || std::chrono::steady_clock::now() > until) return s;
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace

TEST(PadNames, FromSDLsJoystickType) {
  EXPECT_EQ(padName(SDL_JOYSTICK_TYPE_WHEEL), "Xbox wheel");
  EXPECT_EQ(padName(SDL_JOYSTICK_TYPE_ARCADE_STICK), "Xbox arcade stick");
  EXPECT_EQ(padName(SDL_JOYSTICK_TYPE_FLIGHT_STICK), "Xbox flight stick");
  EXPECT_EQ(padName(SDL_JOYSTICK_TYPE_GAMECONTROLLER), "Xbox controller");
  EXPECT_EQ(padName(SDL_JOYSTICK_TYPE_UNKNOWN), "Xbox controller");
}

TEST_F(Virtual, FindsReadsAndLosesAPadAndAStick) {
  SDL_Joystick* st = stick();
  SDL_Joystick* gp = pad();
  Poller p(NewSDLSource({.virtualOnly = true}));
  p.Start();
  ASSERT_EQ(p.Snapshot()->Devices.size(), 2u) << "both found by the first scan";
  // Moved once found, as a player's hands do: SDL takes a trigger's first value as its rest.
  SDL_JoystickSetVirtualAxis(st, 0, -32768);
  SDL_JoystickSetVirtualAxis(st, 1, 32767);
  SDL_JoystickSetVirtualButton(st, 1, 1);
  SDL_JoystickSetVirtualHat(st, 0, SDL_HAT_RIGHTUP);
  SDL_JoystickSetVirtualAxis(gp, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  SDL_JoystickSetVirtualAxis(gp, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  SDL_JoystickSetVirtualAxis(gp, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
  SDL_JoystickSetVirtualButton(gp, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
  SDL_JoystickSetVirtualButton(gp, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);

  auto s = waitFor(p, [](const Snapshot& s) { return s.Devices.size() == 2 && s.Devices[1].Axes[1] == 1; });
  ASSERT_EQ(s->Devices.size(), 2u);
  const DeviceState& j = s->Devices[0];
  const DeviceState& x = s->Devices[1];

  EXPECT_EQ(j.Kind, Joystick);
  EXPECT_EQ(j.Name, "Virtual Stick");
  EXPECT_EQ(*j.AxisNames, (std::vector<std::string>{"axis X", "axis Y", "axis Z"}));
  EXPECT_EQ(*j.ButtonNames,
            (std::vector<std::string>{"button 1", "button 2", "hat up", "hat right", "hat down", "hat left"}));
  ASSERT_EQ(j.Axes.size(), 3u);
  EXPECT_EQ(j.Axes[0], 0);
  EXPECT_EQ(j.Axes[1], 1);
  EXPECT_EQ(j.Buttons, (std::vector<bool>{false, true, true, true, false, false})) << "a diagonal is two hat buttons";

  EXPECT_EQ(x.Kind, GamePad);
  EXPECT_EQ(x.Name, "Xbox controller");
  ASSERT_EQ(x.AxisNames->size(), 6u);
  EXPECT_EQ((*x.AxisNames)[1], "right trigger");
  EXPECT_EQ((*x.ButtonNames)[5], "right bumper");
  ASSERT_EQ(x.Axes.size(), 6u);
  EXPECT_EQ(x.Axes[0], 0) << "left trigger at rest";
  EXPECT_EQ(x.Axes[1], 1) << "right trigger pulled";
  EXPECT_EQ(x.Axes[2], 0) << "left stick full left";
  EXPECT_EQ(x.Axes[3], 1) << "left stick pushed up reads 1";
  EXPECT_NEAR(x.Axes[4], 0.5, 1e-4) << "right stick centred";
  ASSERT_EQ(x.Buttons.size(), 14u);
  for (size_t i = 0; i < 14; i++) EXPECT_EQ(x.Buttons[i], i == 5 || i == 10) << (*x.ButtonNames)[i];
  EXPECT_GT(x.Slot, j.Slot) << "slots follow the order the devices came";

  // The trigger lets go and the stick's button comes up: the next polls read it.
  // A virtual trigger spans the whole axis: its rest is the bottom.
  SDL_JoystickSetVirtualAxis(gp, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  SDL_JoystickSetVirtualButton(st, 1, 0);
  s = waitFor(p, [](const Snapshot& s) {
    return s.Devices.size() == 2 && s.Devices[1].Axes[1] == 0 && !s.Devices[0].Buttons[1];
  });
  ASSERT_EQ(s->Devices.size(), 2u);
  EXPECT_EQ(s->Devices[1].Axes[1], 0);
  EXPECT_FALSE(s->Devices[0].Buttons[1]);

  // Unplugging the stick: it is gone from the snapshot, and the pad keeps its slot.
  int64_t padSlot = s->Devices[1].Slot;
  int stickIndex = -1;
  for (int i = 0; i < SDL_NumJoysticks(); i++)
    if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(st)) stickIndex = i;
  ASSERT_GE(stickIndex, 0);
  ASSERT_EQ(SDL_JoystickDetachVirtual(stickIndex), 0) << SDL_GetError();
  s = waitFor(p, [](const Snapshot& s) { return s.Devices.size() == 1; });
  ASSERT_EQ(s->Devices.size(), 1u);
  EXPECT_EQ(s->Devices[0].Kind, GamePad);
  EXPECT_EQ(s->Devices[0].Slot, padSlot);
}

TEST_F(Virtual, RumbleReachesThePad) {
  pad();
  Poller p(NewSDLSource({.virtualOnly = true}));
  p.Start();
  ASSERT_EQ(p.Snapshot()->Devices.size(), 1u);
  p.Rumble(200ms, 0.5, 0.8);
  awaitRumble(32767, 52428);
  EXPECT_EQ(rumbleLow.load(), 32767);
  EXPECT_EQ(rumbleHigh.load(), 52428);
  // Once its time is up the pad is told to stop.
  awaitRumble(0, 0);
  EXPECT_EQ(rumbleLow.load(), 0);
  EXPECT_EQ(rumbleHigh.load(), 0);
}

TEST_F(Virtual, AWheelSDLDoesNotMapIsAJoystick) {
  pad(SDL_JOYSTICK_TYPE_WHEEL);
  Poller p(NewSDLSource({.virtualOnly = true}));
  p.Start();
  auto s = p.Snapshot();
  ASSERT_EQ(s->Devices.size(), 1u);
  EXPECT_EQ(s->Devices[0].Kind, Joystick);
  EXPECT_EQ(s->Devices[0].Name, "Virtual pad");
  EXPECT_EQ(s->Devices[0].Axes.size(), size_t(SDL_CONTROLLER_AXIS_MAX));
  EXPECT_EQ((*s->Devices[0].AxisNames)[5], "axis V");
}
