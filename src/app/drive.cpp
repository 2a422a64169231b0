// Driving on the strip: the 60 Hz driving step that turns held keys, controller controls and the
// simulator's readings into pedals and gears, and the drive keys with their shifting rules. All of
// it runs with the application lock held and reaches the simulator through queued commands.
#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "app/app.h"
#include "vuveru/drivetrain_call.h"
#include "vuveru/format_number.h"

namespace app {

namespace {

constexpr uint16_t vkBackspace = 8, vkShift = 16, vkPageUp = 33, vkPageDown = 34, vkLeft = 37, vkRight = 39,
                   vkDown = 40, vkB = 0x42, vkD = 0x44, vkH = 0x48, vkL = 0x4C, vkO = 0x4F, vkP = 0x50,
                   vkQ = 0x51, vkR = 0x52, vkS = 0x53, vkT = 0x54, vkV = 0x56, vkX = 0x58, vkZ = 0x5A, vkF1 = 0x70,
                   vkOpenBracket = 0xDB, vkCloseBracket = 0xDD;

int64_t rounded(double v) { return int64_t(vuveru::roundTo(0, v)); }

// Road speed to the wheels' RPM for a tyre radius in inches.
double wheelRPMAt(double mph, double radiusIn) {
  return 0.44704 * mph / (radiusIn * 0.0254) * 60 / (2 * std::numbers::pi);
}

constexpr const char* stripHelp[] = {
    "At the drag strip. Escape goes back to the menu, G to the engine stand.",
    "Space or Up Arrow is full gas; hold Shift with it for light gas. B is the brake (Down Arrow too, when the screen "
    "reader lets it through). With the car stopped, Left Arrow is reverse and Right Arrow goes back to first.",
    "Right Arrow shifts up, Left Arrow shifts down. How a car shifts depends on its transmission: an automatic or an "
    "air shifter shifts itself unless you press S; a manual or a clutchless box is shifted by you with Right Arrow at "
    "the beep, and with the automatic clutch the game works the clutch. The game won't drop into a gear the car is "
    "going too fast for.",
    "Z holds the clutch in; letting go lets it out smoothly. Hold a number key, 0 to 9, to hold the clutch part way "
    "and feather it. Shift Z turns the automatic clutch on or off.",
    "X holds the transbrake: hold it, bring up the revs, let go to launch. V holds the line lock for a burnout: front "
    "brakes on, rear tires free.",
    "L launches: with the automatic clutch or a clutchless race box, hold the gas, then press L.",
    "S turns automatic shifting on or off. Q picks a setting to adjust: shift points, launch limiter, clutch, tire "
    "pressure; Left and Right brackets change it. Shift Q goes back through the list.",
    "The Christmas tree: once you're staged, bring up the revs and the tree starts after a short wait. Pro tree: one "
    "tone for the three ambers, then a higher green tone four tenths of a second later. Sportsman tree: three amber "
    "tones half a second apart, then green. Leave before green and a buzzer tells you it's a red light.",
    "At the finish line a two-note tone plays and the timeslip is read. Then lift off the gas and press B: the brakes "
    "go on and stay on until the car stops, and the parachute fires on a car that has one. P fires the parachute "
    "alone. Down Arrow brakes too when your screen reader lets it through.",
    "Holding or letting go of the transbrake, line lock, brake, clutch or nitrous is spoken, except when letting go is "
    "your launch.",
    "Backspace puts the car back on the start line and repacks the parachute. R says speed, gear and RPM. W says the "
    "water temperature and fuel; Shift W, engine off, refuels and cools the engine between rounds. T repeats the last "
    "timeslip. O tells you about the other lane, and after a run reads its timeslip.",
    "A beep tells you when you reach the shift point. You hear the tires squeal when they spin.",
    "C sets up a game controller, Shift C changes the clutch settings. F9 and F10 turn the treble down or up, F11 and "
    "F12 the bass.",
    "Timeslips are saved in timeslips.txt, in the logs folder of the Vantory folder in your Documents folder.",
};

}  // namespace

bool App::stripParked() const { return ed || ctl.wiz || ctl.set || tun.open; }

bool App::autoClutchHelps() {
  return drv.box == 0 && drv.ac && spec && spec->Drivetrain && spec->Drivetrain->AutoClutchOn();
}

double App::shiftPoint(int gear) {
  if (spec && spec->Drivetrain && gear >= 0 && size_t(gear) < spec->Drivetrain->ShiftRPM.size() &&
      spec->Drivetrain->ShiftRPM[size_t(gear)] > 0)
    return spec->Drivetrain->ShiftRPM[size_t(gear)];
  if (last.Redline > 0) return last.Redline;
  return 6000;
}

double App::groundRPM(int gear) {
  if (!spec || !spec->Drivetrain) return 0;
  const vuveru::DrivetrainSpec& dt = *spec->Drivetrain;
  double r = lastDT.TireRadiusIn;
  if (!(r > 0)) r = dt.Value("tires/diameter").value_or(0) / 2;
  auto ratios = dt.Ratios();
  if (gear < 0 || size_t(gear) >= ratios.size() || !(r > 0)) return 0;
  return dt.Value("drivetrain/rear_gear").value_or(0) * wheelRPMAt(lastDT.SpeedMph, r) * ratios[size_t(gear)];
}

std::string App::speedWords() {
  const pista::DrivetrainReadings& d = lastDT;
  std::string gear = d.Gear < 0 ? "neutral" : vuveru::GearWords(d.Gear) + " gear";
  std::string s = fmt::format("{} miles per hour, {}, {} RPM", rounded(d.SpeedMph), gear, rounded(last.RPM / 10) * 10);
  if (d.DistanceFt > 0 && !d.Finished) s += fmt::format(", {} feet", rounded(d.DistanceFt));
  return s + ".";
}

std::string App::shiftWords() {
  bool autoShift = spec && spec->Drivetrain && spec->Drivetrain->AutoShiftOn();
  bool autoClutch = spec && spec->Drivetrain && spec->Drivetrain->AutoClutchOn();
  switch (drv.box) {
    case 1:
      return autoShift ? "Automatic: it shifts itself. S to shift yourself."
                       : "Automatic, you shift: Right Arrow at the beep. S lets it shift itself.";
    case 2:
      return autoShift ? "Air shifter: it shifts itself." : "Clutchless: Right Arrow at the beep, no clutch needed.";
    default:
      if (!autoClutch) return "Manual: hold Z, press Right Arrow at the beep, let Z go.";
      return autoShift ? "Manual: the game shifts it for you. S to shift yourself."
                       : "Manual: Right Arrow shifts up at the beep; the clutch is automatic.";
  }
}

void App::shiftSound() {
  if (!cue) return;
  switch (drv.box) {
    case 1:
      cue->noise(false, 0.08, 0.28);
      return;
    case 2:
      cue->noise(true, 0.05, 0.22);
      cue->tick();
      cue->beep(140, 0.03, 0.25);
      return;
    default:
      cue->tick();
      cue->beep(220, 0.02, 0.15);
      return;
  }
}

void App::shiftKey(bool up) {
  if (!spec || !spec->Drivetrain) return;
  const vuveru::DrivetrainSpec& dt = *spec->Drivetrain;
  const int G = lastDT.Gear, N = lastDT.Gears;
  const double speed = lastDT.SpeedMph;
  const bool stopped = speed < 1.5;
  const bool helps = autoClutchHelps();
  auto request = [&](int gear) { doCmd([gear](pista::Sim& s) { s.RequestGear(gear); }); };
  drv.lineGear = false;
  drv.gearWait = false;
  // A gear through the automatic clutch when it works this car's pedal, else straight away.
  auto engage = [&](int gear) {
    if (helps)
      drv.ac->Request(gear + 1);
    else
      request(gear);
  };

  if (!up && G == 0 && stopped) {
    engage(-1);
    return say("Neutral. Left Arrow again for reverse.");
  }
  if (!up && G == -1 && stopped) return request(-2);
  if (up && G == -1 && stopped) return engage(0);
  if (G == -2) {
    if (!up) return say("In reverse.");
    if (!stopped) return say("Stop first, then Right Arrow.");
    engage(-1);
    return say("Neutral. Right Arrow again for first.");
  }
  if (!up && (G == 0 || G == -1)) return say("Stop the car first for reverse.");
  if (up && G >= 0 && (burn.phase == 2 || burn.phase == 4 || burn.phase == 5))
    return say("First gear is all you need here.");
  if (drv.box != 0 && dt.AutoShiftOn() && speed > 2) {
    if (!drv.autoHint) {
      drv.autoHint = true;
      say("This car shifts itself. S to shift yourself.");
    }
    return;
  }
  if (!up && G > 0 && groundRPM(G - 1) > 1.02 * shiftPoint(G - 1))
    return say("Too fast for " + vuveru::GearWords(G - 1) + ".");
  if (drv.box == 0) {
    int T = up ? G + 1 : G - 1;
    if (T >= N) return say("Top gear.");
    if (T < -1) return;
    return engage(T);
  }
  if (up && G >= N - 1) return say("Top gear.");
  doCmd([up](pista::Sim& s) {
    if (up)
      s.ShiftUp();
    else
      s.ShiftDown();
  });
}

bool App::driveKey(const platform::KeyPress& k) {
  if (!spec || !spec->Drivetrain) return false;
  vuveru::DrivetrainSpec& dt = *spec->Drivetrain;
  switch (k.VK) {
    case vkRight:
    case vkLeft:
      shiftKey(k.VK == vkRight);
      return true;
    case vkB:
      return true;  // the brake is read as a held key
    case vkL:
      drv.launchReq = true;
      if (drv.box == 1 && !drv.tbHint) {
        drv.tbHint = true;
        say("Automatics launch when you let go of the transbrake, X, or the brake.");
      }
      return true;
    case vkZ: {
      if (!k.Shift) return false;
      bool on = !dt.AutoClutchOn();
      dt.AutoClutch = on;
      if (drv.box != 0)
        say(std::string("Automatic clutch launch") + (on ? " on" : " off") + ". Shifts in this gearbox need no clutch.");
      else
        say(std::string("Automatic clutch") + (on ? " on" : " off") + ".");
      return true;
    }
    case vkS: {
      if (k.Ctrl) return false;
      bool on = !dt.AutoShiftOn();
      dt.AutoShift = on;
      if (drv.box != 0) doCmd([on](pista::Sim& s) { s.SetAutoShift(on); });
      std::string words = std::string("Automatic shifting") + (on ? " on" : " off") + ".";
      // Both sentences in one, so the second does not cut the first off.
      if (drv.box == 0 && on && !dt.AutoClutchOn())
        words = "Automatic shifting needs the automatic clutch in a manual car. Shift Z turns it on. " + words;
      say(words);
      return true;
    }
    case vkBackspace: {
      bool chuteOut = tree.chute || lastDT.Parachute;
      resetToLine(false);
      say("Back on the start line. " + std::string(chuteOut ? "Parachute repacked. " : "") + raceIntro() +
          stagingWords());
      return true;
    }
    case vkPageUp:
    case vkPageDown:
      say("Press G to leave the strip before changing cars.");
      return true;
    case vkD:
      say("The dyno is on the engine stand. Press G to leave the strip first.");
      return true;
    case vkH:
    case vkF1: {
      say("This car: " + shiftWords() + " " + stripHelpText());
      return true;
    }
    case vkO:
      say(otherLaneWords());
      return true;
    case vkP:
      parachute();
      return true;
    case vkQ: {
      auto items = adjustItems();
      if (items.empty()) {
        notYet("In-car adjustments", true);
        return true;
      }
      int n = int(items.size());
      drv.sel = ((k.Shift ? drv.sel - 1 : drv.sel + 1) % n + n) % n;
      const adjItem& it = items[size_t(drv.sel)];
      say(it.name + ", " + it.value() + ". Brackets change it.");
      return true;
    }
    case vkOpenBracket:
    case vkCloseBracket: {
      auto items = adjustItems();
      if (items.empty()) {
        notYet("In-car adjustments", true);
        return true;
      }
      if (drv.sel < 0 || size_t(drv.sel) >= items.size()) drv.sel = 0;
      say(items[size_t(drv.sel)].change(k.VK == vkCloseBracket ? 1 : -1));
      return true;
    }
    case vkR:
      say(speedWords());
      return true;
    case vkT:
      say(drv.slip.empty() ? "No timeslip yet. Make a full pass to the finish line." : drv.slip);
      return true;
    default:
      return false;
  }
}

void App::driveTick(double dt, const pista::Readings& r, const pista::DrivetrainReadings& d, const controls& c) {
  if (!spec || !spec->Drivetrain || !drv.kb) return;
  vuveru::DrivetrainSpec& car = *spec->Drivetrain;
  const auto now = clock->now();
  const bool crank = cranking != time_point{};

  // 1. Keys held for an open editor or dialog are not driving the car.
  static const heldKeys none;
  const bool modal = stripParked();
  const heldKeys& keys = modal ? none : held;
  auto down = [&](uint16_t vk) {
    auto it = keys.find(vk);
    return it != keys.end() && it->second;
  };

  // 2. The keyboard clutch: Z, or the lowest digit held.
  const bool clutchKey = down(vkZ) && !down(vkShift);
  int digit = -1;
  for (int i = 0; i <= 9 && digit < 0; i++)
    if (down(uint16_t('0' + i))) digit = i;

  // 3. Gas and launch.
  double g = std::max(gas, c.Gas);
  bool L = drv.launchReq || c.Pressed[ctlLaunch];
  drv.launchReq = false;
  // Revving while editing is the tick's throttle alone: here the gas drives nothing, so it cannot
  // take off the held brake and let the car roll away unheard.
  if (modal) g = 0;

  // 4. After the burnout guide stages the car, the gas counts only once the car is held.
  if (burn.gasLock) {
    if (g < 0.05) {
      burn.gasLock = false;
    } else if (d.SpeedMph < 0.3 && (lastDT.Transbrake || lastDT.ClutchPedal < 0.1)) {
      burn.gasLock = false;
      event("gas held through staging: counted now the car is held");
    } else {
      if (L)
        say("The gas is held back until the car is ready. Let go of Space, press it again to bring up the revs, then "
            "launch.");
      g = 0;
      L = false;
    }
  }

  // 5. Controller buttons.
  if (c.Pressed[ctlShiftUp]) shiftKey(true);
  if (c.Pressed[ctlShiftDown]) shiftKey(false);
  if (c.Pressed[ctlSpeakRPM]) say(speedWords());

  // 6. The player's clutch pedal.
  const double kbPedal = drv.kb->Update(dt, clutchKey, digit);
  const bool M = clutchKey || digit >= 0 || c.Clutch > 0.02;
  double p = std::max(kbPedal, c.Clutch);

  // 7. The gearbox decides who works the clutch.
  const double rpm = r.RPM;
  switch (drv.box) {
    case 1:
      p = 0;
      break;
    case 2:
      if (car.AutoClutchOn() && !M) {
        bool ready = !drv.launched && d.SpeedMph < 2 && d.RunTimer == 0;
        if (L) drv.launched = true;
        if (ready && !drv.launched) {
          p = 1;  // held down at the line, dumped at L
          if (g > 0.35 && !drv.stagedSay) {
            drv.stagedSay = true;
            say("Staged. L to launch.");
          }
        } else {
          p = 0;
        }
      }
      break;
    default:
      if (car.AutoClutchOn() && !M && drv.ac) {
        double radius = d.TireRadiusIn > 0 ? d.TireRadiusIn : 14;
        auto res = drv.ac->Update(d.Gear + 1, L, dt, rpm, wheelRPMAt(d.WheelMph, radius), d.OverallRatio, g);
        p = res.pedal;
        if (res.due) {
          int gear = res.gear - 1;
          doCmd([gear](pista::Sim& s) { s.RequestGear(gear); });
        }
        if (res.staged && !drv.stagedSay) {
          drv.stagedSay = true;
          say("Staged. L to launch.");
        }
        // The game's own shifting of a manual box, at the shift point once the road speed
        // carries the gear.
        int i = d.Gear;
        if (car.AutoShiftOn() && drv.ac->state == ::controls::acEngaged && i >= 0 && i < d.Gears - 1 && g > 0.5 &&
            rpm >= shiftPoint(i) && groundRPM(i) >= 0.72 * shiftPoint(i))
          drv.ac->Request(i + 2);
      }
      break;
  }

  // 8. A click as the player's pedal crosses the bite point.
  if (drv.box != 1 && M && (p - drv.kb->Bite) * (drv.pedal - drv.kb->Bite) < 0 && cue) cue->tick();
  drv.pedal = p;

  // 9. Transbrake, only in an automatic.
  bool xDown = down(vkX) || c.Down[ctlTransbrake];
  bool TB = xDown;
  if (TB && drv.box != 1) {
    TB = false;
    if (!drv.tbStopSaid) {
      drv.tbStopSaid = true;
      say(drv.box == 2 ? "This car launches on the clutch, it has no transbrake: hold the gas and press L."
                       : "This car has no transbrake: it launches on the clutch.");
    }
  }
  if (TB && burn.phase != 0 && d.SpeedMph > 0.5) {
    TB = false;
    if (!drv.tbStopSaid && !drv.tb) {
      drv.tbStopSaid = true;
      say("Stop first.");
    }
  }
  if (!xDown) drv.tbStopSaid = false;
  if (TB) burn.autoRoll = false;

  // 10-12. Line lock, and the brake the game holds until the player does something.
  const bool LL = down(vkV) || c.Down[ctlLineLock];
  if (g > 0.05 || TB || LL) drv.holdBrake = false;
  const bool brakeKey = down(vkDown) || down(vkB);
  double b = c.Brake;
  if (brakeKey) b = 1;
  if (drv.holdBrake) b = 1;

  // 13-14. The brake latch: pressed at speed it stays on until the car stops or the gas returns.
  const bool D = brakeKey || c.Brake > 0.5;
  if (D && !drv.downWas && !drv.brakeOn && d.SpeedMph > 5 && !TB && !LL) {
    drv.brakeOn = true;
    say("Brakes on.");
    if (hasChute() && d.SpeedMph >= 20 && !d.Parachute && !tree.chute) parachute();
  }
  drv.downWas = D;
  if (drv.brakeOn) {
    if ((g > 0.05 && !drv.gasWas) || TB || LL) {
      drv.brakeOn = false;
      say("Brake off.");
    } else if (d.SpeedMph < 0.5) {
      drv.brakeOn = false;
      drv.holdBrake = true;  // stopped: held
    } else {
      b = 1;
    }
  }
  drv.gasWas = g > 0.05;

  // 15. Neutral before the engine stalls under the brakes, or once it is off.
  if (d.Gear >= 0 && d.SpeedMph > 1 && now - drv.neutralAt > std::chrono::seconds(1) &&
      ((drv.brakeOn && drv.box != 1 && rpm < 1500) || (!running && !crank))) {
    drv.neutralAt = now;
    doCmd([](pista::Sim& s) { s.RequestGear(-1); });
    say("Neutral.");
  }

  // First goes in at the line once the revs have come down, or at once when the player asks
  // for the car; ahead of the transbrake, which holds only in first.
  if (drv.gearWait && (!running || rpm <= lineGearRPM || g > 0.05 || TB || LL)) {
    drv.gearWait = false;
    if (running) doCmd([](pista::Sim& s) { s.RequestGear(0); });
  }

  // 16-17. The burnout guide has its say, then the pedals go to the simulator.
  auto [pedalOut, brakeOut] = prepControl(dt, rpm, g, p, b, d);
  drv.brake = brakeOut;
  bool oldTB = drv.tb, oldLL = drv.ll;
  drv.tb = TB;
  drv.ll = LL;
  doCmd([brakeOut, clutch = 1 - pedalOut, TB, LL, sendTB = TB != oldTB, sendLL = LL != oldLL](pista::Sim& s) {
    s.SetBrake(brakeOut);
    s.SetClutch(clutch);
    if (sendTB) s.SetTransbrake(TB);
    if (sendLL) s.SetLineLock(LL);
  });

  // 18. A little throttle keeps a running engine from stalling at the line.
  drv.idleFloor = 0;
  if (running && !crank && (d.Gear >= 0 || d.Gear == -2) && rpm > 150 && rpm < 850)
    drv.idleFloor = std::min(0.12, (850 - rpm) / 850 * 0.3);

  // 19. Stall.
  if (running && !crank && rpm < 250) {
    drv.lowRPM += dt;
    if (drv.lowRPM > 0.4) {
      running = false;
      burn.autoRoll = false;
      if (autoClutchHelps()) drv.ac->Request(0);
      doCmd([](pista::Sim& s) {
        s.SetIgnition(false);
        s.RequestGear(-1);
      });
      event("stalled");
      say("Stalled, in neutral. Enter restarts the engine, then Right Arrow for first.");
    }
  } else {
    drv.lowRPM = 0;
  }

  // 20. After a reset, nothing below looks at readings until the simulator has applied it.
  if (drv.resetting) {
    if (d.RunTimer != 0 || d.Finished || d.SpeedMph >= 1) return;
    drv.resetting = false;
  }

  // 21. The burnout guide, or the tree.
  if (prepTick(dt, g, d))
    keyStates(keys, g, d);
  else
    treeTick(keys, dt, g, d);

  // 22. Gear changes.
  const int G = d.Gear;
  if (G != drv.lastGear) {
    if (G >= 0 && drv.lastGear >= -1 && (d.SpeedMph > 2 || drv.started)) say(vuveru::GearWords(G) + ".");
    if (G == -2)
      say("Reverse.");
    else if ((drv.lastGear == -2 || drv.lastGear == -1) && G == 0 && d.SpeedMph <= 2 && !drv.started && !drv.lineGear)
      say("First.");
    if (G >= 0) drv.lineGear = false;
    event(fmt::format("gear {} at {:.0f} rpm, {:.1f} mph", G + 1, rpm, d.SpeedMph));
    if (!(drv.lastGear == -1 && G == -1 && d.SpeedMph <= 0.1)) shiftSound();
    drv.lastGear = G;
  }

  // 23. The shift-point beep, for a driver who shifts.
  bool beepWanted = !car.AutoShiftOn() || (drv.box == 0 && !car.AutoClutchOn());
  if (G >= 0 && G <= 7) {
    double s = shiftPoint(G);
    if (rpm < s - 400) drv.armed[size_t(G)] = true;
    if (beepWanted && G < d.Gears - 1 && drv.armed[size_t(G)] && rpm >= s && d.SpeedMph > 2) {
      drv.armed[size_t(G)] = false;
      if (cue) cue->beep(1760, 0.07, 0.22);
    }
  }

  // 24. Gear grinding.
  if (d.GearGrind && now - drv.grindAt > std::chrono::seconds(3)) {
    drv.grindAt = now;
    if (cue) cue->beep(180, 0.15, 0.2);
    say("Grinding. Hold Z for the clutch.");
  }

  // 25-27. Tyre squeal, rumble and the wheelspin words.
  double squeal = 0;
  if (d.WheelMph > 3 && (d.Wheelspin || d.Slip > 0.25)) squeal = std::min(1.0, 0.3 + (d.Slip - 0.2) * 0.8);
  if (cue) cue->setSqueal(squeal);
  if (d.Wheelspin && !drv.spinning) rumble(std::chrono::milliseconds(150), 0.5, 0.8);
  drv.spinning = d.Wheelspin;
  if (d.Wheelspin && drv.started && !d.LineLock && !drv.finished) {
    drv.spin += dt;
    if (drv.spin > 0.5 && !drv.spinSaid) {
      drv.spinSaid = true;
      say("Tires spinning.");
    }
  }

  // 28. The launch limiter is felt.
  if (d.IgnitionCut && d.SpeedMph < 1) rumble(std::chrono::milliseconds(80), 0.35, 0);

  // 29. The run starts.
  if (d.RunTimer > 0 && d.SinceLaunch > 0 && d.DistanceFt > 0 && !drv.started && burn.phase == 0) {
    drv.started = true;
    event(fmt::format("run started at {:.0f} rpm", rpm));
  }
}

std::string stripHelpText() {
  std::string text;
  for (const char* line : stripHelp) text += (text.empty() ? "" : "\n") + std::string(line);
  return text;
}

}  // namespace app
