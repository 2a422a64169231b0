// A guided-builder option on the stand: the car made from the stock car with the option applied,
// its generated script loaded, started and idled, then a full-throttle dyno pull and, when asked,
// the sound at a full-throttle hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine_files.h"
#include "vuveru/car_spec.h"
#include "vuveru/generate.h"
#include "vuveru/geometry.h"
#include "vuveru/guided.h"
#include "vuveru/units.h"

namespace engines_test {

struct Pull {
  std::string error;
  double idle = 0;                 // mean idle speed after settling
  double peakHp = 0, peakRpm = 0;  // peak power and where
  double peakLbft = 0, torqueRpm = 0;
  std::vector<DynoPoint> points;
  // At the power peak: manifold pressure, air flow, charge temperature, the blower's drag torque.
  double peakKPa = 0, peakAirKgS = 0, peakChargeC = 0, peakDragNm = 0;
  double mostKnock = 0;  // the highest knock level of the pull
  // The full-throttle hold, mono: RMS over full scale and the samples.
  double rmsDb = -200;
  std::vector<double> sound;
};

struct PullPlan {
  double from = 2000, to = 0, step = 500;  // to 0: the car's redline
  bool nitrous = false;                    // armed through the pull
  double holdRpm = 0;                      // above 0: hear a full-throttle hold there
  double holdSeconds = 1.5;
};

// Places in the library's extended readings.
constexpr int kExtKnock = 5, kExtChargeC = 7, kExtBlowerDrag = 8, kExtAirFlow = 18;

inline double rpmUnit() { return vuveru::unitTable().at("rpm"); }

// Power at each point of a pull, in horsepower.
inline double hpAt(const DynoPoint& p) { return p.torqueNm * p.rpm * 2 * 3.14159265358979 / 60 / 745.7; }

// The car's generated script loaded on a stand and started, then `use` runs on it. Gives what went
// wrong, or nothing.
inline std::string onStand(const fs::path& file, const vuveru::CarSpec& car, const std::function<void(Stand&)>& use) {
  auto text = vuveru::GenerateMR(car, readText(file));
  if (!text) return "generation: " + text.error().msg;
  ScratchScript script(*text);
  Stand s(library(), script.path, kProgram, file.parent_path());
  if (std::string failed = startFailure(s); !failed.empty()) return failed;
  use(s);
  return "";
}

// One engine under test with one case of a table.
struct OptionJob {
  size_t engine, c;
  Pull result;
};

// Every engine with every case, run side by side.
inline std::vector<OptionJob> eachEngineAndCase(size_t engines, size_t cases,
                                                const std::function<void(OptionJob&)>& run) {
  std::vector<OptionJob> jobs;
  for (size_t e = 0; e < engines; ++e)
    for (size_t c = 0; c < cases; ++c) jobs.push_back({e, c, {}});
  parallel(jobs.size(), [&](size_t i) { run(jobs[i]); });
  return jobs;
}

inline Pull pull(const fs::path& file, const vuveru::CarSpec& car, const PullPlan& plan) {
  Pull out;
  const vuveru::ScriptRef sc = vuveru::ParseScript(readText(file)).value_or(nullptr);
  if (!sc) {
    out.error = "parse";
    return out;
  }
  const vuveru::geometry g(*sc, car);
  const double to = plan.to > 0 ? plan.to : (g.redline > 0 ? g.redline / rpmUnit() : 6000);
  out.error = onStand(file, car, [&](Stand& s) {
    if (car.Runtime.Volume > 0) library().pz_set_volume(s.h, car.Runtime.Volume);
    IdleResult idle = s.idle(3, 2);
    out.idle = idle.mean;
    if (plan.nitrous && library().pz_ext_set_nitrous) library().pz_ext_set_nitrous(s.h, 1);
    library().pz_set_throttle(s.h, 1);
    double best = 0;
    for (double target = plan.from; target <= to + 0.5; target += plan.step) {
      library().pz_set_dyno(s.h, 1, 1, target);
      s.run(0.8);
      double torque = 0, kpa = 0, air = 0, charge = 0, drag = 0;
      const int k = int(std::lround(0.4 / kTick));
      for (int i = 0; i < k; ++i) {
        s.tick();
        auto r = s.readings();
        torque += r[3] / k;
        kpa += r[2] / k;
        double ext[PZ_EXT_READINGS] = {};
        if (library().pz_ext_get_readings) library().pz_ext_get_readings(s.h, ext, PZ_EXT_READINGS);
        out.mostKnock = std::max(out.mostKnock, ext[kExtKnock]);
        air += ext[kExtAirFlow] / k;
        charge += ext[kExtChargeC] / k;
        drag += ext[kExtBlowerDrag] / k;
      }
      DynoPoint p{target, torque};
      out.points.push_back(p);
      if (hpAt(p) > best) {
        best = hpAt(p), out.peakHp = best, out.peakRpm = target, out.peakKPa = kpa;
        out.peakAirKgS = air, out.peakChargeC = charge, out.peakDragNm = drag;
      }
      if (torque / 1.35582 > out.peakLbft) out.peakLbft = torque / 1.35582, out.torqueRpm = target;
    }
    if (plan.holdRpm > 0) {
      library().pz_set_dyno(s.h, 1, 1, plan.holdRpm);
      s.run(1.5);
      s.audio.clear();
      s.recording = true;
      s.run(plan.holdSeconds);
      s.recording = false;
      double sum = 0;
      for (size_t i = 0; i + 1 < s.audio.size(); i += 2) {
        const double v = 0.5 * (double(s.audio[i]) + double(s.audio[i + 1]));
        out.sound.push_back(v);
        sum += v * v;
      }
      if (!out.sound.empty()) out.rmsDb = 10 * std::log10(sum / double(out.sound.size()) / (32768.0 * 32768.0) + 1e-20);
    }
    library().pz_set_dyno(s.h, 0, 0, 0);
    library().pz_set_throttle(s.h, 0);
    if (plan.nitrous && library().pz_ext_set_nitrous) library().pz_ext_set_nitrous(s.h, 0);
  });
  return out;
}

// The stock car with option `name` of step `stepName` applied; false when there is no such option.
inline bool withOption(const vuveru::Script& sc, vuveru::CarSpec& car, const std::string& stepName,
                       const std::string& name) {
  for (const auto& st : vuveru::buildGuide(sc))
    if (st->Name == stepName)
      for (const auto& o : st->Options)
        if (o.Name == name) {
          o.apply(car);
          return true;
        }
  return false;
}

}  // namespace engines_test
