// The core's calls into the strip, the dyno, tuning, career and controllers. What the core itself
// needs of them is here; the rest stays with the subsystems that own them.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {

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
  int64_t bin = int64_t(vuveru::roundTo(0, r.RPM / 100)) * 100;
  auto [it, fresh] = curve.try_emplace(bin, 0.0);
  if (torque > it->second) it->second = torque;
  boost = std::max(boost, x.BoostPsi);
}

std::string dynoPeaks::words() const {
  if (hp < 1) return "";
  auto to50 = [](double v) { return int64_t(vuveru::roundTo(0, v / 50)) * 50; };
  std::string s = fmt::format("Dyno results: peak power {} horsepower at {} RPM. Peak torque {} pound feet at {} RPM.",
                              int64_t(vuveru::roundTo(0, hp)), to50(hpRPM), int64_t(vuveru::roundTo(0, tq)), to50(tqRPM));
  if (boost >= 1) s += fmt::format(" Peak boost {} psi.", int64_t(vuveru::roundTo(0, boost)));
  return s;
}

void saveDyno(const std::filesystem::path& folder, const std::string& car, const std::string& result) {
  std::time_t t = std::time(nullptr);
  std::tm tm = fmt::localtime(t);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::string line = fmt::format("{} {}, {} {}:{:02} {}, {}: {}\r\n", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900,
                                 hour, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM", car, result);
  saveLater({(folder / "dyno results.txt").string(), line, true});
}

// The automatic pull belongs to the dyno menus; until one is asked for, nothing takes over.
std::pair<bool, double> App::pullTick(const pista::Readings&) { return {false, 0}; }

void App::pullDone(const dynoPeaks& p) {
  autoPull = 0;
  dyno = false;
  if (p.curve.size() < 4) return;
  dynoPeaks sheet = p;
  sheet.car = spec ? spec->Name : "";
  sheet.when = std::chrono::system_clock::now();
  sheets.push_back(std::move(sheet));
  if (sheets.size() > 10) sheets.erase(sheets.begin(), sheets.end() - 10);
}

// Without game controllers the keyboard is the only control.
controls App::readControls() { return ctl.last; }

void App::replayTick() {}
void App::driveTick(double, const pista::Readings&, const pista::DrivetrainReadings&, const controls&) {}
void App::ecuTick(double) {}
void App::dynoTwoStep() {}
void App::chassisTick(double) {}
void App::logTick() {}
void App::endRun() { run.open = false; }
void App::loadTune() {}
void App::setupChassis() {}
void App::setupCar() {}
void App::resetToLine(bool) {}
void App::careerCarLoaded() {}
void App::careerDamage(double) {}
void App::loadRacing() {}
void App::startControls() {}
void App::startUpdateCheck() {}

void App::blowUp() {
  if (spec) blown[spec->Name] = true;
  running = false;
  cranking = time_point{};
  gas = 0;
  doCmd([](pista::Sim& s) {
    s.SetIgnition(false);
    s.SetStarter(false);
    s.SetNitrous(false);
  });
  if (cue) cue->noise(false, 0.5, 1.2);
  auto* c = cue.get();
  std::thread([this, c] {
    clock->sleepUntil(clock->now() + std::chrono::milliseconds(60));
    if (c) c->noise(true, 0.9, 0.35);
    clock->sleepUntil(clock->now() + std::chrono::milliseconds(60));
    if (c) c->noise(false, 0.35, 0.6);
    clock->sleepUntil(clock->now() + std::chrono::milliseconds(780));
    std::lock_guard l(mu);
    speak(std::string("The engine blew up: the damage passed the limit. It won't run until it is rebuilt: ") +
          (cr.on ? "Career menu, Vuveru, Repairs." : "Shift K."));
  }).detach();
  event("engine blew up");
}

bool App::replayKey(const platform::KeyPress&) { return false; }
bool App::tuningKey(const platform::KeyPress&) { return false; }
bool App::tutorialKey(const platform::KeyPress&) { return false; }
bool App::wizardKey(const platform::KeyPress&) { return false; }
bool App::clutchSettingsKey(const platform::KeyPress&) { return false; }
bool App::editorKey(const platform::KeyPress&) { return false; }
bool App::driveKey(const platform::KeyPress&) { return false; }

}  // namespace app

namespace app {

void App::notYet(const std::string& what) { say(what + " is not in this version of Vantory yet."); }
void App::toggleStrip() { notYet("The drag strip"); }
void App::openClutchSettings() { notYet("The clutch settings"); }
void App::startWizard() { notYet("Game controller setup"); }
void App::openEditor() { notYet("The car editor"); }
void App::startPull() { notYet("The automatic dyno pull"); }
void App::openTuning() { notYet("Tuning"); }
void App::betweenRounds() { notYet("Service between rounds"); }
std::string App::gaugeWords() { return "The gauges are not in this version of Vantory yet."; }
std::string App::carSummary() { return spec ? spec->Name + "." : ""; }
std::string App::repairWords() { return ""; }
void App::saveCar() { notYet("Saving a car"); }

}  // namespace app
