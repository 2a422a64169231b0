// The burnout before each pass: the car starts in front of the water box, and a spoken guide
// leads the player back into the water, through the burnout on the line lock, back behind the
// beams and into stage, working the clutch and brake so the car creeps at walking pace. While the
// tyres are wet it keeps the simulator's track grip down. All of it runs with the application lock
// held, on the tick; the simulator is reached through queued commands.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

// Where the water box holds the rear tyres, feet along the strip.
constexpr double waterBack = -82, waterFront = -72, waterMiddle = -77;
// Wet tyres keep this share of the grip.
constexpr double wetGripLoss = 0.88;
// The car staged stands this far behind the start line.
constexpr double stagedFt = 0.958;

constexpr const char* noBurnout = "No burnout this time. Find your spot behind the beams.";

}  // namespace

double App::wheelbaseFt() {
  double in = spec && spec->Drivetrain ? spec->Drivetrain->Value("car/wheelbase").value_or(0) : 0;
  return in > 30 ? in / 12 : 8.75;
}

bool App::burnoutGuide() const { return strip.burnout; }

// The rear tyres start 64 ft behind the start line, 13 ft in front of the water's middle.
double App::burnoutStart() {
  burn = burnoutState{};
  burn.phase = 1;
  burn.grip = -1;
  burn.clutch = 1;
  double wb = wheelbaseFt();
  burn.expect = wb - 64;
  return 64 - wb - stagedFt;
}

void App::guideBeep(bool high, double feet) {
  const double x = std::fabs(feet);
  const auto now = clock->now();
  if (x < 0.5 || x > 80 || now < burn.nextBeep) return;
  // The beeps come faster as the car nears its mark.
  const double gap = std::min(1.0, std::max(0.09, x / 25));
  burn.nextBeep = now + std::chrono::duration_cast<Clock::time_point::duration>(std::chrono::duration<double>(gap));
  if (cue) cue->beep(high ? 990 : 520, 0.035, 0.08 * treeVolumeGain());
}

std::string App::guideTreeHint() {
  switch (drv.box) {
    case 1:
      return "The tree starts on its own in a second or two: hold X for the transbrake and bring up the revs now. Let "
             "go of X on green.";
    case 2:
      return "The tree starts on its own in a second or two: hold Space now, the two-step holds the revs. Press L on "
             "green to let the clutch out.";
    default:
      return "The tree starts on its own in a second or two: bring up the revs now, and press L on green.";
  }
}

bool App::guideOnce(const std::string& key, const std::string& text) {
  if (!burn.said.insert(key).second) return false;
  say(text);
  return true;
}

void App::guideRearm(double frontFt) {
  const double s = std::max(0.0, -frontFt - stagedFt);
  const int box = drv.box;
  doCmd([s, box](pista::Sim& sim) {
    sim.SetLineLock(false);
    sim.ResetRun(s);
    if (box != 0) sim.RequestGear(0);
  });
  drv.ll = false;
  drv.gearWait = false;
  // First goes in by itself, unspoken, so it does not cut off the words below.
  drv.lineGear = true;
  if (autoClutchHelps()) drv.ac->Request(1);
  drv.holdBrake = drv.resetting = true;
  drv.launched = drv.brakeOn = drv.started = drv.finished = drv.spinSaid = drv.stagedSay = false;
  drv.spin = 0;
  drv.armed.fill(true);
  resetTree();
  event(fmt::format("burnout done, re-armed {:.1f} ft behind the stage beam", s));
  burn.phase = 5;
  burn.clutch = 1;
  const int64_t n = int64_t(vuveru::roundTo(0, s));
  std::string text =
      strip.selfStage
          ? fmt::format("Good, {} feet behind the beams, in first. Hold Space to creep up; let go to stop. The ticks "
                        "speed up as you get close. A low beep is pre-staged, a higher beep staged. Then let go. ",
                        n) +
                guideTreeHint()
          : fmt::format("Good, {} feet behind the beams, in first. Press Space once and I'll roll you in and stop you "
                        "staged.",
                        n);
  // The burnout's verdict comes a tick before this and would be cut off: both go in one sentence.
  if (!burn.held.empty()) text = burn.held + " " + text;
  burn.held.clear();
  say(text);
}

bool App::prepTick(double dt, double gas, const pista::DrivetrainReadings& d) {
  const double rear = d.DistanceFt - wheelbaseFt();

  // 1. Nothing counts until the run reset has put the car at its start spot.
  if (!burn.placed && burn.phase == 1 && std::fabs(d.DistanceFt - burn.expect) > 1.5) return true;
  burn.placed = true;

  // 2. The water box, heard.
  const auto now = clock->now();
  burn.rearAt = rear;
  const bool in = rear >= waterBack && rear <= waterFront;
  if (in && !burn.wasIn) {
    if (cue) cue->noise(true, 0.45, 0.45);
    say("Water.");
  } else if (!in && burn.wasIn && cue) {
    cue->noise(false, 0.2, 0.2);
  }
  burn.wasIn = in;
  if (in && d.WheelMph > 3 && now >= burn.nextSpray) {
    burn.nextSpray = now + std::chrono::milliseconds(180);
    if (cue) cue->noise(true, 0.2, std::min(0.45, d.WheelMph / 150 + 0.1));
  }

  // 3. The tyres dry by a factor e for every 15 ft their tread travels.
  if (in) {
    burn.wet = 1;
  } else {
    burn.wet *= std::exp(-1.4667 * d.WheelMph * dt / 15);
    if (burn.wet < 0.02) burn.wet = 0;
  }

  // 4. Wet tyres slip on the prepared track. Only the rears are wet: the fronts stand a wheelbase
  // ahead on the dry and hold the car on the line lock, so a library that can wet the rears alone
  // is told so; one that cannot gets the whole track's grip lowered.
  const double dry = venueGrip(), rearShare = 1 - wetGripLoss * burn.wet, grip = dry * rearShare;
  if (std::fabs(grip - burn.grip) > 0.02 || (burn.wet == 0 && grip != burn.grip)) {
    burn.grip = grip;
    doCmd([=](pista::Sim& s) {
      if (s.SetRearGrip(rearShare))
        s.SetTrackGrip(dry);
      else
        s.SetTrackGrip(grip);
    });
  }

  // 5.
  if (burn.phase == 0) return false;

  // 6. Standing, and burning out.
  burn.stillFor = d.SpeedMph < 0.3 ? burn.stillFor + dt : 0;
  const bool still = burn.stillFor > 0.4;
  const bool burning = d.LineLock && gas >= 0.5 && (d.Wheelspin || d.Slip > 0.5 || d.WheelMph > 8);
  if (burning && (burn.phase == 1 || burn.phase == 2)) burn.phase = 3;
  if (burn.phase == 3 && (burning || d.WheelMph > d.SpeedMph + 10)) burn.spin += dt;

  // 7. The guide, by phase.
  const bool backing = d.Gear == -2 || d.Backing;
  switch (burn.phase) {
    case 1:
      if (backing) guideBeep(false, rear + 77);
      if (in && std::fabs(rear - waterMiddle) <= 3.5 && still) {
        burn.phase = 2;
        guideOnce("in the water",
                  "You're in the water. Right Arrow twice for first, through neutral. Hold V, then full gas. Let go of "
                  "V to roll out.");
      } else if (rear < -84) {
        guideOnce("too far back", "Too far back, you're behind the water. Pull forward a little.");
      } else if (rear > -49) {
        burn.phase = 4;
        guideOnce(noBurnout, noBurnout);
      }
      return true;
    case 2:
      if (rear > -57 && !d.LineLock) {
        burn.phase = 4;
        guideOnce(noBurnout, noBurnout);
      }
      return true;
    case 3:
      if (still && !d.LineLock && gas < 0.1 && burn.spin > 0.3) {
        burn.phase = 4;
        const double tyreF = d.TireTempC * 9 / 5 + 32;
        const bool shortOne = burn.spin < 1.5;
        if (burn.said.insert(shortOne ? "short burnout" : "good burnout").second) {
          std::string text = fmt::format("{} burnout, tires at {:.0f} degrees.", shortOne ? "Short" : "Good", tyreF);
          // Standing behind the beams, the car is re-armed on the next tick, which says it too.
          if (d.DistanceFt <= -3)
            burn.held = text;
          else
            say(text);
        }
      }
      return true;
    case 4:
      if (d.DistanceFt > -3) {
        guideOnce("back up", "Back up behind the beams. Left Arrow for reverse, then easy on the gas.");
        if (backing) guideBeep(false, d.DistanceFt + 5);
        if (d.DistanceFt <= -2.5 && d.Backing) guideOnce("stop there", "Stop there.");
        return true;
      }
      if (still) guideRearm(d.DistanceFt);
      return true;
    case 5:
      if (d.Staged) {
        burn.phase = 0;
        burn.autoRoll = false;
        burn.gasLock = true;
        drv.holdBrake = true;
        if (!strip.selfStage) say("Staged. Let go of Space. " + guideTreeHint());
        return false;
      }
      guideBeep(true, d.DistanceFt + 1.538);
      if (d.DistanceFt >= -6 && d.DistanceFt <= -2.5 && d.SpeedMph > 0.3) guideOnce("easy now", "Easy now.");
      return false;
    default:
      return false;
  }
}

std::pair<double, double> App::prepControl(double dt, double rpm, double gas, double pedal, double brake,
                                           const pista::DrivetrainReadings& d) {
  // 1.
  burn.creep = false;
  if (burn.phase == 0 || !burn.placed) return {pedal, brake};
  const bool automatic = drv.box == 1;

  // 2. A car whose engine is not running stands on its brakes with the clutch in.
  if (!running || cranking != time_point{}) {
    burn.autoRoll = false;
    burn.clutch = 1;
    return {automatic ? pedal : 1.0, std::max(brake, 1.0)};
  }

  // 3. The burnout itself: the clutch comes out over a third of a second.
  if (d.LineLock || (burn.phase == 3 && gas >= 0.5)) {
    if (automatic) return {pedal, brake};
    burn.clutch = gas >= 0.5 ? std::max(0.0, burn.clutch - 3 * dt) : 1;
    return {burn.clutch, brake};
  }

  // 4. Otherwise the guide creeps the car at walking pace.
  const bool reverse = d.Gear == -2;
  double f = 4;
  if (reverse)
    f = 3;
  else if (burn.phase == 5)
    f = d.DistanceFt > -2.5 ? 0.8 : d.DistanceFt < -12 ? 5 : 2;

  // 4.1 The roll into stage, started by one press of the gas.
  if (burn.phase == 5 && !strip.selfStage) {
    const bool press = gas > 0.05 && !burn.gasWas;
    burn.gasWas = gas > 0.05;
    if (press) {
      if (!burn.autoRoll) say("Rolling in.");
      burn.autoRoll = true;
    }
    if (burn.autoRoll && brake > 0.5) {
      burn.autoRoll = false;
      say("Stopped. Space rolls it in.");
    }
    if (burn.autoRoll) gas = 1;
  } else {
    burn.gasWas = gas > 0.05;
  }

  // 4.2 Where the car stops by itself.
  if (gas <= 0.05 || brake > 0.5) f = 0;
  if (reverse && (burn.phase == 1 || burn.phase == 2) && burn.rearAt <= -76.5) f = 0;
  if (reverse && burn.phase == 4 && d.DistanceFt <= -5) f = 0;

  // 4.3 The brake holds it to the creep speed.
  burn.creep = !reverse && f > 0;
  const double over = d.SpeedMph - f;
  if (f > 0 && over > 0.5) brake = std::max(brake, std::min(1.0, over / 3));
  if (burn.phase == 5 && d.DistanceFt > -4 && d.SpeedMph > f + 1) {
    brake = std::max(brake, std::min(1.0, (d.SpeedMph - f) * 0.5));
    if (!automatic) burn.clutch = 1;
  }
  if (f == 0 && d.SpeedMph > 0.2) brake = std::max(brake, std::min(1.0, d.SpeedMph / 3));

  // 4.4
  if (automatic) {
    if (over > 0) brake = std::max(brake, std::min(1.0, over * 0.5));
    if (f == 0) brake = 1;
    return {pedal, brake};
  }

  // 4.5 A clutch slipped just enough for the creep speed, once the gear is in: let in against a
  // gear still meshing, the box grinds and the car stays put. Like a driver, the guide lets it up
  // only while the revs hold and presses it back as they sag; this clutch grabs from the first of
  // its travel, so taken straight to a fixed point it stalls the engine.
  if (d.Shifting || d.GearGrind) f = 0;
  if (f > 0) {
    const double was = burn.clutch;
    double step = 0.8 * over * dt;
    if (over < -1) step -= 0.6 * dt;
    // Let up slowly: the grip comes in over the first tenth of the pedal's way up.
    burn.clutch = std::min(1.0, std::max(0.25, burn.clutch + std::max(step, -0.6 * dt)));
    if (rpm < std::min(1000.0, std::max(600.0, idleRPM)))
      burn.clutch = std::min(1.0, std::max(was, burn.clutch) + 2.5 * dt);
  } else {
    burn.clutch = 1;
  }
  return {burn.clutch, brake};
}

}  // namespace app
