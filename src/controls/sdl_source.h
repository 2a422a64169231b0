#pragma once
// The controller source on SDL's game controller and joystick functions: the only unit that calls
// them. Pads SDL knows as game controllers are game pads, read through the pad layout; every other
// joystick is read axis by axis, with each hat as four buttons.
#include <memory>

#include "controls/devices.h"
#include "controls/poller.h"

namespace controls {

struct sdlOptions {
  bool virtualOnly = false;  // only SDL's virtual joysticks: the tests' own devices
};

// Starts SDL's controller subsystem; a source that finds nothing when it cannot start.
Source NewSDLSource(sdlOptions o = {});
// A poller over a new SDL source.
std::unique_ptr<Poller> NewPoller(sdlOptions o = {});

// The name of a game pad from SDL's joystick type: "Xbox wheel", "Xbox arcade stick", "Xbox flight
// stick", else "Xbox controller".
std::string padName(int sdlJoystickType);

}  // namespace controls
