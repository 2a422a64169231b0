#pragma once
// The game controllers as the poller sees them: the device source's interface, the devices it
// finds, and the immutable snapshot every poll publishes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace controls {

using time_point = std::chrono::steady_clock::time_point;

// 0 a plain joystick (wheels, pedals, sticks), 1 a pad the system knows as a game controller.
enum DeviceKind : int { Joystick = 0, GamePad = 1 };

// One device as the source found it; never changed after the scan.
struct srcDevice {
  int kind = Joystick;
  int64_t slot = 0;  // the device's place in its kind, stable while it stays plugged in
  std::string name;
  std::vector<std::string> axisNames, buttonNames;
  std::shared_ptr<void> priv;  // the source's own handle; released with the last copy
};

// The interface of a device source. The poller calls it from its own thread only (and from the
// starting thread for the first scan, before that thread exists).
struct Source {
  std::function<void()> close;
  // Fills the axis values (0 to 1) and button flags in the order of the device's names; false
  // when the device could not be read, which means it is gone.
  std::function<bool(const srcDevice&, std::vector<double>& axes, std::vector<bool>& buttons)> read;
  std::function<void(const srcDevice&, double low, double high)> rumble;
  // The devices connected now, leaving out every (kind, slot) that known answers true for; deep
  // asks the system to look for devices afresh first.
  std::function<std::vector<srcDevice>(bool deep, const std::function<bool(int, int64_t)>& known)> scan;
};

// One device in a snapshot.
struct DeviceState {
  std::string Name;
  int Kind = Joystick;
  int64_t Slot = 0;
  int Instance = 0;  // devices before it in the snapshot with the same name
  std::shared_ptr<const std::vector<std::string>> AxisNames, ButtonNames;
  std::vector<double> Axes;
  std::vector<bool> Buttons;
  std::vector<uint32_t> Presses;  // changes from up to down since the device was found, wrapping

  // "Xbox controller", "Xbox controller 2" for the second of that name.
  std::string DisplayName() const;
};

// One published poll; never changed once published.
struct Snapshot {
  time_point Time{};
  uint64_t Seq = 0;
  std::vector<DeviceState> Devices;  // joysticks first, each kind by slot
};

// "", "a", "a, and b", "a, b, and c".
std::string joinNames(const std::vector<std::string>& names);

}  // namespace controls
