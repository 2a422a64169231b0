#include "controls/xbox.h"

namespace controls {

const std::vector<std::string>& padAxisNames() {
  static const std::vector<std::string> names = {"left trigger",
                                                 "right trigger",
                                                 "left stick left and right",
                                                 "left stick up and down",
                                                 "right stick left and right",
                                                 "right stick up and down"};
  return names;
}

const std::vector<std::string>& padButtonNames() {
  static const std::vector<std::string> names = {"A",          "B",          "X",          "Y",
                                                 "left bumper", "right bumper", "Back",     "Start",
                                                 "left stick click", "right stick click", "D-pad up", "D-pad down",
                                                 "D-pad left", "D-pad right"};
  return names;
}

namespace {

Axis pedal(const DeviceState& pad, int index) {
  Axis a;
  a.Device = pad.Name;
  a.Instance = pad.Instance;
  a.Axis = index;
  a.AxisName = padAxisNames()[size_t(index)];
  a.Rest = 0;
  a.Full = 1;
  a.DeadLow = 0.03;
  a.DeadHigh = 0.02;
  a.Curve = "linear";
  return a;
}

Button button(const DeviceState& pad, int index) {
  return {.Device = pad.Name, .Instance = pad.Instance, .Button = index, .ButtonName = padButtonNames()[size_t(index)]};
}

}  // namespace

void QuickXbox(Mapping& m, const DeviceState& pad, bool clutchOnTrigger) {
  m.Analog["gas"] = pedal(pad, 1);
  Axis steer;
  steer.Device = pad.Name;
  steer.Instance = pad.Instance;
  steer.Axis = 2;
  steer.AxisName = padAxisNames()[2];
  steer.Bipolar = true;
  steer.Left = 0;
  steer.Right = 1;
  steer.DeadLow = 0.12;
  steer.DeadHigh = 0.02;
  steer.Curve = "progressive";
  m.Analog["steering"] = steer;
  if (clutchOnTrigger) {
    m.Analog["clutch"] = pedal(pad, 0);
    Axis brake = pedal(pad, 3);
    brake.Rest = 0.5;
    brake.Full = 0;
    brake.Inverted = true;
    brake.DeadLow = 0.25;
    brake.DeadHigh = 0.05;
    m.Analog["brake"] = brake;
  } else {
    m.Analog["brake"] = pedal(pad, 0);
    m.Analog.erase("clutch");
  }
  const std::pair<const char*, int> buttons[] = {{"shift_up", 5},  {"shift_down", 4}, {"launch", 0},
                                                 {"line_lock", 1}, {"nitrous", 2},    {"transbrake", 3},
                                                 {"menu", 7},      {"repeat", 6},     {"speak_rpm", 10},
                                                 {"horn", 9}};
  for (const auto& [key, index] : buttons) m.Buttons[key] = button(pad, index);
}

std::string quickSummary(bool clutchOnTrigger) {
  return std::string("Right trigger is the gas. ") +
         (clutchOnTrigger ? "Left trigger is the clutch, and pulling the left stick down is the brake. "
                          : "Left trigger is the brake; the clutch stays on the keyboard or automatic. ") +
         "Right bumper shifts up, left bumper shifts down. A is launch control, B line lock, X nitrous, Y transbrake. "
         "Left stick steers. Start is the menu, Back repeats, D-pad up speaks your RPM, and clicking the right stick "
         "sounds the horn.";
}

std::optional<autoLayout> AutoSetup(const Snapshot& s) {
  for (const auto& d : s.Devices) {
    if (d.Kind != GamePad) continue;
    autoLayout out;
    QuickXbox(out.m, d, false);
    out.text = d.DisplayName() + " found and set up. " + quickSummary(false);
    return out;
  }
  return std::nullopt;
}

}  // namespace controls
