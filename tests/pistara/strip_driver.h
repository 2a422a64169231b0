// The car on the strip through the library's C exports, loaded from bin/pistara.so as the
// game loads it: a script made of an engine file and the drivetrain block the game writes,
// the dyno figure of its peak power, and a test driver that stages, launches, shifts and
// runs the quarter mile one 1/60 s tick at a time.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "drivetrain/drivetrain.h"
#include "engine_stand.h"
#include "pz_api.h"

namespace pistara::strip {

namespace fs = std::filesystem;
using R = dt::Reading;

// The library and its functions, opened once per process from the program folder.
using Module = stand::Module;
inline Module& library() {
  static Module m(fs::path(VANTORY_BIN_DIR) / "pistara.so");
  return m;
}
inline bool withDrivetrain(const Module& m) { return m.ok() && m.pz_dt_get_readings; }

using stand::readText;

// A scratch folder for one script, removed with it.
struct ScriptFile {
  fs::path dir, path;
  explicit ScriptFile(const std::string& text, const std::string& tag) {
    static int counter = 0;
    dir = fs::temp_directory_path() / ("pistara_strip_" + std::to_string(::getpid()) + "_" + tag + "_" +
                                       std::to_string(__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED)));
    fs::create_directories(dir);
    path = dir / "engine.mr";
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ScriptFile() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
};

using Readings = std::array<double, PZ_READINGS>;
using DtReadings = std::array<double, PZ_DT_READINGS>;

// One instance of the library, driven like the game drives it.
struct Car {
  Module& m = library();
  pz_handle h = 0;
  std::string error;
  double clock = 0;

  // The game's three search folders: the program folder, its pz folder, the engine's folder.
  Car(const fs::path& script, const fs::path& engineFolder) {
    if (!withDrivetrain(m)) {
      error = "pistara.so could not be loaded";
      return;
    }
    h = stand::create(m, script, VANTORY_BIN_DIR, engineFolder, error);
  }
  ~Car() {
    if (h) m.pz_destroy(h);
  }
  Car(const Car&) = delete;
  Car& operator=(const Car&) = delete;

  Readings engine() const {
    Readings r{};
    m.pz_get_readings(h, r.data(), PZ_READINGS);
    return r;
  }
  DtReadings dt() const {
    DtReadings r{};
    r[R::kGear] = -1;
    m.pz_dt_get_readings(h, r.data(), PZ_DT_READINGS);
    return r;
  }
  double rpm() const { return engine()[0]; }
  void tick(double seconds = 1.0 / 60) {
    m.pz_update(h, seconds);
    clock += seconds;
    int16_t audio[2 * 2048];
    while (m.pz_read_audio_stereo(h, audio, 2048) == 2048) {
    }
  }
  void run(double seconds, const std::function<void()>& each = {}) {
    for (int i = 0, n = int(std::lround(seconds * 60)); i < n; ++i) {
      if (each) each();
      tick();
    }
  }

  // Cranks until it runs; false when it does not start within five seconds.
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
    run(1.0);
    return running && rpm() > 300;
  }

  double torquePeakRpm = 0;  // from the last dyno sweep
  double powerPeakRpm = 0;

  // Peak power in horsepower from full-throttle holds every 250 rpm up to the redline; from
  // the top down for a car that sprays, so the bottle is full where the power peaks.
  double dynoPeakHp(double* atRpm = nullptr, bool fromTop = false) {
    m.pz_set_ignition(h, 1);
    m.pz_set_throttle(h, 1);
    double redline = std::max(engine()[1], 3000.0);
    double best = 0, bestRpm = 0, bestTorque = 0;
    const int points = int((redline + 1 - 2000) / 250) + 1;
    for (int i = 0; i < points; ++i) {
      const double r = fromTop ? 2000 + 250 * (points - 1 - i) : 2000 + 250 * i;
      m.pz_set_dyno(h, 1, 1, r);
      run(0.3);
      double sum = 0;
      int n = 0;
      run(0.25, [&] {
        Readings e = engine();
        sum += e[3] * e[0];
        ++n;
      });
      double hp = sum / n * 2 * M_PI / 60 / 745.7;
      if (hp > best) best = hp, bestRpm = r;
      if (hp / r > bestTorque) bestTorque = hp / r, torquePeakRpm = r;
    }
    m.pz_set_dyno(h, 0, 0, 0);
    m.pz_set_throttle(h, 0);
    run(1.0);
    powerPeakRpm = bestRpm;
    if (atRpm) *atRpm = bestRpm;
    return best;
  }
};

inline constexpr const char* kPassCsvHeader =
    "time_s,distance_ft,speed_mph,wheel_mph,rpm,gear,slip,accel_g,pedal,spin,front_lift_in,rear_load,bar_load,"
    "traction_used,clutch_slip_rpm";

struct PassResult {
  bool finished = false;
  double et = 0, trap = 0, t60 = 0, t330 = 0, t660 = 0, trap660 = 0, t1000 = 0;
  double maxSpinS = 0;
  double finishRpm = 0;        // the engine at the finish line, in the gear it crossed in
  int finishGear = -1;         // counted from 0
  bool allFinite = true;       // every engine and drivetrain reading on every tick
  bool crossingTicks = true;   // each mark's time appeared on the tick its distance was reached
  double spoolS = 0, launchPsi = 0;  // a turbo car's time on the transbrake building boost, and the boost it left on
  double launchTyreC = 0;      // the rear tread at the hit
  std::string note;            // what went wrong, for the failure message
};

struct PassOptions {
  double stageRpm = 0;      // revs held on the clutch, or on the foot brake by an automatic; 0: an
                            // automatic goes to full throttle on the transbrake, a clutch car holds
                            // about half its redline and launches there
  double launchRpm = 0;     // the car's two-step: full throttle on it while staged, and at the hit
  double slipTarget = 0.09;  // the driver's feel for the tyres: slip ratio kept under their peak
  double hitPedal = 0;       // off the transbrake, the pedal the foot comes back to at the hit and
                             // feeds in from as the tyres take it; 0: it stays in
  double maxSeconds = 40;
  double burnoutS = 0;      // race tyres: the longest the burnout before staging may take
  double shiftRpm = 0;      // where a manual is shifted; 0: just under the redline
  bool nitrous = false;     // the nitrous button, pressed at the hit and let go at the finish
  // A turbo car on the transbrake: the boost built before the hit, the timing retarded by
  // spoolRetardDeg meanwhile as a launch timing does, for at most spoolMaxS; 0: leaves after
  // two seconds at full throttle whatever the boost.
  double spoolPsi = 0, spoolRetardDeg = 30, spoolMaxS = 5;
  std::FILE* csv = nullptr; // one line a tick
};

// Boost in psi, from the extension readings; 0 without them.
inline double boostPsi(Car& c) {
  double ext[PZ_EXT_READINGS] = {};
  if (c.m.pz_ext_get_readings) c.m.pz_ext_get_readings(c.h, ext, PZ_EXT_READINGS);
  return ext[0] * 0.1450377438972831;
}

// A burnout on the line lock, as racers heat their tyres before they stage: the rears spun at
// about 60 mph until the tread is hot or the time is up, then the car rolled back to the line.
inline void burnout(Car& c, double seconds) {
  Module& m = c.m;
  const pz_handle h = c.h;
  const int box = m.pz_dt_gearbox_type(h);
  m.pz_dt_set_transbrake(h, 0);
  m.pz_dt_set_brake(h, 0);
  m.pz_dt_set_line_lock(h, 1);
  m.pz_set_throttle(h, 0);
  m.pz_set_clutch(h, 0);
  m.pz_dt_request_gear(h, 0);
  c.run(0.4);
  double pedal = 0, clutch = box == 1 ? 1.0 : 0.0;
  for (double t = 0; t < seconds && c.dt()[R::kTireTempC] < 70; t += 1.0 / 60) {
    clutch = std::min(1.0, clutch + 2.0 / 60);
    m.pz_set_clutch(h, clutch);
    pedal = std::clamp(pedal + (60 - c.dt()[R::kWheelMph]) * 0.0005, 0.0, 1.0);
    m.pz_set_throttle(h, pedal);
    c.tick();
  }
  m.pz_set_throttle(h, 0);
  m.pz_set_clutch(h, box == 1 ? 1.0 : 0.0);
  m.pz_dt_set_line_lock(h, 0);
  m.pz_dt_set_brake(h, 1);
  c.run(1.5);
}

// The pass the way the game's own racers make it: stage with the brake on; an automatic
// street car holds a little throttle on the foot brake, other automatics go to full throttle
// on the transbrake, clutch cars hold the revs (or the two-step) with the clutch in. At the
// hit a race box's pedal comes up at once (its launch clutch does the rest), as does a
// two-step manual's; a street manual's
// driver keeps the revs up with the throttle and slips the clutch out, feeding it in while the
// tyres hold and the revs stay near the launch speed, easing it when the tyres let go or the
// revs fall away, until the clutch has caught the engine. After that the pedal goes in as fast
// as the tyres take it and comes back when they spin or the nose stands up too far; a manual
// shifts with the clutch and off the throttle, a box that does not shift by itself is shifted
// at the redline.
inline PassResult runPass(Car& c, const PassOptions& o = {}) {
  Module& m = c.m;
  const pz_handle h = c.h;
  constexpr double kTick = 1.0 / 60;
  const int box = m.pz_dt_gearbox_type(h);  // 0 manual, 1 automatic, 2 clutchless
  const bool automatic = box == 1;
  const double redline = std::max(c.engine()[1], 3000.0);

  if (o.burnoutS > 0) burnout(c, o.burnoutS);
  // Into the staging lane, as the strip does it.
  m.pz_dt_set_transbrake(h, 0);
  m.pz_dt_set_line_lock(h, 0);
  m.pz_dt_set_brake(h, 1);
  m.pz_set_clutch(h, 0);
  m.pz_dt_reset_run(h, 0);
  m.pz_dt_request_gear(h, box == 0 ? -1 : 0);
  m.pz_set_throttle(h, 0);
  c.run(0.5);
  if (box == 0) {
    m.pz_dt_request_gear(h, 0);
    c.run(0.3);
  }
  if (automatic) m.pz_set_clutch(h, 1);
  const bool onTransbrake = automatic && (o.stageRpm <= 0 || o.launchRpm > 0);
  if (onTransbrake) m.pz_dt_set_transbrake(h, 1);
  const double stageRpm = o.stageRpm > 0 ? o.stageRpm : std::clamp(0.5 * redline, 2500.0, 4500.0);
  const double launchAt = o.launchRpm > 0 ? o.launchRpm : stageRpm;
  double pedal = 0, spoolS = 0;
  // The button stays off while staged: nitrous against a two-step's spark cut would light in
  // the manifold.
  if (o.nitrous && m.pz_ext_set_nitrous) m.pz_ext_set_nitrous(h, 0);
  if (o.launchRpm > 0 || onTransbrake) {
    pedal = 1;
    m.pz_set_throttle(h, 1);
    if (onTransbrake && o.spoolPsi > 0 && m.pz_ext_set_timing_offset) {
      // A late spark leaves the burn's heat to the exhaust, which spools the turbine against
      // the brake; the timing comes back at the hit.
      m.pz_ext_set_timing_offset(h, -o.spoolRetardDeg);
      for (; spoolS < o.spoolMaxS && boostPsi(c) < o.spoolPsi; spoolS += 1.0 / 60) c.tick();
      m.pz_ext_set_timing_offset(h, 0);
    } else {
      c.run(2.0);
    }
  } else {
    c.run(2.0, [&] {
      pedal = std::clamp(pedal + (stageRpm - c.rpm()) * 0.0001, 0.0, 1.0);
      // Creeping through the brakes: back off, as a driver on the foot brake does.
      if (c.dt()[R::kSpeedMph] > 0.05) pedal = std::min(pedal, 0.08);
      m.pz_set_throttle(h, pedal);
    });
    m.pz_dt_reset_run(h, 0);  // a creep past the beam is rolled back
  }

  // The hit.
  m.pz_dt_set_brake(h, 0);
  m.pz_dt_set_transbrake(h, 0);
  if (o.nitrous && m.pz_ext_set_nitrous) m.pz_ext_set_nitrous(h, 1);
  PassResult r;
  r.spoolS = spoolS;
  r.launchPsi = boostPsi(c);
  r.launchTyreC = c.dt()[R::kTireTempC];
  DtReadings prev = c.dt();
  const double marks[] = {60, 330, 660, 1000, 1320};
  const int markTime[] = {R::kT60, R::kT330, R::kT660, R::kT1000, R::kT1320};
  const double clutchRate = box == 0 ? 1 / 0.2 : 1 / 0.12;
  // A two-step manual is a race car: its clutch comes out at once, as on a race box.
  bool launching = box == 0 && o.launchRpm <= 0;
  double lastLiftIn = 0;
  double ceiling = 1;  // the pedal the tyres took the last time they let go
  if (onTransbrake && o.hitPedal > 0) pedal = ceiling = std::min(pedal, o.hitPedal);
  bool spun = false;
  double lastRpm = c.rpm();
  constexpr double kShiftTime = 0.16;
  double t = 0, clutch = 0, spin = 0, shiftT = 0, sinceShift = 1;
  int shiftState = 0, gearWanted = 0;
  while (t < o.maxSeconds) {
    DtReadings d = c.dt();
    const double rpm = c.rpm();
    const int gear = int(d[R::kGear]);
    const int gears = int(d[R::kGears]);
    const bool done = d[R::kFinished] != 0;
    // The pedal: in as fast as the tyres take it, back as the slip grows past what they hold.
    const double over = d[R::kSlip] - o.slipTarget;
    if (launching)
      pedal = std::clamp(pedal + (rpm > 1.1 * launchAt ? -2.0 : 6.0) * kTick, 0.3, 1.0);  // the clutch minds the tyres
    else {
      // Steadily in while the tyres hold, back quicker the further they slip past the mark:
      // the foot settles on what they take instead of stabbing between floor and stop.
      const double short_ = std::clamp(-over / o.slipTarget, -3.0, 1.0);
      // Where they let go last is remembered: the foot comes back to just under it, and
      // creeps past it only slowly.
      if (over > 0 && !spun) ceiling = std::max(0.25, 0.9 * pedal), spun = true;
      if (over <= 0) {
        if (spun) pedal = std::max(pedal, 0.8 * ceiling);  // hooked again: straight back near it
        spun = false;
        ceiling = std::min(1.0, ceiling + 0.3 * kTick);
      }
      pedal = std::clamp(pedal + (short_ > 0 ? 2.5 : 4.0) * short_ * kTick, 0.15, ceiling);
    }
    // Standing up too far: off the pedal until the nose comes back, as a racer pedals it.
    if (d[R::kFrontLiftIn] > 24 && d[R::kFrontLiftIn] > lastLiftIn) pedal = std::min(pedal, 0.3);
    lastLiftIn = d[R::kFrontLiftIn];
    // Never bog it down to a stall: some throttle while the revs are low.
    if (!automatic && rpm < 0.3 * redline) pedal = std::max(pedal, 0.3 + 0.4 * (1 - rpm / (0.3 * redline)));
    double throttle = done ? 0.0 : pedal;
    // The clutch, and a manual's shifts.
    if (launching) {
      // Slipping it out: fed in as the revs rise over the launch speed, eased as they fall
      // under it or the tyres slip past the mark, until the gearbox side has caught the crank.
      if (d[R::kClutchSlipRpm] < 150 && d[R::kSpeedMph] > 2) launching = false;
      // The foot answers how fast the revs move as well as where they are, so the crank and
      // the clutch settle on the launch speed instead of swinging about it.
      const double revRate = (rpm - lastRpm) / kTick / launchAt;
      double feed = std::clamp(8 * (rpm - 0.92 * launchAt) / launchAt + 1.8 * revRate, -4.0, 2.5);
      if (over > 0) feed = std::min(feed, -2 * over / o.slipTarget);
      clutch = std::clamp(clutch + feed * kTick, 0.0, 1.0);
    } else if (!automatic && shiftState == 0) {
      clutch = std::min(1.0, clutch + clutchRate * kTick);
    }
    sinceShift += kTick;
    // On the gearbox's own speed too: a launch clutch still slipping flares the crank alone.
    const double shiftAt = o.shiftRpm > 0 ? o.shiftRpm : 0.95 * redline;
    const bool shiftDue = !done && gear >= 0 && gear < gears - 1 && rpm >= shiftAt &&
                          d[R::kInputRpm] >= shiftAt - 0.1 * redline && sinceShift > 0.3;
    if (box == 0) {
      if (shiftState == 0 && shiftDue && clutch >= 1) {
        shiftState = 1;
        shiftT = 0;
        gearWanted = gear + 1;
        clutch = 0;
        m.pz_dt_request_gear(h, gearWanted);
      } else if (shiftState == 1) {
        shiftT += kTick;
        if (shiftT >= 0.6 * kShiftTime && ((gear == gearWanted && d[R::kShifting] == 0) || shiftT > 1.5)) shiftState = 2;
      } else if (shiftState == 2) {
        clutch = std::min(1.0, clutch + kTick / (0.4 * kShiftTime));
        if (clutch >= 1) shiftState = 0, sinceShift = 0;
      }
      if (shiftState == 1) throttle = 0;
      if (shiftState == 2) throttle *= clutch;
    } else if (d[R::kAutoShift] == 0 && shiftDue && d[R::kShifting] == 0) {
      m.pz_dt_shift_up(h);
      sinceShift = 0;
    }
    lastRpm = rpm;
    if (!automatic) m.pz_set_clutch(h, clutch);
    m.pz_set_throttle(h, throttle);

    c.tick();
    t += kTick;
    d = c.dt();
    Readings e = c.engine();
    for (double v : d) r.allFinite = r.allFinite && std::isfinite(v);
    for (double v : e) r.allFinite = r.allFinite && std::isfinite(v);
    spin = d[R::kWheelspin] != 0 ? spin + kTick : 0;
    r.maxSpinS = std::max(r.maxSpinS, spin);
    for (int k = 0; k < 5; ++k) {
      const bool crossedNow = prev[R::kDistanceFt] < marks[k] && d[R::kDistanceFt] >= marks[k];
      const bool timeNow = prev[markTime[k]] == 0 && d[markTime[k]] > 0;
      if (crossedNow != timeNow) {
        r.crossingTicks = false;
        r.note += "mark " + std::to_string(int(marks[k])) + " timed off its crossing tick; ";
      }
      // Interpolated within the tick: between the run timer before and after it.
      if (timeNow && (d[markTime[k]] < prev[R::kRunTimer] - 1e-9 || d[markTime[k]] > d[R::kRunTimer] + 1e-9)) {
        r.crossingTicks = false;
        r.note += "mark " + std::to_string(int(marks[k])) + " time outside its tick; ";
      }
    }
    if (o.csv)
      std::fprintf(o.csv, "%.3f,%.1f,%.2f,%.2f,%.0f,%.0f,%.3f,%.3f,%.2f,%d,%.2f,%.3f,%.3f,%.2f,%.0f\n", t,
                   d[R::kDistanceFt], d[R::kSpeedMph], d[R::kWheelMph], e[0], d[R::kGear], d[R::kSlip], d[R::kAccelG],
                   throttle, int(d[R::kWheelspin]), d[R::kFrontLiftIn], d[R::kRearLoad], d[R::kBarLoad],
                   d[R::kTractionUsed], d[R::kClutchSlipRpm]);
    prev = d;
    if (d[R::kFinished] != 0 && d[R::kT1320] > 0) {
      r.finishRpm = e[0];
      r.finishGear = int(d[R::kGear]);
      break;
    }
  }
  // Lift and brake past the finish.
  if (o.nitrous && m.pz_ext_set_nitrous) m.pz_ext_set_nitrous(h, 0);
  m.pz_set_throttle(h, 0);
  m.pz_dt_set_brake(h, 1);
  c.run(0.5);
  DtReadings d = c.dt();
  r.finished = d[R::kFinished] != 0;
  r.et = d[R::kT1320];
  r.trap = d[R::kTrap1320];
  r.t60 = d[R::kT60];
  r.t330 = d[R::kT330];
  r.t660 = d[R::kT660];
  r.trap660 = d[R::kTrap660];
  r.t1000 = d[R::kT1000];
  return r;
}

// The formulas racers use: trap speed and elapsed time from power and weight.
inline double formulaTrapMph(double hp, double lb) { return 234 * std::cbrt(hp / lb); }
inline double formulaEt(double hp, double lb) { return 5.825 * std::cbrt(lb / hp); }

}  // namespace pistara::strip
