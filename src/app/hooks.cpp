// The core's calls into the strip, the dyno, tuning, career and controllers. What the core itself
// needs of them is here; the rest stays with the subsystems that own them.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {


void App::replayTick() {}
void App::careerCarLoaded() {}
void App::careerDamage(double) {}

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
  // The cue synthesiser has its own lock; only the message needs the application's.
  auto* c = cue.get();
  timers.after(std::chrono::milliseconds(60), [c] {
    if (c) c->noise(true, 0.9, 0.35);
  });
  timers.after(std::chrono::milliseconds(120), [c] {
    if (c) c->noise(false, 0.35, 0.6);
  });
  timers.after(std::chrono::milliseconds(900), [this] {
    std::lock_guard l(mu);
    speak(std::string("The engine blew up: the damage passed the limit. It won't run until it is rebuilt: ") +
          (cr.on ? "Career menu, Vuveru, Repairs." : "Shift K."));
  });
  event("engine blew up");
}

// The strip's later parts: the chassis, the other lane and its race, the burnout guide, in-car
// adjustments and replays. Until they come, each does nothing, or what it
// does with none of its subject there.

double App::wheelbaseFt() {
  double in = spec && spec->Drivetrain ? spec->Drivetrain->Value("car/wheelbase").value_or(0) : 0;
  return in > 30 ? in / 12 : 8.75;
}

// The guide that leads a burnout is still to come: until it does, every pass starts at the line as
// with the setting off, and "game.txt" keeps what the player chose.
bool App::burnoutGuide() const { return false; }

// The rear tyres start 64 ft behind the start line, 13 ft in front of the water's middle.
double App::burnoutStart() {
  burn = burnoutState{};
  burn.phase = 1;
  burn.grip = -1;
  burn.clutch = 1;
  double wb = wheelbaseFt();
  burn.expect = wb - 64;
  return 64 - wb - 0.958;
}

bool App::prepTick(double, double, const pista::DrivetrainReadings&) { return false; }
std::pair<double, double> App::prepControl(double, double, double, double pedal, double brake,
                                           const pista::DrivetrainReadings&) {
  return {pedal, brake};
}


std::vector<adjItem> App::adjustItems() { return {}; }
void App::saveReplay() {}


// Outside a career a pass costs nothing, and without an online registration nothing is sent.
std::string App::careerPass(double) { return ""; }
std::string App::careerRaceResult(const ::racing::Result&) { return ""; }
void App::leaveCareerNow() { cr.on = false; }

bool App::replayKey(const platform::KeyPress&) { return false; }
bool App::tuningKey(const platform::KeyPress&) { return false; }
bool App::wizardKey(const platform::KeyPress&) { return false; }

}  // namespace app

namespace app {

void App::notYet(const std::string& what, bool plural) {
  say(what + (plural ? " are" : " is") + " not in this version of Vantory yet.");
}
void App::startWizard() { notYet("Game controller setup"); }
void App::openTuning() { notYet("Tuning"); }
std::string App::repairWords() { return ""; }

}  // namespace app
