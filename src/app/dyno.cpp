// The dyno on the engine stand: every stretch of ticks in dyno mode is one measurement, whether
// the player switched the dyno on or an automatic pull did; its end is spoken, written to the
// dyno results file and kept as a sheet.
#include <fmt/format.h>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

using namespace std::chrono_literals;

// The simulator shows dyno mode a tick or two after the command; a pull that has not seen it by
// then never will, and must not hold the throttle open.
constexpr auto dynoShowsWithin = 3s;
// A pull climbs to the top in under half a minute; one still climbing after this is ended there.
constexpr auto pullCeiling = 60s;
// After the pull lets go the dyno flag falls within a tick or two.
constexpr auto dynoLetsGoWithin = 3s;

int64_t rounded(double v) { return int64_t(vuveru::roundTo(0, v)); }
int64_t roundedTo50(double v) { return rounded(v / 50) * 50; }

void dynoOff(App& a) {
  a.doCmd([](pista::Sim& s) { s.SetDyno(false, false, 0); });
}

}  // namespace

void dynoPeaks::add(const pista::Readings& r, const pista::ExtReadings& x) {
  if (r.Throttle < 0.8 || r.RPM < 1000) return;
  double torque = 0.7376 * r.DynoTorqueNm;
  double power = r.RPM * torque / 5252;
  if (power > hp) {
    hp = power;
    hpRPM = r.RPM;
  }
  if (torque > tq) {
    tq = torque;
    tqRPM = r.RPM;
  }
  auto [bin, fresh] = curve.try_emplace(rounded(r.RPM / 100) * 100, 0.0);
  if (torque > bin->second) bin->second = torque;
  boost = std::max(boost, x.BoostPsi);
}

std::string dynoPeaks::words() const {
  if (hp < 1) return "";
  std::string s = fmt::format("Dyno results: peak power {} horsepower at {} RPM. Peak torque {} pound feet at {} RPM.",
                              rounded(hp), roundedTo50(hpRPM), rounded(tq), roundedTo50(tqRPM));
  if (boost >= 1) s += fmt::format(" Peak boost {} psi.", rounded(boost));
  return s;
}

void saveDyno(const std::filesystem::path& folder, const std::string& car, const std::string& result) {
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
  saveLater({(folder / "dyno results.txt").string(), slipDate(now) + ", " + car + ": " + result + "\r\n", true});
}

void App::startPull() {
  if (dy.autoPull != pullIdle) return say("The dyno pull is already running.");
  if (drv.on) toggleStrip();
  // A held RPM would throw the pull's measurement away.
  if (holding) releaseHold();
  inMenu = false;
  saveGameFile();
  // A refused start has said why; the pull's own words would cut that off.
  if (!running && !start()) return;
  dy.autoPull = pullWaiting;
  dy.pullAsked = clock->now();
  say("Dyno pull for " + (spec ? spec->Name : std::string()) +
      ". The engine warms up for a moment, then goes to full throttle up to the redline. Listen; the sheet is read "
      "when it's done.");
}

std::pair<bool, double> App::pullTick(const pista::Readings& r) {
  auto now = clock->now();
  switch (dy.autoPull) {
    case pullWaiting:
      // Gone to the strip meanwhile: the dyno is on the engine stand only.
      if (drv.on) {
        dy.autoPull = pullIdle;
      } else if (running && cranking == time_point{} && r.RPM > 400 && now - dy.pullAsked > 3s) {
        dy.autoPull = pullPulling;
        dyno = true;
        dy.pullTop = 0;
        dy.pullRose = dy.pullBegan = now;
        doCmd([](pista::Sim& s) { s.SetDyno(true, false, 0); });
      } else if (!running && now - dy.pullAsked > 15s) {
        dy.autoPull = pullIdle;
      }
      return {false, 0};
    case pullPulling:
      if (!r.Dyno && now - dy.pullBegan > dynoShowsWithin) {
        dropPull("The dyno did not come on, so the pull was stopped.");
        return {false, 0};
      }
      if (r.Dyno && now - dy.pullBegan > pullCeiling) {
        dy.autoPull = pullFinished;
        dy.pullLetGo = now;
        dynoOff(*this);
        say(fmt::format("The engine was still climbing at {} RPM after {} seconds, so the pull ended there.",
                        roundedTo50(std::max(dy.pullTop, r.RPM)),
                        std::chrono::duration_cast<std::chrono::seconds>(pullCeiling).count()));
        return {true, 0};
      }
      if (r.RPM > dy.pullTop + 40) {
        dy.pullTop = r.RPM;
        dy.pullRose = now;
        return {true, 1};
      }
      if (r.Dyno && now - dy.pullRose > 2500ms) {
        dy.autoPull = pullFinished;
        dy.pullLetGo = now;
        dynoOff(*this);
        say(fmt::format("The engine stopped climbing at {} RPM, so the pull ended there.", roundedTo50(dy.pullTop)));
        return {true, 0};
      }
      return {true, 1};
    case pullFinished:
      // The dyno step ends the pull when the dyno flag falls.
      if (now - dy.pullLetGo > dynoLetsGoWithin) {
        dropPull("The dyno did not switch off, so the pull was stopped.");
        return {false, 0};
      }
      return {true, 0};
    default:
      return {false, 0};
  }
}

void App::dropPull(const std::string& why) {
  dy.autoPull = pullIdle;
  dyno = false;
  dynoOff(*this);
  event("dyno pull stopped: " + why);
  say(why);
}

void App::pullDone(const dynoPeaks& p) {
  dy.autoPull = pullIdle;
  dyno = false;
  if (p.curve.size() < 4) return;
  dynoPeaks sheet = p;
  sheet.car = spec ? spec->Name : "";
  sheet.when = std::chrono::system_clock::now();
  dy.sheets.push_back(std::move(sheet));
  if (dy.sheets.size() > maxSheets) dy.sheets.erase(dy.sheets.begin(), dy.sheets.end() - int64_t(maxSheets));
}

void App::dynoStep(const pista::Readings& r, const pista::ExtReadings& x) {
  if (holding || ticks < holdQuiet) {
    dy.peaks = dynoPeaks{};
  } else if (r.Dyno) {
    if (!dy.prevDyno) dy.peaks = dynoPeaks{};
    dy.peaks.add(r, x);
  } else if (dy.prevDyno) {
    dyno = false;
    pullDone(dy.peaks);
    std::string words = dy.peaks.words();
    if (!words.empty()) {
      if (spec && spec->Drivetrain && dy.peaks.tq > 0) {
        spec->Drivetrain->MeasuredTorque = vuveru::roundTo(0, dy.peaks.tq);
        dtChanged = true;
        words += " The converter and clutch are now sized to this torque. Control S keeps it.";
      }
      say(words);
      saveDyno(dir / "logs", spec ? spec->Name : "", words);
      event(words);
    }
    dy.peaks = dynoPeaks{};
  }
  dy.prevDyno = r.Dyno;
}

// The dyno loads the engine like a car in gear, which would otherwise bring in the launch limiter.
void App::dynoTwoStep() {
  bool off = dyno && !drv.on;
  if (off == dy.twoStepOff) return;
  dy.twoStepOff = off;
  double rpm = 0;
  if (!off) {
    rpm = spec && spec->Drivetrain ? spec->Drivetrain->LaunchRPM() : 0;
    if (ecu.tune && ecu.sent.twoStep > 0) rpm = ecu.sent.twoStep;
  }
  doCmd([rpm](pista::Sim& s) { s.SetLaunchRPM(rpm); });
}

void App::dynoCarLoaded() {
  dy.peaks = dynoPeaks{};
  dy.prevDyno = false;
  dy.twoStepOff = false;
  // The new instance starts off the dyno, so a pull of the old one cannot go on.
  if (dy.autoPull != pullIdle) event("dyno pull ended by the car load");
  dy.autoPull = pullIdle;
  dyno = false;
}

}  // namespace app
