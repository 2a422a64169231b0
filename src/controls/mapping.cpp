/*
 * Turns a controller mapping into JSON text and back, and reads device snapshots through it. Load
 * hands the file's text to Decode, which checks types, drops bindings under unfit keys and clamps
 * the settings; Save writes Encode's text through a temporary file. Reader::Read looks up each
 * control's binding by key, finds the device by name and instance, and shapes axes with
 * Axis::Value. It carries button states and press counts from one call to the next, so one Reader
 * has to see the snapshots in order.
 */
#include "controls/mapping.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace controls {

namespace {

struct controlRow {
  const char* key;
  const char* name;
};
// The row number is the control number. The first four rows are the analog controls, which Decode
// and Reader::Read rely on through the literal 4. The keys are what the file stores, so renaming
// one drops that binding from existing files.
constexpr controlRow controlTable[numControls] = {
    {"gas", "Gas"},
    {"brake", "Brake"},
    {"clutch", "Clutch"},
    {"steering", "Steering"},
    {"shift_up", "Shift up"},
    {"shift_down", "Shift down"},
    {"gear1", "First gear"},
    {"gear2", "Second gear"},
    {"gear3", "Third gear"},
    {"gear4", "Fourth gear"},
    {"gear5", "Fifth gear"},
    {"gear6", "Sixth gear"},
    {"reverse", "Reverse"},
    {"neutral", "Neutral"},
    {"transbrake", "Transbrake"},
    {"line_lock", "Line lock"},
    {"nitrous", "Nitrous"},
    {"launch", "Launch control"},
    {"horn", "Horn"},
    {"menu", "Menu"},
    {"speak_rpm", "Speak RPM"},
    {"repeat", "Repeat"},
};

int controlOf(const std::string& key) {
  for (int i = 0; i < numControls; i++)
    if (key == controlTable[i].key) return i;
  return -1;
}

// NaN is tested first because std::clamp would hand it back unchanged.
double held01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// Stretches what lies between the dead zones to 0 to 1, then bends it. With 0.1 dead at each end,
// t 0.3 becomes 0.25, which "progressive" turns into 0.0625 and "aggressive" into 0.5. An unknown
// curve name stays linear.
double deadAndCurve(const Axis& a, double t) {
  double w = 1 - a.DeadLow - a.DeadHigh;
  // Dead zones that meet or overlap would make the width zero or negative. The negated test also
  // catches NaN.
  if (!(w > 0.05)) w = 0.05;
  t = held01((t - a.DeadLow) / w);
  if (a.Curve == "progressive") return t * t;
  if (a.Curve == "aggressive") return std::sqrt(t);
  return t;
}

// --- writing ---

// The shortest text that reads back as the same double, in exponent form only for the very small
// and the very large, as JSON readers everywhere expect.
std::string number(double v) {
  // JSON has no way to write infinity or NaN. The zero test below also turns -0 into plain "0".
  if (!std::isfinite(v)) return "0";
  if (v == 0) return "0";
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back exactly. The rest only
  // moves the point: 12.5 arrives as "1.25e+01" and is split into digits "125" and exponent 1.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exp = std::stoi(sci.substr(e + 1));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  double mag = std::fabs(v);
  std::string out;
  if (mag < 1e-6 || mag >= 1e21) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp < 0) {
    // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digit.
    out = "0." + std::string(size_t(-exp - 1), '0') + digits;
  } else if (size_t(exp) + 1 >= digits.size()) {
    // Whole numbers are padded up to their size: 100 has digits "1" and exponent 2, so two zeros
    // follow.
    out = digits + std::string(size_t(exp) + 1 - digits.size(), '0');
  } else {
    out = digits.substr(0, size_t(exp) + 1) + "." + digits.substr(size_t(exp) + 1);
  }
  return neg ? "-" + out : out;
}

// The length of a valid UTF-8 sequence at i, or 0.
size_t utf8Len(const std::string& s, size_t i) {
  auto b = [&](size_t k) { return (unsigned char)s[k]; };
  unsigned char c = b(i);
  // The high bits of the first byte tell the length. A continuation byte standing alone matches
  // none of the patterns and gives 0.
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < n; k++) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point each length may carry, indexed by length. It rejects overlong forms:
  // C0 80 decodes to 0, below the 0x80 that two bytes need. Surrogates and values past 10FFFF are
  // refused as well.
  static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A JSON string; the characters a page could take for markup, and the two line separators, as
// escapes; a byte that is not UTF-8 as the replacement character, so the file always reads back.
std::string text(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = utf8Len(s, i);
    if (n == 0) {
      out += "\\ufffd";
      // Just one byte is skipped, so a valid character right after a broken one is still kept.
      i++;
      continue;
    }
    // Reading two bytes ahead stays in bounds because n is 3, which utf8Len returns only when the
    // whole sequence fits.
    if (n == 3 && c == 0xE2 && (unsigned char)s[i + 1] == 0x80 &&
        ((unsigned char)s[i + 2] == 0xA8 || (unsigned char)s[i + 2] == 0xA9)) {
      out += (unsigned char)s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// An object's members, written one a line at the given depth.
struct objectWriter {
  std::vector<std::pair<std::string, std::string>> members;
  // The key is escaped later, in str, but the value must already be finished JSON text, since it
  // is written as it stands.
  void add(const std::string& key, std::string value) { members.emplace_back(key, std::move(value)); }
  // depth is the level of the closing brace, and members sit one level deeper. A nested object has
  // to be built with its own depth beforehand, which is why Encode uses 2 for a binding, 1 for a
  // group and 0 for the whole.
  std::string str(int depth) const {
    if (members.empty()) return "{}";
    std::string pad(size_t(depth + 1) * 2, ' ');
    std::string out = "{\n";
    for (size_t i = 0; i < members.size(); i++) {
      out += pad + text(members[i].first) + ": " + members[i].second;
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + std::string(size_t(depth) * 2, ' ') + "}";
  }
};

std::string boolean(bool b) { return b ? "true" : "false"; }

// Members that are zero, false or empty are mostly left out, and axisOf then leaves those fields
// as a new Axis has them. A name added here needs its counterpart there.
std::string axisText(const Axis& a, int depth) {
  objectWriter w;
  w.add("device", text(a.Device));
  if (a.Instance != 0) w.add("instance", fmt::format("{}", a.Instance));
  w.add("axis", fmt::format("{}", a.Axis));
  w.add("axis_name", text(a.AxisName));
  w.add("rest", number(a.Rest));
  w.add("full", number(a.Full));
  if (a.Left != 0) w.add("left", number(a.Left));
  if (a.Right != 0) w.add("right", number(a.Right));
  if (a.Bipolar) w.add("bipolar", "true");
  if (a.Inverted) w.add("inverted", "true");
  if (a.Combined) w.add("combined", "true");
  w.add("deadzone_low", number(a.DeadLow));
  w.add("deadzone_high", number(a.DeadHigh));
  if (!a.Curve.empty()) w.add("curve", text(a.Curve));
  return w.str(depth);
}

std::string buttonText(const Button& b, int depth) {
  objectWriter w;
  w.add("device", text(b.Device));
  if (b.Instance != 0) w.add("instance", fmt::format("{}", b.Instance));
  w.add("button", fmt::format("{}", b.Button));
  w.add("button_name", text(b.ButtonName));
  return w.str(depth);
}

// --- reading ---

using json = nlohmann::json;

// Thrown by the reading helpers from any depth and caught in Decode, where it becomes the error
// text.
struct decodeError {
  std::string what;
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Calls each(lower-cased name, value) for every member that is not null.
template <class F>
void members(const json& j, const char* what, F each) {
  // A null counts as an object without members, so it leaves the defaults in place and is no
  // error.
  if (j.is_null()) return;
  if (!j.is_object()) throw decodeError{fmt::format("{} is not an object", what)};
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!it.value().is_null()) each(lower(it.key()), it.value());
}

void get(const json& v, const std::string& name, double& out) {
  if (!v.is_number()) throw decodeError{name + " is not a number"};
  out = v.get<double>();
}
void get(const json& v, const std::string& name, int64_t& out) {
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return;
  }
  if (v.is_number_unsigned()) throw decodeError{name + " is too large"};
  throw decodeError{name + " is not a whole number"};
}
void get(const json& v, const std::string& name, bool& out) {
  if (!v.is_boolean()) throw decodeError{name + " is not true or false"};
  out = v.get<bool>();
}
void get(const json& v, const std::string& name, std::string& out) {
  if (!v.is_string()) throw decodeError{name + " is not a text"};
  out = v.get<std::string>();
}

// Names it does not know are ignored, while a known name with the wrong type throws and makes the
// whole Decode fail.
Axis axisOf(const json& j) {
  Axis a;
  members(j, "an axis", [&](const std::string& k, const json& v) {
    if (k == "device") get(v, k, a.Device);
    else if (k == "instance") get(v, k, a.Instance);
    else if (k == "axis") get(v, k, a.Axis);
    else if (k == "axis_name") get(v, k, a.AxisName);
    else if (k == "rest") get(v, k, a.Rest);
    else if (k == "full") get(v, k, a.Full);
    else if (k == "left") get(v, k, a.Left);
    else if (k == "right") get(v, k, a.Right);
    else if (k == "bipolar") get(v, k, a.Bipolar);
    else if (k == "inverted") get(v, k, a.Inverted);
    else if (k == "combined") get(v, k, a.Combined);
    else if (k == "deadzone_low") get(v, k, a.DeadLow);
    else if (k == "deadzone_high") get(v, k, a.DeadHigh);
    else if (k == "curve") get(v, k, a.Curve);
  });
  return a;
}

Button buttonOf(const json& j) {
  Button b;
  members(j, "a button", [&](const std::string& k, const json& v) {
    if (k == "device") get(v, k, b.Device);
    else if (k == "instance") get(v, k, b.Instance);
    else if (k == "button") get(v, k, b.Button);
    else if (k == "button_name") get(v, k, b.ButtonName);
  });
  return b;
}

}  // namespace

std::string Key(int c) { return c >= 0 && c < numControls ? controlTable[c].key : ""; }
std::string String(int c) { return c >= 0 && c < numControls ? controlTable[c].name : ""; }

// Maps a raw position to 0 to 1, or to -1 to 1 for a bipolar axis. Rest may lie above Full: with
// Rest 1 and Full 0, x 0.25 gives 0.75 before dead zones and curve.
double Axis::Value(double x) const {
  if (!Bipolar) {
    double span = Full - Rest;
    // Too small a span would turn jitter into full travel, or divide by zero. Written as a
    // negation so that NaN ends here too.
    if (!(std::fabs(span) >= 0.02)) return 0;
    return deadAndCurve(*this, held01((x - Rest) / span));
  }
  double half = (Right - Left) * 0.5;
  if (!(std::fabs(half) >= 0.02)) return 0;
  // Measures from the midpoint, so Left 0 and Right 1 turn x 0.25 into -0.5. The sign is set aside
  // because deadAndCurve works on 0 to 1, which puts the low dead zone around the centre on both
  // sides.
  double u = (x - 0.5 * (Left + Right)) / half;
  double sign = 1;
  if (u < 0) {
    sign = -1;
    u = -u;
  }
  return deadAndCurve(*this, held01(u)) * sign;
}

Mapping Mapping::Clone() const {
  Mapping c = *this;
  c.Version = 1;
  return c;
}

// Lists names in control order, each once, so two devices sharing a name appear as one entry.
std::vector<std::string> Mapping::Devices() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& d) {
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  };
  for (int c = 0; c < numControls; c++) {
    if (auto it = Analog.find(Key(c)); it != Analog.end()) add(it->second.Device);
    if (auto it = Buttons.find(Key(c)); it != Buttons.end()) add(it->second.Device);
  }
  return out;
}

// Compares names and not instances, in keeping with findDevice, which falls back to another device
// of the same name.
std::vector<std::string> Mapping::Missing(const Snapshot& s) const {
  std::vector<std::string> out;
  for (const auto& d : Devices())
    if (std::none_of(s.Devices.begin(), s.Devices.end(), [&](const DeviceState& x) { return x.Name == d; }))
      out.push_back(d);
  return out;
}

std::string Encode(const Mapping& m) {
  objectWriter analog, buttons, settings, top;
  // std::map keeps its keys in byte order.
  for (const auto& [k, a] : m.Analog) analog.add(k, axisText(a, 2));
  for (const auto& [k, b] : m.Buttons) buttons.add(k, buttonText(b, 2));
  settings.add("clutch_release_seconds", number(m.Settings.ClutchRelease));
  settings.add("slip_hold_seconds", number(m.Settings.SlipHold));
  settings.add("bite_point", number(m.Settings.BitePoint));
  settings.add("auto_clutch", boolean(m.Settings.AutoClutch));
  settings.add("rumble", boolean(m.Settings.Rumble));
  top.add("version", fmt::format("{}", m.Version));
  top.add("analog", analog.str(1));
  top.add("buttons", buttons.str(1));
  top.add("settings", settings.str(1));
  return top.str(0);
}

loaded Decode(const std::string& textIn) {
  Mapping m;
  try {
    json j = json::parse(textIn);
    members(j, "the file", [&](const std::string& k, const json& v) {
      if (k == "version") {
        get(v, k, m.Version);
      } else if (k == "analog") {
        // Called just for its check that the value is an object. The loop below walks the value
        // itself because control keys are stored as written, not lower-cased.
        members(v, "analog", [&](const std::string&, const json&) {});
        for (auto it = v.begin(); it != v.end(); ++it)
          if (!it.value().is_null()) m.Analog[it.key()] = axisOf(it.value());
      } else if (k == "buttons") {
        members(v, "buttons", [&](const std::string&, const json&) {});
        for (auto it = v.begin(); it != v.end(); ++it)
          if (!it.value().is_null()) m.Buttons[it.key()] = buttonOf(it.value());
      } else if (k == "settings") {
        members(v, "settings", [&](const std::string& s, const json& x) {
          if (s == "clutch_release_seconds") get(x, s, m.Settings.ClutchRelease);
          else if (s == "slip_hold_seconds") get(x, s, m.Settings.SlipHold);
          else if (s == "bite_point") get(x, s, m.Settings.BitePoint);
          else if (s == "auto_clutch") get(x, s, m.Settings.AutoClutch);
          else if (s == "rumble") get(x, s, m.Settings.Rumble);
        });
      }
    });
  } catch (const json::exception& e) {
    // Returns a fresh Mapping, so members decoded before the failure do not leak out half applied.
    return {Mapping{}, e.what()};
  } catch (const decodeError& e) {
    return {Mapping{}, e.what};
  }
  std::erase_if(m.Analog, [](const auto& e) { return !IsAnalog(controlOf(e.first)); });
  // controlOf gives -1 for an unknown key, so this one test drops both unknown names and analog
  // controls listed as buttons.
  std::erase_if(m.Buttons, [](const auto& e) { return controlOf(e.first) < 4; });
  // Runs after all members are read, so the values from the file are in range before a caller sees
  // them.
  m.Settings.clamp();
  return {m, ""};
}

loaded Load(const std::filesystem::path& path) {
  std::error_code ec;
  // A file that does not exist is the normal first start: defaults and no error. If the check
  // itself fails, the open below decides.
  if (!std::filesystem::exists(path, ec) && !ec) return {Mapping{}, ""};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {Mapping{}, fmt::format("{} could not be read", path.filename().string())};
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return {Mapping{}, fmt::format("{} could not be read", path.filename().string())};
  return Decode(ss.str());
}

// Writes the whole text beside the target and then renames it over, so a failure while writing
// leaves the previous file untouched.
std::expected<void, std::string> Mapping::Save(const std::filesystem::path& path) const {
  std::string body = Encode(*this);
  if (path.has_parent_path()) {
    std::filesystem::path sofar;
    for (const auto& part : path.parent_path()) {
      sofar /= part;
      // Makes each folder from the top down. One that already exists is fine, as the upper ones
      // usually do.
      if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST)
        return std::unexpected(fmt::format("The folder {} could not be made: {}", sofar.string(), std::strerror(errno)));
    }
  }
  // Staying in the target's folder keeps both names on one file system, which rename requires.
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(fmt::format("{} could not be written: {}", tmp.string(), std::strerror(errno)));
  size_t done = 0;
  while (done < body.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // simply repeated.
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(fmt::format("{} could not be written: {}", tmp.string(), std::strerror(e)));
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only at close, so this is checked before the old file
  // is replaced.
  if (::close(fd) != 0) return std::unexpected(fmt::format("{} could not be written: {}", tmp.string(), std::strerror(errno)));
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return std::unexpected(fmt::format("{} could not be replaced: {}", path.string(), std::strerror(errno)));
  return {};
}

// Prefers the exact instance, else takes the first device of that name, so a binding to the second
// of two pads still works when one is left. The pointer refers into the snapshot and is valid no
// longer than that.
const DeviceState* findDevice(const Snapshot& s, const std::string& name, int64_t instance) {
  const DeviceState* first = nullptr;
  for (const auto& d : s.Devices) {
    if (d.Name != name) continue;
    if (d.Instance == instance) return &d;
    if (!first) first = &d;
  }
  return first;
}

Controls Reader::Read(const Snapshot& s) {
  Controls c;
  double* values[4] = {&c.Gas, &c.Brake, &c.Clutch, &c.Steering};
  bool* has[4] = {&c.HasGas, &c.HasBrake, &c.HasClutch, &c.HasSteering};
  for (int i = 0; i < 4; i++) {
    auto it = M.Analog.find(Key(i));
    if (it == M.Analog.end()) continue;
    const Axis& a = it->second;
    const DeviceState* d = findDevice(s, a.Device, a.Instance);
    // A binding may name an axis the present device lacks. The control is then skipped, and its
    // has flag is not set here.
    if (!d || a.Axis < 0 || a.Axis >= int64_t(d->Axes.size())) continue;
    *values[i] = a.Value(d->Axes[size_t(a.Axis)]);
    *has[i] = true;
  }
  for (int i = 4; i < numControls; i++) {
    auto it = M.Buttons.find(Key(i));
    if (it == M.Buttons.end()) continue;
    const Button& b = it->second;
    const DeviceState* d = findDevice(s, b.Device, b.Instance);
    if (!d || b.Button < 0 || b.Button >= int64_t(d->Buttons.size())) {
      // A button held when its device vanishes is reported released once; the next read finds
      // prevDown false.
      c.Released[i] = prevDown[i];
      prevDown[i] = false;
      continue;
    }
    size_t k = size_t(b.Button);
    bool down = d->Buttons[k];
    // Without a press count for this button the old one stands in, so the difference is 0 and only
    // the up or down state counts.
    uint32_t count = k < d->Presses.size() ? d->Presses[k] : prevPress[i];
    uint32_t moved = count - prevPress[i];
    // Detects a press that began since the last read, even if it also ended. With counts 5 then 6
    // and the button up, Pressed and Released are both set while Down is false. The first read
    // only takes the count as a baseline, and a count that fell or leapt by 1000 or more is not
    // taken for a press.
    bool whole = started && count > prevPress[i] && moved < 1000;
    c.Down[i] = down;
    c.Pressed[i] = !prevDown[i] && (down || whole);
    c.Released[i] = !down && (prevDown[i] || whole);
    prevDown[i] = down;
    prevPress[i] = count;
  }
  started = true;
  return c;
}

// Instance counts from 0, so the second device of a name, instance 1, is shown with a 2.
std::string DeviceState::DisplayName() const { return Instance <= 0 ? Name : fmt::format("{} {}", Name, Instance + 1); }

std::string joinNames(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names[0];
  std::string out;
  // Stops before the last name, which the return line adds with its "and".
  for (size_t i = 0; i + 1 < names.size(); i++) out += (i ? ", " : "") + names[i];
  return out + ", and " + names.back();
}

}  // namespace controls
