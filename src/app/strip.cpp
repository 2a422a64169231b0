// Going to the drag strip and back, the car's set-up for driving, and the start line between
// passes. Every change to the simulator is one queued command, so an operation's changes reach
// it together before the next step.
#include <fmt/format.h>

#include "app/app.h"
#include "vuveru/car_profile.h"
#include "vuveru/catalog.h"
#include "vuveru/script.h"

namespace app {

::controls::Settings App::clutchSettings() {
  ::controls::Settings s = ctl.m.Settings;
  if (spec && spec->Drivetrain && spec->Drivetrain->ClutchRelease > 0) s.ClutchRelease = spec->Drivetrain->ClutchRelease;
  return s;
}

void App::toggleStrip() {
  if (holding) releaseHold();
  if (drv.on) {
    leaveStrip();
    say("Back on the engine stand, in neutral.");
    return;
  }
  if (dyno) {
    dyno = false;
    doCmd([](pista::Sim& s) { s.SetDyno(false, false, 0); });
  }
  if (!pista::HasDrivetrainAPI()) {
    say(fmt::format("This copy of {} has no drivetrain yet, so the car can't go to the strip.", pista::libraryFile));
    return;
  }
  if (!spec) return;
  bool givenDrivetrain = false;
  std::string given;  // what the car was given, said with the load's outcome
  if (!spec->Drivetrain) {
    vuveru::DrivetrainSpec d = vuveru::DefaultDrivetrain();
    std::string description;
    if (script) {
      d = vuveru::DefaultDrivetrainFor(*script);
      description = vuveru::CarProfile(*script).Comment;
    }
    // A new record, so a copy kept for undo still holds the car as it was.
    auto car = std::make_shared<vuveru::CarSpec>(spec->Clone());
    car->Drivetrain = std::move(d);
    spec = car;
    if (!description.empty())
      given = "This car goes to the strip as it was built: " + description + ". Change it in the editor, E.";
    else
      given = "This car had no transmission, so it gets a 3-speed automatic, a 3,000 stall converter and drag radials. "
              "Change them in the editor, E.";
    dirty = true;
    givenDrivetrain = true;
  } else if (simHasDT) {
    drv.on = true;
    setupCar();
    resetToLine(true);
    if (!running) start();
    return;
  }
  drv.on = true;
  apply(given);
  // The reload read the car as if from its file; it still differs from it.
  if (givenDrivetrain) dirty = true;
  afterStripLoad();
}

void App::afterStripLoad() {
  if (!simHasDT) {
    drv.on = false;
    say("The car could not be put on the strip: its script has no drivetrain. Check last error.txt.");
    return;
  }
  if (!running) start();
}

void App::setupCar() {
  if (!spec || !spec->Drivetrain) return;
  const vuveru::DrivetrainSpec& dt = *spec->Drivetrain;
  drv.box = simBox;
  drv.kb = ::controls::NewClutchKeyboard(clutchSettings());

  ::controls::AutoClutch ac;
  ac.Bite = ctl.m.Settings.BitePoint;
  ac.IdleRPM = std::max(600.0, idleRPM);
  ac.LaunchRPM = dt.Value("drivetrain/launch_rpm").value_or(0);
  ac.LaunchTime = 0.9;
  ac.CreepTime = 1.6;
  ac.StageGas = 0.35;
  ac.ShiftInTime = 0.06;
  ac.ShiftOutTime = 0.2;
  ac.value = 1;
  ac.gearKnown = -99;
  ac.state = ::controls::acNeutral;
  drv.ac = ac;

  // One shift point per upshift: every gear but the top one.
  std::vector<double> points;
  int64_t gears = int64_t(dt.Ratios().size());
  for (int64_t i = 0; i + 1 < gears; i++) points.push_back(size_t(i) < dt.ShiftRPM.size() ? dt.ShiftRPM[size_t(i)] : 0);
  int box = drv.box;
  bool autoShift = dt.AutoShiftOn();
  // A manual's automatic shifting is the driving step's, through the automatic clutch. The
  // converter is rated by the simulator at the engine's own torque at its stall speed.
  doCmd([box, autoShift, points](pista::Sim& s) {
    if (box != 0) s.SetAutoShift(autoShift);
    for (size_t i = 0; i < points.size(); i++) s.SetShiftRPM(int(i), points[i]);
  });
}

std::string App::launchHint() {
  switch (drv.box) {
    case 1:
      return "Hold X for the transbrake or B for the brake, bring up the revs, then let go.";
    case 2:
      return "No transbrake on this box: hold the gas, the two-step holds the revs, then press L on green to let the "
             "clutch out.";
    default:
      if (spec && spec->Drivetrain && spec->Drivetrain->AutoClutchOn())
        return "Hold the gas, then press L to launch, or use light gas to pull away.";
      return "Hold Z for the clutch, Right Arrow for first gear, bring up the revs and let Z go.";
  }
}

void App::resetToLine(bool announce) {
  pitCoolDown();
  endRun();
  ch.flipSaid = false;

  drv.holdBrake = true;
  drv.launchReq = drv.launched = drv.brakeOn = drv.spinSaid = drv.started = drv.finished = false;
  drv.stagedSay = drv.tbHint = drv.autoHint = false;
  drv.spin = 0;
  drv.lastGear = -1;
  drv.resetting = true;
  drv.lineGear = true;
  drv.armed.fill(true);

  // The last pass's replay is saved while its other lane is still the one that raced it.
  saveReplay();
  syncOpponent();
  resetTree();
  oppReset();

  burnoutState fresh;
  fresh.wet = burn.wet;
  fresh.grip = burn.grip;
  burn = std::move(fresh);

  double startFeet = burnoutGuide() ? burnoutStart() : strip.selfStage ? 1.5 : 0;
  // Straight from a dyno pull or a run, the engine still turns thousands of RPM.
  drv.gearWait = drv.box == 1 && running && last.RPM > lineGearRPM;
  int firstRequest = drv.box == 0 || drv.gearWait ? -1 : 0;
  doCmd([startFeet, firstRequest](pista::Sim& s) {
    s.SetTransbrake(false);
    s.SetLineLock(false);
    s.SetBrake(1.0);
    s.SetClutch(0);  // the simulator's clutch is 1 when fully engaged
    s.ResetRun(startFeet);
    s.RequestGear(firstRequest);
  });
  drv.tb = drv.ll = false;

  // The automatic clutch presses the pedal and puts first in by itself.
  if (autoClutchHelps()) drv.ac->Request(1);
  event("on the start line");

  if (!announce) return;
  std::string hint = launchHint();
  std::string text;
  if (!burnoutGuide())
    text = "On the start line. " + raceIntro() + stagingWords() + hint + " " + shiftWords();
  else
    text = raceIntro() +
           "Burnout. You're in the staging lane, just in front of the water box. Left Arrow twice for reverse, through "
           "neutral, then hold Space: the car backs in slowly and stops by itself with the rear tires in the water. "
           "Let go of Space to stop sooner. In the staging lane, B held with the gas revs the engine in place. " +
           hint + " " + shiftWords();
  text += " H for strip help.";
  if (holdLineWords)
    heldLineWords = text;
  else
    say(text);
}

void App::leaveStrip() {
  endRun();
  saveReplay();
  drv.on = false;
  drv.gearWait = false;
  pass.fetch_add(1);  // nothing set up for the pass left behind acts on the car now
  drv.idleFloor = 0;
  syncOpponent();
  doCmd([](pista::Sim& s) {
    s.SetTransbrake(false);
    s.SetLineLock(false);
    s.SetBrake(1.0);
    s.RequestGear(-1);
    s.SetClutch(1);
  });
  if (cue) {
    cue->setSqueal(0);
    cue->setRoad(0, 0, 0);
  }
  event("left the strip");
}

}  // namespace app
