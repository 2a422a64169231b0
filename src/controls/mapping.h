#pragma once
// The 22 game controls, the controller mapping kept in "controls.json", and the reader that turns
// each published poll into one tick's controls.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "controls/clutch_settings.h"
#include "controls/devices.h"

namespace controls {

enum Control : int {
  Gas, Brake, Clutch, Steering,
  ShiftUp, ShiftDown, Gear1, Gear2, Gear3, Gear4, Gear5, Gear6, Reverse, Neutral,
  Transbrake, LineLock, Nitrous, Launch, Horn, Menu, SpeakRPM, Repeat,
};
inline constexpr int numControls = 22;

// The file's key and the spoken name of a control; empty outside the 22.
std::string Key(int c);
std::string String(int c);
inline bool IsAnalog(int c) { return c >= 0 && c < 4; }

// One analog control's axis and its calibration, in raw readings of 0 to 1.
struct Axis {
  std::string Device;
  int64_t Instance = 0;
  int64_t Axis = 0;
  std::string AxisName;
  double Rest = 0, Full = 0;
  double Left = 0, Right = 0;
  bool Bipolar = false;
  bool Inverted = false;  // information only: the calibration gives the direction
  bool Combined = false;  // information only
  double DeadLow = 0, DeadHigh = 0;
  std::string Curve;  // "linear", "progressive", "aggressive"; anything else is linear

  // A raw reading as the control's value: 0 to 1, or -1 to 1 for a bipolar axis.
  double Value(double x) const;
  bool operator==(const struct Axis&) const = default;
};

struct Button {
  std::string Device;
  int64_t Instance = 0;
  int64_t Button = 0;
  std::string ButtonName;
  bool operator==(const struct Button&) const = default;
};

struct Mapping {
  int64_t Version = 1;
  std::map<std::string, struct Axis> Analog;    // analog control key -> axis
  std::map<std::string, struct Button> Buttons;  // button control key -> button
  controls::Settings Settings;

  Mapping Clone() const;
  bool Empty() const { return Analog.empty() && Buttons.empty(); }
  // The controllers the mapping names, each once, in the order the controls first use them.
  std::vector<std::string> Devices() const;
  // Those of them that no device of the snapshot bears.
  std::vector<std::string> Missing(const Snapshot& s) const;
  // The error of encoding, making the folder, writing or renaming, the first one met.
  std::expected<void, std::string> Save(const std::filesystem::path& path) const;
  bool operator==(const Mapping&) const = default;
};

// The file's text.
std::string Encode(const Mapping& m);
// Always a usable mapping; the error says why the file could not be used (none for a missing file).
struct loaded {
  Mapping m;
  std::string err;
};
loaded Load(const std::filesystem::path& path);
// The same from a file's text.
loaded Decode(const std::string& text);

// One tick's controls.
struct Controls {
  double Gas = 0, Brake = 0, Clutch = 0, Steering = 0;
  bool HasGas = false, HasBrake = false, HasClutch = false, HasSteering = false;
  std::array<bool, numControls> Down{}, Pressed{}, Released{};
};

struct Reader {
  Mapping M;
  std::array<bool, numControls> prevDown{};
  std::array<uint32_t, numControls> prevPress{};
  bool started = false;

  Controls Read(const Snapshot& s);
};

// The device an entry names: that name and instance, else the first of that name; null for none.
const DeviceState* findDevice(const Snapshot& s, const std::string& name, int64_t instance);

}  // namespace controls
