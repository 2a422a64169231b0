// The controller mapping: axis values, the file "controls.json" read and written, and the reader
// that turns snapshots into one tick's controls.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/temp_dir.h"
#include "controls/mapping.h"
#include "controls/xbox.h"

using namespace controls;
namespace fs = std::filesystem;

namespace {

Axis pedal(double rest, double full, double lo = 0, double hi = 0, std::string curve = "") {
  Axis a;
  a.Rest = rest;
  a.Full = full;
  a.DeadLow = lo;
  a.DeadHigh = hi;
  a.Curve = std::move(curve);
  return a;
}
Axis wheel(double left, double right, double lo = 0, double hi = 0) {
  Axis a;
  a.Bipolar = true;
  a.Left = left;
  a.Right = right;
  a.DeadLow = lo;
  a.DeadHigh = hi;
  return a;
}

Axis axisOn(std::string device) {
  Axis a;
  a.Device = std::move(device);
  return a;
}
Button buttonOn(std::string device, int64_t instance = 0, int64_t index = 0) {
  Button b;
  b.Device = std::move(device);
  b.Instance = instance;
  b.Button = index;
  return b;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

DeviceState device(std::string name, int instance, std::vector<double> axes, std::vector<bool> buttons = {},
                   std::vector<uint32_t> presses = {}) {
  DeviceState d;
  d.Name = std::move(name);
  d.Instance = instance;
  d.Axes = std::move(axes);
  d.Buttons = std::move(buttons);
  d.Presses = presses.empty() ? std::vector<uint32_t>(d.Buttons.size(), 0) : std::move(presses);
  return d;
}

}  // namespace

TEST(Controls, TableKeysNamesAndKinds) {
  EXPECT_EQ(Key(Gas), "gas");
  EXPECT_EQ(Key(Steering), "steering");
  EXPECT_EQ(Key(LineLock), "line_lock");
  EXPECT_EQ(Key(Repeat), "repeat");
  EXPECT_EQ(String(Launch), "Launch control");
  EXPECT_EQ(String(Gear6), "Sixth gear");
  EXPECT_EQ(String(SpeakRPM), "Speak RPM");
  EXPECT_TRUE(IsAnalog(Steering));
  EXPECT_FALSE(IsAnalog(ShiftUp));
  EXPECT_EQ(Key(22), "");
}

TEST(AxisValue, CalibrationDeadZonesAndCurves) {
  struct row {
    const char* what;
    Axis a;
    double x, want;
  };
  const row rows[] = {
      {"span under 0.02 reads nothing", pedal(0.5, 0.51), 0.51, 0},
      {"span under 0.02 reads nothing", pedal(0.5, 0.51), 1, 0},
      {"a falling pedal", pedal(1, 0), 0.25, 0.75},
      {"beyond rest is held", pedal(1, 0), 1.3, 0},
      {"beyond full is held", pedal(1, 0), -0.2, 1},
      {"dead zones of 0.5 and 0.5 leave 0.05 of travel", pedal(0, 1, 0.5, 0.5), 0.525, 0.5},
      {"inside the low dead zone", pedal(0, 1, 0.04, 0.03), 0.04, 0},
      {"inside the high dead zone", pedal(0, 1, 0.04, 0.03), 0.97, 1},
      {"between the dead zones", pedal(0, 1, 0.04, 0.03), 0.505, 0.5},
      {"progressive", pedal(0, 1, 0, 0, "progressive"), 0.5, 0.25},
      {"aggressive", pedal(0, 1, 0, 0, "aggressive"), 0.25, 0.5},
      {"a capital letter is linear", pedal(0, 1, 0, 0, "Progressive"), 0.5, 0.5},
      {"unknown is linear", pedal(0, 1, 0, 0, "steep"), 0.3, 0.3},
      {"steering full left", wheel(0, 1), 0, -1},
      {"steering centre", wheel(0, 1), 0.5, 0},
      {"steering half right", wheel(0, 1), 0.75, 0.5},
      {"steering full right", wheel(0, 1), 1, 1},
      {"steering turned round", wheel(1, 0), 0, 1},
      {"steering turned round", wheel(1, 0), 0.75, -0.5},
      {"steering beyond its end", wheel(0, 1), 1.4, 1},
      {"steering under 0.04 of travel", wheel(0.5, 0.53), 0.53, 0},
      {"steering in its centre dead zone", wheel(0, 1, 0.1, 0), 0.54, 0},
      {"a reading that is not a number", pedal(0, 1), std::nan(""), 0},
  };
  for (const row& r : rows) EXPECT_NEAR(r.a.Value(r.x), r.want, 1e-12) << r.what << " at " << r.x;
}

TEST(MappingFile, LoadingCases) {
  TempDir tmp;
  fs::path p = tmp.path / "controls.json";
  struct row {
    const char* what;
    std::optional<std::string> text;  // none: no file
    bool err;
    std::function<void(const Mapping&)> check;
  };
  auto defaults = [](const Mapping& m) {
    EXPECT_EQ(m, Mapping{});
  };
  const row rows[] = {
      {"no file", std::nullopt, false, defaults},
      {"an opening brace alone", "{", true, defaults},
      {"not an object", "[1]", true, defaults},
      {"a version alone", R"({"version": 7})", false,
       [](const Mapping& m) {
         EXPECT_EQ(m.Version, 7);
         EXPECT_TRUE(m.Empty());
         EXPECT_EQ(m.Settings, Settings{});
       }},
      {"a wrong type anywhere gives nothing of the file",
       R"({"version": 3, "settings": {"bite_point": "half"}})", true, defaults},
      {"member names in any case, control keys exact",
       R"({"ANALOG": {"gas": {"Device": "Pedals", "AXIS": 2, "Rest": 0.1, "FULL": 0.9}, "Gas": {"device": "x"}},
          "Buttons": {"shift_up": {"DEVICE": "Wheel", "Button": 4, "unknown": 1}},
          "SETTINGS": {"Bite_Point": 0.6}})",
       false,
       [](const Mapping& m) {
         ASSERT_EQ(m.Analog.size(), 1u);
         EXPECT_EQ(m.Analog.at("gas").Device, "Pedals");
         EXPECT_EQ(m.Analog.at("gas").Axis, 2);
         EXPECT_EQ(m.Analog.at("gas").Full, 0.9);
         ASSERT_EQ(m.Buttons.size(), 1u);
         EXPECT_EQ(m.Buttons.at("shift_up").Button, 4);
         EXPECT_EQ(m.Settings.BitePoint, 0.6);
       }},
      {"controls of the wrong kind and unknown keys are dropped",
       R"({"analog": {"horn": {"device": "a"}, "steering": {"device": "w", "bipolar": true}, "boost": {}},
          "buttons": {"steering": {"device": "b"}, "horn": {"device": "w", "button": 3}, "gas": null}})",
       false,
       [](const Mapping& m) {
         ASSERT_EQ(m.Analog.size(), 1u);
         EXPECT_TRUE(m.Analog.at("steering").Bipolar);
         ASSERT_EQ(m.Buttons.size(), 1u);
         EXPECT_EQ(m.Buttons.at("horn").Button, 3);
       }},
      {"null tables and null entries are empty", R"({"analog": null, "buttons": {"horn": null}})", false,
       [](const Mapping& m) { EXPECT_TRUE(m.Empty()); }},
      {"settings are held to their ranges",
       R"({"settings": {"clutch_release_seconds": 5, "slip_hold_seconds": -1, "bite_point": 0.9, "auto_clutch": false}})",
       false,
       [](const Mapping& m) {
         EXPECT_EQ(m.Settings.ClutchRelease, 2);
         EXPECT_EQ(m.Settings.SlipHold, 0);
         EXPECT_EQ(m.Settings.BitePoint, 0.8);
         EXPECT_FALSE(m.Settings.AutoClutch);
         EXPECT_TRUE(m.Settings.Rumble);
       }},
      {"unset release and bite point take their defaults",
       R"({"settings": {"clutch_release_seconds": 0, "bite_point": 0}})", false,
       [](const Mapping& m) {
         EXPECT_EQ(m.Settings.ClutchRelease, 0.8);
         EXPECT_EQ(m.Settings.BitePoint, 0.55);
       }},
      {"too short a release", R"({"settings": {"clutch_release_seconds": 0.05}})", false,
       [](const Mapping& m) { EXPECT_EQ(m.Settings.ClutchRelease, 0.1); }},
      {"a fraction where a whole number belongs", R"({"analog": {"gas": {"axis": 1.5}}})", true, defaults},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(p);
    if (r.text) writeAll(p, *r.text);
    auto [m, err] = Load(p);
    EXPECT_EQ(!err.empty(), r.err) << err;
    r.check(m);
  }
  // A folder that does not exist is a missing file.
  auto [m, err] = Load(tmp.path / "nowhere" / "controls.json");
  EXPECT_EQ(err, "");
  EXPECT_EQ(m, Mapping{});
  // A file that cannot be read: its error, and the defaults.
  fs::create_directory(p.string() + ".d");
  auto [m2, err2] = Load(p.string() + ".d");
  EXPECT_NE(err2, "");
  EXPECT_EQ(m2, Mapping{});
}

TEST(MappingFile, SavesByteForByte) {
  TempDir tmp;
  Mapping m;
  m.Version = 1;
  Axis gas = pedal(0.0625, 0.95, 0.03, 0.02, "linear");
  gas.Device = "G29 <Racing> & Co";
  gas.Axis = 2;
  gas.AxisName = "axis Z";
  Axis steer = wheel(0.1, 0.9, 0.12, 0.02);
  steer.Device = "G29 <Racing> & Co";
  steer.Instance = 1;
  steer.AxisName = "axis X";
  steer.Inverted = true;
  steer.Curve = "progressive";
  Axis brake = pedal(1, 1e-7);
  brake.Device = "Pedals\u2028\"two\"";
  brake.Combined = true;
  m.Analog = {{"steering", steer}, {"gas", gas}, {"brake", brake}};
  m.Buttons = {{"shift_up", {.Device = "Wheel", .Instance = 0, .Button = 4, .ButtonName = "button 5"}},
               {"horn", {.Device = "Wheel", .Instance = 2, .Button = 30, .ButtonName = "hat up"}}};
  m.Settings = {.ClutchRelease = 1, .SlipHold = 0, .BitePoint = 0.55, .AutoClutch = false, .Rumble = true};
  fs::path p = tmp.path / "new" / "folder" / "controls.json";
  ASSERT_TRUE(m.Save(p));
  EXPECT_EQ(readAll(p), readAll(fs::path(VANTORY_FIXTURES) / "golden controls.json"));
  EXPECT_FALSE(fs::exists(p.string() + ".tmp"));
  EXPECT_EQ((fs::status(p).permissions() & fs::perms::all) & ~fs::perms::group_write & ~fs::perms::others_write,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // It reads back as the same mapping, and writes the same bytes again.
  auto [back, err] = Load(p);
  EXPECT_EQ(err, "");
  EXPECT_EQ(back, m);
  ASSERT_TRUE(back.Save(p));
  EXPECT_EQ(readAll(p), readAll(fs::path(VANTORY_FIXTURES) / "golden controls.json"));

  // The default mapping: empty tables as {}.
  ASSERT_TRUE(Mapping{}.Save(p));
  EXPECT_EQ(readAll(p),
            "{\n  \"version\": 1,\n  \"analog\": {},\n  \"buttons\": {},\n  \"settings\": {\n"
            "    \"clutch_release_seconds\": 0.8,\n    \"slip_hold_seconds\": 0.3,\n    \"bite_point\": 0.55,\n"
            "    \"auto_clutch\": true,\n    \"rumble\": true\n  }\n}");
}

TEST(MappingFile, NumbersAreShortestAndReadBack) {
  struct row {
    double v;
    const char* text;
  };
  const row rows[] = {{0.8, "0.8"}, {1, "1"}, {0.55, "0.55"}, {-0.25, "-0.25"}, {1e-6, "0.000001"},
                      {1e-7, "1e-7"}, {123456789012, "123456789012"}, {1e21, "1e+21"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const row& r : rows) {
    Mapping m;
    Axis a;
    a.Rest = r.v;
    m.Analog["gas"] = a;
    std::string t = Encode(m);
    EXPECT_NE(t.find(std::string("\"rest\": ") + r.text + ",\n"), std::string::npos) << t;
    auto [back, err] = Decode(t);
    EXPECT_EQ(back.Analog["gas"].Rest, r.v) << r.text;
  }
}

TEST(MappingFile, SaveFailuresAreReported) {
  TempDir tmp;
  writeAll(tmp.path / "file", "x");
  EXPECT_FALSE(Mapping{}.Save(tmp.path / "file" / "controls.json"));
  // A target that is a folder: the text is written, the rename fails and the ".tmp" file stays.
  fs::create_directories(tmp.path / "controls.json" / "inside");
  EXPECT_FALSE(Mapping{}.Save(tmp.path / "controls.json"));
  EXPECT_TRUE(fs::exists(tmp.path / "controls.json.tmp"));
}

TEST(Mapping, CloneDevicesAndMissing) {
  Mapping m;
  m.Version = 4;
  m.Buttons["shift_up"] = buttonOn("Wheel");
  m.Analog["steering"] = axisOn("Wheel");
  m.Analog["brake"] = axisOn("Pedals");
  m.Buttons["horn"] = buttonOn("Box");
  m.Buttons["gear1"] = buttonOn("Shifter", 1);
  m.Analog["gas"] = axisOn("Pedals");
  Mapping c = m.Clone();
  EXPECT_EQ(c.Version, 1);
  c.Version = 4;
  EXPECT_EQ(c, m);
  // In control order: gas, brake, steering, shift up, first gear, horn.
  EXPECT_EQ(m.Devices(), (std::vector<std::string>{"Pedals", "Wheel", "Shifter", "Box"}));
  Snapshot s;
  s.Devices = {device("Wheel", 0, {}), device("Shifter", 0, {})};
  EXPECT_EQ(m.Missing(s), (std::vector<std::string>{"Pedals", "Box"}));
  EXPECT_EQ(joinNames(m.Missing(s)), "Pedals, and Box");
  EXPECT_EQ(joinNames({}), "");
  EXPECT_EQ(joinNames({"Wheel"}), "Wheel");
  EXPECT_EQ(joinNames({"a", "b", "c"}), "a, b, and c");
}

TEST(Reader, AxesFindTheirDeviceAndInstance) {
  Reader r;
  r.M.Analog["gas"] = pedal(0, 1);
  r.M.Analog["gas"].Device = "Xbox controller";
  r.M.Analog["gas"].Instance = 1;
  r.M.Analog["gas"].Axis = 1;
  r.M.Analog["brake"] = pedal(0, 1);
  r.M.Analog["brake"].Device = "Pedals";
  r.M.Analog["brake"].Axis = 5;  // beyond the device's axes
  r.M.Analog["steering"] = wheel(0, 1);
  r.M.Analog["steering"].Device = "Gone";
  Snapshot s;
  s.Devices = {device("Pedals", 0, {0.3, 0.4}), device("Xbox controller", 0, {0, 0.2}),
               device("Xbox controller", 1, {0, 0.7})};
  Controls c = r.Read(s);
  EXPECT_TRUE(c.HasGas);
  EXPECT_DOUBLE_EQ(c.Gas, 0.7) << "instance 1 is the second pad";
  EXPECT_FALSE(c.HasBrake);
  EXPECT_FALSE(c.HasSteering);
  EXPECT_FALSE(c.HasClutch);
  // With one pad left, the entry reads that one.
  s.Devices.pop_back();
  c = r.Read(s);
  EXPECT_DOUBLE_EQ(c.Gas, 0.2);
  for (int i = 0; i < 4; i++) EXPECT_FALSE(c.Down[size_t(i)] || c.Pressed[size_t(i)] || c.Released[size_t(i)]);
}

TEST(Reader, ButtonsPressAndReleaseFromFlagsAndCounters) {
  Reader r;
  r.M.Buttons["shift_up"] = buttonOn("Wheel", 0, 0);
  r.M.Buttons["horn"] = buttonOn("Wheel", 0, 1);
  auto snap = [](bool b0, uint32_t p0, bool b1 = false, uint32_t p1 = 0) {
    Snapshot s;
    s.Devices = {device("Wheel", 0, {}, {b0, b1}, {p0, p1})};
    return s;
  };
  struct step {
    const char* what;
    Snapshot s;
    bool down, pressed, released;
  };
  // The first read of a new reader: pressed only for a button down now, whatever its counter says.
  const step steps[] = {
      {"first read, held", snap(true, 5), true, true, false},
      {"still held", snap(true, 5), true, false, false},
      {"released", snap(false, 5), false, false, true},
      {"pressed and released between reads", snap(false, 6), false, true, true},
      {"a jump of 1000 is no press", snap(false, 1006), false, false, false},
      {"a counter going back is no press", snap(false, 3), false, false, false},
      {"pressed", snap(true, 4), true, true, false},
      {"released and pressed again while held", snap(true, 5), true, false, false},
  };
  for (const step& st : steps) {
    Controls c = r.Read(st.s);
    EXPECT_EQ(c.Down[ShiftUp], st.down) << st.what;
    EXPECT_EQ(c.Pressed[ShiftUp], st.pressed) << st.what;
    EXPECT_EQ(c.Released[ShiftUp], st.released) << st.what;
  }
  // The first read does not count a counter that is already up.
  Reader fresh;
  fresh.M = r.M;
  EXPECT_FALSE(fresh.Read(snap(false, 9)).Pressed[ShiftUp]);

  // A device that goes away releases its held button once, and keeps its counter.
  Controls c = r.Read(Snapshot{});
  EXPECT_TRUE(c.Released[ShiftUp]);
  EXPECT_FALSE(c.Down[ShiftUp]);
  EXPECT_FALSE(r.Read(Snapshot{}).Released[ShiftUp]);
  EXPECT_EQ(r.prevPress[ShiftUp], 5u);
  // Unmapped controls stay quiet and untouched.
  EXPECT_FALSE(c.Pressed[Launch] || c.Released[Launch]);
}

TEST(QuickLayout, AutoSetupLaysOutTheFirstPadOnly) {
  Snapshot s;
  s.Devices = {device("Stick", 0, {0.5, 0.5}), device("Xbox controller", 0, std::vector<double>(6, 0)),
               device("Xbox controller", 1, std::vector<double>(6, 0))};
  s.Devices[0].Kind = Joystick;
  s.Devices[1].Kind = GamePad;
  s.Devices[2].Kind = GamePad;
  Snapshot sticks;
  sticks.Devices = {s.Devices[0]};
  EXPECT_FALSE(AutoSetup(sticks));
  auto got = AutoSetup(s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->m.Devices(), (std::vector<std::string>{"Xbox controller"}));
  EXPECT_EQ(got->m.Analog.at("gas").Instance, 0);
  EXPECT_EQ(got->m.Analog.at("gas").AxisName, "right trigger");
  EXPECT_EQ(got->m.Analog.at("brake").Axis, 0);
  EXPECT_FALSE(got->m.Analog.count("clutch"));
  EXPECT_EQ(got->m.Buttons.at("speak_rpm").ButtonName, "D-pad up");
  EXPECT_EQ(got->m.Settings, Settings{});
  EXPECT_EQ(got->text.rfind("Xbox controller found and set up. Right trigger is the gas. Left trigger is the brake;", 0),
            0u)
      << got->text;

  // The clutch choice over a mapping with gears: the brake on the stick pulled down, gears kept.
  Mapping m;
  m.Buttons["gear1"] = buttonOn("Shifter", 0, 0);
  QuickXbox(m, s.Devices[2], true);
  EXPECT_EQ(m.Buttons.at("gear1").Device, "Shifter");
  EXPECT_EQ(m.Analog.at("clutch").AxisName, "left trigger");
  EXPECT_EQ(m.Analog.at("brake").Instance, 1);
  EXPECT_NEAR(m.Analog.at("brake").Value(0), 1, 1e-12) << "the stick pulled all the way down";
  EXPECT_EQ(m.Analog.at("brake").Value(0.5), 0);
  // The brake choice then takes the clutch off the trigger.
  QuickXbox(m, s.Devices[2], false);
  EXPECT_FALSE(m.Analog.count("clutch"));
}
