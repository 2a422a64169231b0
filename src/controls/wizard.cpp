/*
 * Runs the spoken setup as a state machine with two inputs: Feed takes snapshots, Key takes the
 * player's actions, and ph decides what either one means. A step compares the latest snapshot with
 * a base taken at its start, finds the axis or button that changed, and stores it in m under the
 * control's key. After the last step a tester runs over m, which stays the result only if the
 * player saves; otherwise old replaces it. Time comes from the snapshots, so holds and reminders
 * advance only while they are fed.
 */
#include "controls/wizard.h"

#include <cmath>

#include "controls/xbox.h"

namespace controls {

namespace {

using namespace std::chrono_literals;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}
std::string lowerName(int c) { return lower(String(c)); }

// The detectors count a device only when both its name and its instance match.
const DeviceState* exactDevice(const Snapshot& s, const std::string& name, int64_t instance) {
  for (const auto& d : s.Devices)
    if (d.Name == name && d.Instance == instance) return &d;
  return nullptr;
}

const DeviceState* firstPad(const Snapshot& s) {
  for (const auto& d : s.Devices)
    if (d.Kind == GamePad) return &d;
  return nullptr;
}

// Compares only which physical axis is meant; names and calibration may differ between two
// controls that share it.
bool sameAxis(const Axis& a, const Axis& b) {
  return a.Device == b.Device && a.Instance == b.Instance && a.Axis == b.Axis;
}

}  // namespace

std::optional<int> wizardActionOf(uint16_t vk) {
  switch (vk) {
    case 13: return actEnter;
    case 27: return actEscape;
    case 82: return actRepeat;  // R
    case 8: return actBack;
    case 81: return actQuick;  // Q
    case 84: return actTest;   // T
    case 70: return actFinish;  // F
    case 49: return actOne;
    case 50: return actTwo;
    default: return std::nullopt;
  }
}

// skip() depends on this order: the other gears and reverse must directly follow first gear. The
// instructions for first gear and launch also introduce the steps after them.
const std::vector<int>& wizardSteps() {
  static const std::vector<int> steps = {Gas,   Brake,  Clutch, Steering, ShiftUp,    ShiftDown, Gear1, Gear2,
                                         Gear3, Gear4,  Gear5,  Gear6,    Reverse,    Neutral,   Launch, Transbrake,
                                         LineLock, Nitrous, Horn, Menu,   SpeakRPM,   Repeat};
  return steps;
}

std::string instruction(int c) {
  switch (c) {
    case Gas:
    case Brake:
    case Clutch: return "Press the " + lowerName(c) + " pedal all the way down and hold it.";
    case Steering: return "Steering. Turn the wheel, or push the stick, all the way left and hold it.";
    case ShiftUp: return "Shift up. Pull the right paddle, or push the sequential shifter the way you shift up.";
    case ShiftDown: return "Shift down. Pull the left paddle, or move the sequential shifter the other way.";
    case Gear1: return "If you have an H-pattern shifter, put it in first gear. If not, press Enter to skip the gears.";
    case Gear2:
    case Gear3:
    case Gear4:
    case Gear5:
    case Gear6: return "Now " + lowerName(c) + ".";
    case Reverse: return "Now reverse.";
    case Neutral: return "If you have a neutral button, press it. Most shifters don't; press Enter to skip.";
    case Transbrake: return "Press the button for the transbrake.";
    case LineLock: return "Press the button for the line lock, which holds the front brakes for a burnout.";
    case Nitrous: return "Press the button for nitrous.";
    case Launch:
      return "Now the extra buttons; press Enter to skip any you don't want. Press the button for launch control, the "
             "two-step.";
    case Horn: return "Press the button for the horn.";
    case Menu: return "Press the button that opens the menu.";
    case SpeakRPM: return "Press the button that speaks your RPM.";
    case Repeat: return "Press the button that repeats the last thing spoken.";
    default: return "";
  }
}

Wizard NewWizard(snapshotPtr s, const Mapping* inUse, speakFn speak) {
  Wizard w;
  w.Speak = std::move(speak);
  if (inUse) w.old = *inUse;
  w.steps = &wizardSteps();
  // A null snapshot becomes an empty one, so the rest of the code can read snap without a check.
  w.snap = s ? std::move(s) : std::make_shared<const Snapshot>();
  w.now = w.snap->Time;
  // No step asks about the settings, so they are carried over from the mapping in use.
  w.m.Settings = w.old.Settings;
  w.intro();
  return w;
}

void Wizard::say(const std::string& text) {
  // The text is kept for the repeat key and the reminder in Feed, and each new text starts the 15
  // seconds again.
  prompt = text;
  promptAt = now;
  if (Speak) Speak(text);
}

void Wizard::intro() {
  ph = phIntro;
  const auto& devs = snap->Devices;
  if (devs.empty()) {
    say("Controller setup. No game controllers found. Plug one in and press Enter to look again, or Escape to leave. "
        "The keyboard always works.");
    return;
  }
  std::vector<std::string> names;
  for (const auto& d : devs) names.push_back(d.DisplayName());
  std::string text = "Controller setup. Found " + std::to_string(devs.size()) +
                     (devs.size() == 1 ? " controller: " : " controllers: ") + joinNames(names) + ". ";
  text += firstPad(*snap) ? "Press Q for quick Xbox controller setup, or " : "Press ";
  text +=
      "Enter to set up step by step. At each step, Enter skips, R repeats, Backspace goes back, F finishes early, and "
      "Escape cancels.";
  if (!old.Empty()) text += " Press T to test your current setup.";
  say(text);
}

void Wizard::startStepWith(const std::string& prefix) {
  int c = control();
  // Without a base, the next Feed takes its snapshot as the new one, so movement is measured from
  // wherever the controls are at that moment.
  base.reset();
  // Clearing the name makes the next axis that moves far enough count as a new candidate, with its
  // own hold time.
  candName.clear();
  pending.reset();
  ph = IsAnalog(c) ? phPress : phButton;
  say(prefix + instruction(c));
}

void Wizard::next(const std::string& prefix) {
  idx++;
  if (idx < steps->size())
    startStepWith(prefix);
  else
    toTestWith(prefix);
}

void Wizard::skip() {
  std::string prefix;
  if (control() == Gear1) {
    // Without an H-pattern shifter the other gears and reverse mean nothing either.
    while (idx + 1 < steps->size()) {
      int c = (*steps)[idx + 1];
      if (!((c >= Gear2 && c <= Gear6) || c == Reverse)) break;
      // Stops on the last control to pass over, because next() moves one further: skipping first
      // gear ends up at neutral.
      idx++;
    }
    prefix = "No H-shifter. ";
  } else {
    prefix = String(control()) + " skipped. ";
  }
  next(prefix);
}

void Wizard::back() {
  // Nothing comes before the first step, so going back from it leads to the introduction.
  if (idx == 0) return intro();
  idx--;
  std::string key = controls::Key(control());
  // The earlier answer is removed from both maps, so skipping the step this time leaves the
  // control unset.
  m.Analog.erase(key);
  m.Buttons.erase(key);
  startStepWith("Back to " + lowerName(control()) + ". ");
}

void Wizard::Feed(snapshotPtr s) {
  if (done || !s) return;
  snap = std::move(s);
  now = snap->Time;
  switch (ph) {
    case phLooking:
      // Enter only asked for a rescan. After a second of snapshot time the introduction runs again
      // and names whatever has turned up.
      if (now - lookAt >= 1s) intro();
      return;
    case phPress:
    case phRelease:
    case phRight:
    case phButton: {
      // The first snapshot of a step is only stored, never judged. The release and right-turn
      // phases keep the same base, so their travel is measured from the same point.
      if (!base) {
        base = snap;
        return;
      }
      if (now - promptAt >= 15s) {
        static const std::string nothing = "Nothing has moved yet. ";
        bool waitsForMovement = ph == phPress || ph == phButton;
        // The prompt already begins with the added words after the first reminder, and this check
        // keeps them from piling up. Once a first movement was found, the prompt is repeated as it
        // is.
        say(waitsForMovement && prompt.rfind(nothing, 0) != 0 ? nothing + prompt : prompt);
      }
      if (ph == phPress) feedPress();
      else if (ph == phRelease) feedRelease();
      else if (ph == phRight) feedRight();
      else feedButton();
      return;
    }
    case phTest:
      if (tester) tester->Feed(*snap);
      return;
    default:
      return;
  }
}

// True once the value has stayed within 0.03 of holdRef for 300 ms. The reference moves only on a
// larger change, so a slow drift from 0.50 to 0.54 also starts the time again instead of passing
// as still.
bool Wizard::held(double v) {
  if (std::fabs(v - holdRef) > 0.03) {
    holdRef = v;
    holdAt = now;
    return false;
  }
  return now - holdAt >= 300ms;
}

void Wizard::feedPress() {
  const DeviceState* bestDev = nullptr;
  size_t bestAxis = 0;
  double bestMove = 0, bestRaw = 0, bestBase = 0;
  for (const auto& d : snap->Devices) {
    // A device plugged in after the base was taken has nothing to compare with and is passed over
    // until the step starts again.
    const DeviceState* b = exactDevice(*base, d.Name, d.Instance);
    if (!b) continue;
    for (size_t i = 0; i < d.Axes.size() && i < b->Axes.size(); i++) {
      double raw = std::fabs(d.Axes[i] - b->Axes[i]);
      // A wheel or pedal set wins over a pad whose stick wobbled nearly as far.
      double move = raw + (d.Kind == Joystick ? 0.05 : 0);
      if (bestDev && !(move > bestMove)) continue;
      bestDev = &d;
      bestAxis = i;
      bestMove = move;
      // The plain movement is kept beside the weighted one because the bonus may only choose
      // between devices. A joystick axis at 0.36 beats a pad at 0.40, as 0.41 is more, but one at
      // 0.33 still misses the 0.35 threshold.
      bestRaw = raw;
      bestBase = b->Axes[i];
    }
  }
  if (!bestDev || bestRaw < 0.35) return;
  double v = bestDev->Axes[bestAxis];
  // When another axis takes the lead, the hold begins again, so two axes cannot add up to one
  // hold.
  if (bestDev->Name != candName || bestDev->Instance != candInst || int64_t(bestAxis) != candAxis) {
    candName = bestDev->Name;
    candInst = bestDev->Instance;
    candAxis = int64_t(bestAxis);
    extreme = holdRef = v;
    holdAt = now;
  }
  // Keeps the furthest point reached: a pedal pushed from 0 to 0.98 and then held at 0.96 gets
  // 0.98 as its full position.
  if (bestRaw > std::fabs(extreme - bestBase)) extreme = v;
  if (!held(v)) return;
  full = extreme;
  holdRef = v;
  holdAt = now;
  if (control() == Steering) {
    ph = phRight;
    // Starts from the centre again; otherwise the left end would stay the furthest point and a
    // shorter turn to the right would not replace it.
    extreme = bestBase;
    say("Now all the way right and hold it.");
  } else {
    ph = phRelease;
    say("Now let it all the way up.");
  }
}

// Finds the chosen axis in the latest snapshot and in the base. It returns false while the device
// is away, and the step then waits for it to come back.
bool Wizard::candidate(double& v, double& baseV) const {
  const DeviceState* d = exactDevice(*snap, candName, candInst);
  if (!d || candAxis < 0 || size_t(candAxis) >= d->Axes.size()) return false;
  v = d->Axes[size_t(candAxis)];
  const DeviceState* b = exactDevice(*base, candName, candInst);
  baseV = b && size_t(candAxis) < b->Axes.size() ? b->Axes[size_t(candAxis)] : 0;
  return true;
}

void Wizard::feedRelease() {
  double v = 0, baseV = 0;
  if (!candidate(v, baseV)) return;
  // The pedal must come back at least 70 percent of its travel. With a base of 0 and a full of 1,
  // a reading of 0.25 counts and 0.35 does not.
  if (std::fabs(v - full) < 0.7 * std::fabs(full - baseV)) return;
  if (!held(v)) return;
  Axis a = newAxis(0.04, 0.03);
  // The rest position is the reading held after release, not the base, which may have been taken
  // with a foot already on the pedal.
  a.Rest = v;
  a.Full = full;
  a.Inverted = a.Rest > a.Full;
  offer(a);
}

void Wizard::feedRight() {
  double v = 0, baseV = 0;
  if (!candidate(v, baseV)) return;
  // Opposite directions from the centre give a negative product: with a base of 0.5, left at 0 and
  // a reading of 0.9, it is 0.4 times -0.5.
  double b = v - baseV;
  // Only a turn to the other side of the centre, and well past it, counts.
  if (!(b * (full - baseV) < 0) || std::fabs(b) < 0.25) return;
  if (std::fabs(b) > std::fabs(extreme - baseV)) extreme = v;
  if (!held(v)) return;
  Axis a = newAxis(0.02, 0.02);
  a.Bipolar = true;
  a.Left = full;
  a.Right = extreme;
  a.Inverted = a.Left > a.Right;
  offer(a);
}

Axis Wizard::newAxis(double deadLow, double deadHigh) const {
  Axis a;
  a.Device = candName;
  a.Instance = candInst;
  a.Axis = candAxis;
  a.DeadLow = deadLow;
  a.DeadHigh = deadHigh;
  a.Curve = "linear";
  const DeviceState* d = exactDevice(*snap, candName, candInst);
  // An axis without a published name is called by its number counted from one, so index 6 becomes
  // "axis 7".
  if (d && d->AxisNames && candAxis >= 0 && size_t(candAxis) < d->AxisNames->size())
    a.AxisName = (*d->AxisNames)[size_t(candAxis)];
  else
    a.AxisName = "axis " + std::to_string(candAxis + 1);
  return a;
}

void Wizard::offer(Axis a) {
  int c = control();
  note.clear();
  for (int o = Gas; o <= Steering; o++) {
    if (o == c) continue;
    auto it = m.Analog.find(controls::Key(o));
    if (it == m.Analog.end() || !sameAxis(it->second, a)) continue;
    Axis& other = it->second;
    auto middle = [](double rest) { return rest > 0.3 && rest < 0.7; };
    // Gas going from 0.5 to 1 and brake from 0.5 to 0 give 0.5 times -0.5, which is negative, so
    // they press in opposite directions. A bipolar axis leaves Rest and Full at 0 and never passes
    // this test.
    bool opposite = (a.Full - a.Rest) * (other.Full - other.Rest) < 0;
    if (!a.Bipolar && !other.Bipolar && opposite && middle(a.Rest) && middle(other.Rest)) {
      // Two pedals on one axis, each pressing it away from the middle: each reads its own half.
      a.Combined = other.Combined = true;
      note = " It shares one axis with the " + lowerName(o) + ", so I've split it in two.";
    } else {
      // Any other use of a taken axis drops the find and starts the step again with a new base.
      return startStepWith("That's already the " + lowerName(o) + ". Let's try again. ");
    }
  }
  // The axis waits here, outside m, until the player accepts it; skipping or trying again leaves
  // no entry behind.
  pending = a;
  ph = phOffer;
  say(String(c) + " found: " + devName(a.Device, a.Instance) + ", " + a.AxisName + "." + note +
      " Press Enter to keep it, Backspace to try again, or Escape to skip.");
}

std::string Wizard::devName(const std::string& name, int64_t instance) const {
  // The device may be unplugged by now, in which case the stored name is spoken.
  const DeviceState* d = exactDevice(*snap, name, instance);
  return d ? d->DisplayName() : name;
}

void Wizard::keep() {
  if (!pending) return;
  m.Analog[controls::Key(control())] = *pending;
  pending.reset();
  // The text is built before next() moves idx, so it names the control just kept.
  next(String(control()) + " set. ");
}

void Wizard::feedButton() {
  int c = control();
  for (const auto& d : snap->Devices) {
    const DeviceState* b = exactDevice(*base, d.Name, d.Instance);
    if (!b) continue;
    for (size_t i = 0; i < d.Buttons.size() && i < b->Buttons.size(); i++) {
      // The counter catches a press and release that both fell between two snapshots.
      bool counted = i < d.Presses.size() && i < b->Presses.size() && d.Presses[i] > b->Presses[i];
      if (!((d.Buttons[i] && !b->Buttons[i]) || counted)) continue;
      Button btn;
      btn.Device = d.Name;
      btn.Instance = d.Instance;
      btn.Button = int64_t(i);
      if (d.ButtonNames && i < d.ButtonNames->size()) btn.ButtonName = (*d.ButtonNames)[i];
      // Analog controls never have an entry in Buttons, so the search for a clash starts at the
      // first button control.
      for (int o = ShiftUp; o < numControls; o++) {
        if (o == c) continue;
        auto it = m.Buttons.find(controls::Key(o));
        if (it == m.Buttons.end()) continue;
        const Button& x = it->second;
        if (x.Device == btn.Device && x.Instance == btn.Instance && x.Button == btn.Button) {
          base = snap;  // the same press is not found again
          say("That's already " + lowerName(o) + ". Press a different one, or Enter to skip.");
          return;
        }
      }
      // A button is stored at once, without an offer to confirm. Backspace at the next step
      // removes it and asks again.
      m.Buttons[controls::Key(c)] = btn;
      next(String(c) + ": " + d.DisplayName() + ", " + btn.ButtonName + ". ");
      return;
    }
  }
}

void Wizard::toTestWith(const std::string& prefix) {
  std::vector<std::string> set;
  for (int c = 0; c < numControls; c++)
    if (m.Analog.count(controls::Key(c)) || m.Buttons.count(controls::Key(c))) set.push_back(lowerName(c));
  if (set.empty()) return finish(false, prefix + "Nothing was set, so your old controls are kept.");
  // Up to six names are read out in full. Seven become five names and "2 more", so the rest is
  // never a single one.
  if (set.size() > 6) {
    size_t more = set.size() - 5;
    set.resize(5);
    set.push_back(std::to_string(more) + " more");
  }
  startTest(prefix + "Setup finished. Set: " + joinNames(set) + ". ");
}

void Wizard::startTest(const std::string& prefix) {
  ph = phTest;
  // The reader gets its own copy of m, and a new tester each time means nothing remembered from an
  // earlier test.
  tester = Tester{.speak = Speak, .r = Reader{.M = m}};
  // The tester takes where the pedals rest without a word.
  tester->Feed(*snap);
  say(prefix +
      "Test mode: press the pedals and buttons and I'll say what they do. Press Enter to save, Escape to leave without "
      "saving, or Backspace to set up step by step.");
}

// Sets the outcome: m holds the new mapping when saved and the old one otherwise. From then on
// done makes Feed and Key return at once.
void Wizard::finish(bool save, const std::string& text) {
  saved = save;
  done = true;
  ph = phDone;
  if (!save) m = old;
  say(text);
}

void Wizard::quickLayout(bool clutchOnTrigger) {
  const DeviceState* pad = firstPad(*snap);
  // The pad went away after Q: the introduction says what is there now.
  if (!pad) return intro();
  QuickXbox(m, *pad, clutchOnTrigger);
  startTest("Done. " + quickSummary(clutchOnTrigger) + " ");
}

void Wizard::Key(int action) {
  if (done) return;
  // Handled before the phases so that it works in each of them. Going through say() also puts off
  // the next reminder.
  if (action == actRepeat) return say(prompt);
  switch (ph) {
    case phIntro:
      if (action == actEnter) {
        if (snap->Devices.empty()) {
          // This only asks for a scan; the devices arrive with later snapshots, which is why a
          // waiting phase follows.
          if (Rescan) Rescan();
          ph = phLooking;
          lookAt = now;
          say("Looking.");
        } else {
          idx = 0;
          startStep();
        }
      } else if (action == actQuick) {
        if (!firstPad(*snap)) return;
        ph = phQuickXbox;
        say("Quick Xbox setup. The right trigger is the gas. Should the left trigger be the brake or the clutch? Press 1 "
            "for brake, or 2 for clutch. If you're not sure, choose brake: the clutch can stay automatic.");
      } else if (action == actTest) {
        if (old.Empty()) return;
        // The current setup is tested through m as well, so Enter and Escape at the end of the
        // test work as they do after a full setup.
        m = old.Clone();
        startTest("Testing your current setup. ");
      } else if (action == actEscape) {
        finish(false, "Controller setup closed. Nothing changed.");
      }
      return;
    case phLooking:
      if (action == actEscape) finish(false, "Controller setup closed. Nothing changed.");
      return;
    case phQuickXbox:
      if (action == actEscape || action == actBack) intro();
      else if (action == actOne || action == actTwo) quickLayout(action == actTwo);
      return;
    case phPress:
    case phRelease:
    case phRight:
    case phButton:
      if (action == actEnter) skip();
      else if (action == actEscape) finish(false, "Setup cancelled. Your old controls are kept.");
      else if (action == actBack) back();
      else if (action == actFinish) toTest();
      return;
    case phOffer:
      if (action == actEnter) {
        keep();
      } else if (action == actEscape) {
        // Escape here skips just this control, while during the other parts of a step it cancels
        // the whole setup.
        pending.reset();
        next(String(control()) + " skipped. ");
      } else if (action == actBack) {
        startStep();
      } else if (action == actFinish) {
        // Kept, and straight to the test: the next step's instruction would only be cut off.
        if (pending) m.Analog[controls::Key(control())] = *pending;
        pending.reset();
        toTest();
      }
      return;
    case phTest:
      if (action == actEnter) {
        finish(true, "Saved. Your controls are ready.");
      } else if (action == actEscape) {
        finish(false, "Left without saving. Your old controls are kept.");
      } else if (action == actBack) {
        // The steps start from an empty mapping, so nothing from the tested one remains except the
        // settings.
        Mapping fresh;
        fresh.Settings = old.Settings;
        m = fresh;
        idx = 0;
        startStep();
      }
      return;
    default:
      return;
  }
}

}  // namespace controls
