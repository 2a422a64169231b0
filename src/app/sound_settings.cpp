// The volume, the tone controls and the listening spot, the Sound menu, and the two small files
// that keep them.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/app.h"
#include "app/trimmed.h"
#include "app/files.h"
#include "vuveru/file_replace.h"
#include "vuveru/format_number.h"

namespace app {

std::string toneWords(double db) {
  if (db == 0) return "flat";
  std::string v = fmt::format("{:.1f}", std::abs(db));
  if (v.back() == '0') v.pop_back();
  if (v.back() == '.') v.pop_back();
  return (db < 0 ? "minus " : "plus ") + v + " decibels";
}

int App::savedSpace() {
  auto text = vuveru::ReadWholeFile(dir / "ambience.txt");
  std::string name = text ? trimmed(*text) : "";
  auto spaces = ambience::Spaces();
  for (size_t i = 0; i < spaces.size(); i++)
    if (spaces[i].Name == name) return int(i);
  return 0;
}

soundLevels parseSoundFile(std::string_view text) {
  soundLevels s;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    // A leading number is taken and anything after it ignored.
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || !std::isfinite(v)) continue;
    if (key == "bass") s.bassDB = v;
    if (key == "treble") s.trebleDB = v;
    if (key == "volume") s.volume = v;
  }
  s.bassDB = std::clamp(s.bassDB, -12.0, 12.0);
  s.trebleDB = std::clamp(s.trebleDB, -12.0, 12.0);
  s.volume = std::clamp(s.volume, 0.05, 4.0);
  return s;
}

void App::savedSound() {
  auto text = vuveru::ReadWholeFile(dir / "sound.txt");
  const soundLevels s = parseSoundFile(text ? std::string_view(*text) : std::string_view());
  volume = s.volume;
  bassDB = s.bassDB;
  trebleDB = s.trebleDB;
}

void App::saveSound() {
  saveLater({(dir / "sound.txt").string(), fmt::format("volume={}\nbass={}\ntreble={}\n", volume, bassDB, trebleDB),
             false});
}

std::string App::changeTone(bool treble, int step) {
  double& v = treble ? trebleDB : bassDB;
  v = std::clamp(v + 1.5 * step, -12.0, 12.0);
  if (tone) tone->Set(bassDB, trebleDB);
  if (toneSide) toneSide->Set(bassDB, trebleDB);
  saveSound();
  return std::string(treble ? "Treble" : "Bass") + " " + toneWords(v) + ".";
}

void App::toneKey(uint16_t vk) {
  say(changeTone(vk == 120 || vk == 121, (vk == 120 || vk == 122) ? -1 : 1));
}

std::string App::changeVolume(int step) {
  volume = step > 0 ? std::min(1.25 * volume, 4.0) : std::max(volume / 1.25, 0.05);
  if (std::abs(volume - 1) < 0.02) volume = 1;
  if (spec) doCmd([car = *spec, v = volume](pista::Sim& s) { applyRuntime(s, car, v); });
  saveSound();
  return fmt::format("Volume {} percent.", int64_t(vuveru::roundTo(0, 100 * volume)));
}

std::string App::changeSpace(int step) {
  // A change not yet taken by the sound thread counts as the current space.
  int index = amb ? amb->Space() : 0;
  int next = (step + 6 + index) % 6;
  if (amb) amb->SetSpace(next);
  auto spaces = ambience::Spaces();
  const ambience::Space& s = spaces[size_t(next)];
  saveLater({(dir / "ambience.txt").string(), s.Name, false});
  return s.Name + ". " + s.Description;
}

namespace {

// The sound test's versions: audio parameters 5 and 3 from the instance's own values or set, the
// crack strength (parameter 12), and the recorded exhaust.
struct soundVersion {
  const char* name;
  bool oldFlow;  // parameters 5 and 3 as the old sound had them, else the instance's own
  double crack;
  bool recorded;
};
constexpr soundVersion soundVersions[] = {
    {"Normal sound: exhaust built from the pipes, with crack", false, 1, false},
    {"Old exhaust: Pistara's recorded pipes, with crack", false, 1, true},
    {"Crack twice as strong", false, 2, false},
    {"Crack half as strong", false, 0.5, false},
    {"No crack, clean engine only", false, 0, false},
    {"Old sound: recorded pipes, flow noise and jitter, no crack", true, 0, true},
};
constexpr int soundVersionCount = int(std::size(soundVersions));

}  // namespace

void App::soundTestKey() {
  std::string text;
  {
    std::lock_guard l(simMu);
    if (!sim) {
      text = "No engine loaded.";
    } else {
      // A newly loaded car starts from the library's own values, which count as the normal sound.
      if (sim != testSim) {
        testBase = sim->Audio();
        testSim = sim;
        testIdx = 0;
      }
      testIdx = (testIdx + 1) % soundVersionCount;
      const soundVersion& v = soundVersions[testIdx];
      sim->SetAudio(5, v.oldFlow ? std::min(1.0, testBase[5] / 0.05) : testBase[5]);
      sim->SetAudio(3, v.oldFlow ? 0.1 : testBase[3]);
      sim->SetAudio(12, v.crack);
      sim->SetExhaustSound(v.recorded);
      text = fmt::format("{}: {}.", testIdx + 1, v.name);
      if (sim->PipeExhausts() == 0 && testIdx <= 1) text += " This engine plays a recorded exhaust either way.";
    }
  }
  say(text);
}

menu::Menu App::soundMenu() {
  menu::Menu m;
  m.Title = "Sound";
  m.Items.push_back({.Label = "Volume",
                     .Help = "The game's volume. Plus and Minus change it anywhere in the game too.",
                     .Value = [this] { return fmt::format("{} percent", int64_t(vuveru::roundTo(0, 100 * volume))); },
                     .Change = [this](int step) { return changeVolume(step); }});
  m.Items.push_back({.Label = "Treble",
                     .Help = "Turns the high sounds up or down. F9 and F10 do it anywhere in the game.",
                     .Value = [this] { return toneWords(trebleDB); },
                     .Change = [this](int step) { return changeTone(true, step); }});
  m.Items.push_back({.Label = "Bass",
                     .Help = "Turns the low sounds up or down. F11 and F12 do it anywhere in the game.",
                     .Value = [this] { return toneWords(bassDB); },
                     .Change = [this](int step) { return changeTone(false, step); }});
  m.Items.push_back({.Label = "Listening spot",
                     .Help = "Where you hear the engine from: the open drag strip, the pit area, a garage, a dyno "
                             "cell, the street, or dry with no room at all. A changes it on the engine stand too.",
                     .Value =
                         [this] {
                           auto spaces = ambience::Spaces();
                           int i = amb ? amb->Space() : 0;
                           return spaces[size_t(i >= 0 && i < int(spaces.size()) ? i : 0)].Name;
                         },
                     .Change = [this](int step) { return changeSpace(step); }});
  return m;
}

}  // namespace app
