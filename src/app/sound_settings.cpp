// The volume, the tone controls and the listening spot, and the two small files that keep them.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

std::optional<std::string> readText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string trim(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(space);
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(space) - a + 1));
}

}  // namespace

std::string toneWords(double db) {
  if (db == 0) return "flat";
  std::string v = fmt::format("{:.1f}", std::abs(db));
  if (v.back() == '0') v.pop_back();
  if (v.back() == '.') v.pop_back();
  return (db < 0 ? "minus " : "plus ") + v + " decibels";
}

int App::savedSpace() {
  auto text = readText(dir / "ambience.txt");
  std::string name = text ? trim(*text) : "";
  auto spaces = ambience::Spaces();
  for (size_t i = 0; i < spaces.size(); i++)
    if (spaces[i].Name == name) return int(i);
  return 0;
}

void App::savedSound() {
  bassDB = trebleDB = 0;
  volume = 1;
  if (auto text = readText(dir / "sound.txt")) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      line = trim(line);
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
      // A leading number is taken and anything after it ignored.
      char* end = nullptr;
      double v = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || !std::isfinite(v)) continue;
      if (key == "bass") bassDB = v;
      if (key == "treble") trebleDB = v;
      if (key == "volume") volume = v;
    }
  }
  bassDB = std::clamp(bassDB, -12.0, 12.0);
  trebleDB = std::clamp(trebleDB, -12.0, 12.0);
  volume = std::clamp(volume, 0.05, 4.0);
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

void App::changeVolume(int step) {
  volume = step > 0 ? std::min(1.25 * volume, 4.0) : std::max(volume / 1.25, 0.05);
  if (std::abs(volume - 1) < 0.02) volume = 1;
  if (spec) doCmd([car = *spec, v = volume](pista::Sim& s) { applyRuntime(s, car, v); });
  saveSound();
  say(fmt::format("Volume {} percent.", int64_t(vuveru::roundTo(0, 100 * volume))));
}

}  // namespace app
