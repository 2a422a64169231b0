// An engine on the stand through pistara.so's C exports, loaded by path as the game loads
// it: start, idle, the dyno pull the engine files' figures are measured by, and the sound
// of a rev. Shared by the listening tool and the engine tests.
#pragma once
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pz_api.h"
#include "stereo_wav.h"

namespace pistara::stand {

namespace fs = std::filesystem;

inline constexpr double kTick = 1.0 / 60;
inline constexpr int kAudioRate = 44100;

// The library's functions, resolved once per library file.
struct Module {
  void* lib = nullptr;
  std::string error;
#define PZ_MEMBER(name, ret, args) name##_fn name = nullptr;
  PZ_REQUIRED_EXPORTS(PZ_MEMBER)
  PZ_OPTIONAL_EXPORTS(PZ_MEMBER)
  PZ_EXT_EXPORTS(PZ_MEMBER)
  PZ_DT_EXPORTS(PZ_MEMBER)
#undef PZ_MEMBER

  explicit Module(const fs::path& so) {
    lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      error = e ? e : "cannot open " + so.string();
      return;
    }
#define PZ_RESOLVE(name, ret, args) name = reinterpret_cast<name##_fn>(dlsym(lib, #name));
    PZ_REQUIRED_EXPORTS(PZ_RESOLVE)
    PZ_OPTIONAL_EXPORTS(PZ_RESOLVE)
    PZ_EXT_EXPORTS(PZ_RESOLVE)
    PZ_DT_EXPORTS(PZ_RESOLVE)
#undef PZ_RESOLVE
    if (!pz_create2 || !pz_read_audio_stereo) error = so.string() + " lacks the exports the stand needs";
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool ok() const { return lib && error.empty(); }
};

struct DynoPoint {
  double rpm = 0, torqueNm = 0;
};

struct DynoResult {
  std::vector<DynoPoint> points;
  double peakTorqueNm = 0, torqueRpm = 0, peakPowerW = 0, powerRpm = 0;
  double hp() const { return peakPowerW / 745.7; }
  double lbft() const { return peakTorqueNm / 1.35582; }
};

struct IdleResult {
  double mean = 0, lo = 0, hi = 0, mapKPa = 0;
};

// An instance of the script with the game's three search folders: the program folder, its pz
// folder, the engine's own folder. 0 and the library's message when it is refused.
inline pz_handle create(Module& m, const fs::path& script, const fs::path& programFolder, const fs::path& engineFolder,
                        std::string& error) {
  std::string bin = programFolder.string(), pz = (programFolder / "pz").string(), own = engineFolder.string();
  const char* folders[] = {bin.c_str(), pz.c_str(), own.c_str(), nullptr};
  char err[4096] = {};
  pz_handle h = m.pz_create2(script.c_str(), folders, 3, err, sizeof err);
  if (!h) error = err;
  return h;
}

// One instance of an engine, driven one game tick (1/60 s) at a time.
struct Stand {
  Module& m;
  pz_handle h = 0;
  std::string error;
  std::vector<int16_t> audio;  // stereo frames read since the last take, when recording
  bool recording = false;

  // The game's three search folders: the program folder, its pz folder, the engine's folder
  // (the script's own unless given: the game loads a generated copy from elsewhere).
  Stand(Module& mod, const fs::path& script, const fs::path& programFolder, const fs::path& engineFolder = {})
      : m(mod) {
    if (!m.ok()) {
      error = m.error;
      return;
    }
    h = create(m, script, programFolder, engineFolder.empty() ? script.parent_path() : engineFolder, error);
  }
  ~Stand() {
    if (h) m.pz_destroy(h);
  }
  Stand(const Stand&) = delete;
  Stand& operator=(const Stand&) = delete;

  std::vector<double> readings() const {
    std::vector<double> r(PZ_READINGS, 0.0);
    m.pz_get_readings(h, r.data(), PZ_READINGS);
    return r;
  }
  double rpm() const { return readings()[0]; }
  double redline() const { return readings()[1]; }

  void tick() {
    m.pz_update(h, kTick);
    int16_t buf[2 * 2048];
    for (int n; (n = m.pz_read_audio_stereo(h, buf, 2048)) > 0;) {
      if (recording) audio.insert(audio.end(), buf, buf + 2 * n);
      if (n < 2048) break;
    }
  }
  void run(double seconds) {
    for (int i = 0, n = int(std::lround(seconds / kTick)); i < n; ++i) tick();
  }

  // Cranks with the throttle shut until it runs; false when it does not start in 5 s.
  bool start() {
    m.pz_set_ignition(h, 1);
    m.pz_set_throttle(h, 0);
    m.pz_set_starter(h, 1);
    bool running = false;
    for (int i = 0; i < 300 && !running; ++i) {
      tick();
      running = rpm() > 550;
    }
    m.pz_set_starter(h, 0);
    return running;
  }

  // Closed throttle: lets it settle, then watches the revs.
  IdleResult idle(double settle = 3, double watch = 2) {
    m.pz_set_throttle(h, 0);
    run(settle);
    IdleResult r;
    r.lo = 1e9;
    int n = 0;
    for (int i = 0, k = int(std::lround(watch / kTick)); i < k; ++i) {
      tick();
      auto v = readings();
      r.mean += v[0];
      r.mapKPa += v[2];
      r.lo = std::min(r.lo, v[0]);
      r.hi = std::max(r.hi, v[0]);
      ++n;
    }
    r.mean /= n;
    r.mapKPa /= n;
    return r;
  }

  // Full throttle with the dyno holding each speed from `from` to `to` in `step` RPM steps:
  // `settle` seconds at each, then the dyno torque averaged over `average` seconds.
  DynoResult dyno(double from, double to, double step = 250, double settle = 1.0, double average = 0.5) {
    DynoResult d;
    m.pz_set_throttle(h, 1);
    for (double target = from; target <= to + 0.5; target += step) {
      m.pz_set_dyno(h, 1, 1, target);
      run(settle);
      double sum = 0;
      int n = 0;
      for (int i = 0, k = std::max(1, int(std::lround(average / kTick))); i < k; ++i) {
        tick();
        sum += readings()[3];
        ++n;
      }
      DynoPoint p{target, sum / n};
      d.points.push_back(p);
      if (p.torqueNm > d.peakTorqueNm) d.peakTorqueNm = p.torqueNm, d.torqueRpm = p.rpm;
      double w = p.torqueNm * p.rpm * 2 * M_PI / 60;
      if (w > d.peakPowerW) d.peakPowerW = w, d.powerRpm = p.rpm;
    }
    m.pz_set_dyno(h, 0, 0, 0);
    m.pz_set_throttle(h, 0);
    return d;
  }
};

// The stated figures of an engine file's first line:
// "// about 450 hp at 5600 RPM, 500 lb-ft at 3600 RPM".
struct Stated {
  bool ok = false;
  double hp = 0, hpRpm = 0, lbft = 0, lbftRpm = 0;
};

inline Stated statedFigures(const std::string& text) {
  Stated s;
  std::string first = text.substr(0, text.find('\n'));
  s.ok = std::sscanf(first.c_str(), "// about %lf hp at %lf RPM, %lf lb-ft at %lf RPM", &s.hp, &s.hpRpm, &s.lbft,
                     &s.lbftRpm) == 4;
  return s;
}

// The first rev limit the file states ("rev_limit: 6500 * units.rpm"); 0 when none.
inline double revLimit(const std::string& text) {
  size_t at = text.find("rev_limit:");
  if (at == std::string::npos) return 0;
  double v = 0;
  return std::sscanf(text.c_str() + at, "rev_limit: %lf", &v) == 1 ? v : 0;
}

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The listening run: idle, a rev to the limiter and back down to idle. Returns the stereo
// audio of the whole run after the start, or an empty buffer when it does not start.
inline std::vector<int16_t> listen(Stand& s, double idleSeconds = 3, double revSeconds = 3, double backSeconds = 4) {
  if (!s.start()) return {};
  s.m.pz_set_throttle(s.h, 0);
  s.run(1.5);
  s.recording = true;
  s.audio.clear();
  s.run(idleSeconds);
  s.m.pz_set_throttle(s.h, 1);
  s.run(revSeconds);
  s.m.pz_set_throttle(s.h, 0);
  s.run(backSeconds);
  s.recording = false;
  return std::move(s.audio);
}

}  // namespace pistara::stand
