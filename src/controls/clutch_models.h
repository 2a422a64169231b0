#pragma once
// The two clutch pedals the strip drives with: the keyboard pedal, which turns a held key or digit
// into a pedal position with a shaped let-out and a pause at the bite point, and the automatic
// clutch, which works a manual car's pedal by itself. Pedal values run from 0 (up, engaged) to 1
// (down, free). Plain records: no threads, no locks.
#include "controls/clutch_settings.h"

namespace controls {

struct ClutchKeyboard {
  double Release = 0.8;   // let-out time, s
  double SlipHold = 0.3;  // pause at the bite point, s
  double Bite = 0.55;     // bite point
  double PressTime = 0.1;  // time to press the pedal fully down, s

  double value = 0;  // pedal position
  bool releasing = false;
  double p = 0;  // progress along the let-out curve
  double holdLeft = 0;
  bool held = false;  // the pause was reached in this let-out

  double Value() const { return value; }
  // Takes the clamped release time, pause and bite point; the pedal stays where it is.
  void Apply(Settings s);
  // One step: the clutch key held, the lowest digit held (0 to 9, anything else none).
  double Update(double dt, bool key, int digit);

  double slipPoint() const { return Bite - 0.06; }
  // The let-out curve: pedal position at progress x.
  double curve(double x) const;
  // The progress at which the curve reaches the pedal position.
  double inverse(double value) const;
};

ClutchKeyboard NewClutchKeyboard(Settings s);

enum AutoState : int {
  acNeutral = 0,
  acIdle = 1,
  acStaged = 2,
  acLaunching = 3,
  acEngaged = 4,
  acShiftIn = 5,
  acShiftOut = 6,
};

struct AutoResult {
  bool due = false;  // the wanted gear has just become due: the pedal is down
  int gear = 0;      // that gear, counted from 1 (0 neutral)
  int state = acNeutral;
  bool staged = false;
  double pedal = 1;
};

struct AutoClutch {
  double Bite = 0.55;
  double IdleRPM = 750;
  double LaunchRPM = 0;  // 0: no launch limiter
  double LaunchTime = 0.9;
  double CreepTime = 1.6;
  double StageGas = 0.35;
  double ShiftInTime = 0.06;
  double ShiftOutTime = 0.2;

  int state = acNeutral;
  double value = 1;
  double e = 0;  // engagement of a launch or shift-out
  double target = 0;
  bool creep = false;
  int wantGear = 0;  // counted from 1, 0 neutral
  bool shifting = false;
  int gearKnown = -99;  // none yet: the first update adopts the real gear

  // Asks for a gear (counted from 1, 0 neutral): the pedal goes down, and the gear is reported due
  // once it is.
  void Request(int gear);
  // One step: the gear in, counted from 1 (0 neutral); a launch request; the engine's and the
  // wheels' RPM and the overall ratio between them; the gas.
  AutoResult Update(int gear, bool launch, double dt, double engineRPM, double wheelRPM, double overallRatio,
                    double gas);

 private:
  void startLaunch(bool lightGas, double engineRPM);
};

}  // namespace controls
