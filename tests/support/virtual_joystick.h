#pragma once
// SDL virtual joysticks the game's own poller finds, plugged in for one test and moved by it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "rumble.h"

struct VirtualJoystick {
  SDL_Joystick* js = nullptr;
  explicit VirtualJoystick(SDL_VirtualJoystickDesc d) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    js = SDL_JoystickOpen(index);
    EXPECT_NE(js, nullptr);
  }
  ~VirtualJoystick() {
    SDL_JoystickID id = SDL_JoystickInstanceID(js);
    SDL_JoystickClose(js);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;
  // -1 to 1 over the whole axis.
  void axis(int i, double v) { SDL_JoystickSetVirtualAxis(js, i, Sint16(v * 32767.5 - 0.5)); }
  void button(int i, bool down) { SDL_JoystickSetVirtualButton(js, i, down ? 1 : 0); }
};

// A pad SDL knows as a game controller, with rumble.
struct VirtualPad : VirtualJoystick {
  static SDL_VirtualJoystickDesc desc(Uint16 type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    SDL_VirtualJoystickDesc d{};
    d.type = type;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.name = "Virtual pad";
    d.Rumble = recordRumble;
    return d;
  }
  VirtualPad() : VirtualJoystick(desc()) {}
  // A virtual trigger spans the whole axis: -1 is its rest, 1 pulled all the way.
  void trigger(double v) { axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, v); }
};

// A plain joystick: a wheel, a pedal set.
struct VirtualStick : VirtualJoystick {
  static SDL_VirtualJoystickDesc desc(const char* name, int axes, int buttons) {
    SDL_VirtualJoystickDesc d{};
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = Uint16(axes);
    d.nbuttons = Uint16(buttons);
    d.name = name;
    return d;
  }
  VirtualStick(const char* name, int axes, int buttons) : VirtualJoystick(desc(name, axes, buttons)) {}
};
