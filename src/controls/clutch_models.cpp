/*
 * Moves a clutch pedal step by step, either from a held key or digit or as a state machine that
 * works by itself. The keyboard pedal goes down linearly and comes up along a fixed curve, its
 * progress p kept between steps. The automatic one keeps its state, pedal value and engagement e;
 * Request starts a shift, and a later Update reports the gear due once the pedal is down, then
 * lets it out or waits at idle, depending on wheel speed.
 */
#include "controls/clutch_models.h"

#include <algorithm>
#include <cmath>

namespace controls {

namespace {

double toward(double v, double goal, double step) {
  if (v < goal) return std::min(goal, v + step);
  return std::max(goal, v - step);
}

}  // namespace

ClutchKeyboard NewClutchKeyboard(Settings s) {
  ClutchKeyboard k;
  k.Apply(s);
  k.PressTime = 0.1;
  k.value = 0;
  return k;
}

void ClutchKeyboard::Apply(Settings s) {
  s.clamp();
  Release = s.ClutchRelease;
  SlipHold = s.SlipHold;
  Bite = s.BitePoint;
}

double ClutchKeyboard::curve(double x) const {
  double top = std::min(1.0, Bite + 0.08);
  double low = std::max(0.0, Bite - 0.4);
  if (x >= 1) return 0;
  if (x <= 0.25) return 1 - (1 - top) * 4 * x;
  if (x <= 0.9) return top - (top - low) * std::pow((x - 0.25) / 0.65, 1.6);
  return (1 - (x - 0.9) / 0.1) * low;
}

// Halves the range 40 times, which works because curve never rises with x. lo is either 0 or a
// point where the curve is still above want, so a let-out resumed there does not start with a
// drop.
double ClutchKeyboard::inverse(double want) const {
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; i++) {
    double mid = (lo + hi) / 2;
    if (curve(mid) > want)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

double ClutchKeyboard::Update(double dt, bool key, int digit) {
  double r = dt / std::max(PressTime, 0.01);
  if (key) {
    releasing = false;
    value = std::min(1.0, value + r);
    return value;
  }
  if (digit >= 0 && digit <= 9) {
    releasing = false;
    value = toward(value, digit / 10.0, r);
    return value;
  }
  if (value <= 0) {
    value = 0;
    releasing = false;
    return value;
  }
  const double slip = slipPoint();
  if (!releasing) {
    // The let-out goes on from where the pedal is, not from the top.
    releasing = true;
    p = inverse(value);
    // A let-out begun below the slip point counts as having reached it, so the pedal is not pulled
    // back up to pause.
    held = value <= slip;
    holdLeft = SlipHold;
  }
  if (holdLeft > 0 && held && value > slip - 0.02 && value <= slip) {
    holdLeft -= dt;
    return value;
  }
  p = std::min(1.0, p + dt / std::max(Release, 0.01));
  double c = curve(p);
  // A step that crosses the slip point is pinned to it, 0.49 for Bite 0.55, so a long dt cannot
  // skip the pause. p keeps its progress for afterwards.
  if (!held && c <= slip && SlipHold > 0) {
    held = true;
    c = slip;
  }
  value = c;
  if (value <= 0) releasing = false;
  return value;
}

void AutoClutch::Request(int gear) {
  wantGear = gear;
  shifting = true;
  state = acShiftIn;
}

void AutoClutch::startLaunch(bool lightGas, double engineRPM) {
  state = acLaunching;
  e = 0;
  creep = lightGas;
  target = LaunchRPM;
  if (lightGas || LaunchRPM <= 0) target = std::max(engineRPM, 1.5 * IdleRPM);
  if (lightGas) target = std::min(target, IdleRPM + 900);
}

AutoResult AutoClutch::Update(int gear, bool launch, double dt, double engineRPM, double wheelRPM,
                              double overallRatio, double gas) {
  AutoResult out;
  // The engine speed the wheels would give through the gears.
  const double g = std::fabs(wheelRPM * overallRatio);
  const double idleLine = 0.6 * IdleRPM;
  const double full = std::max(0.0, Bite - 0.4);
  auto move = [&](double goal, double rate) { value = toward(value, goal, rate * dt); };
  auto settleAfterGear = [&](int in) {
    if (in == 0) {
      state = acNeutral;
    } else if (g > idleLine) {
      state = acShiftOut;
      e = 0;
    } else {
      state = acIdle;
    }
  };

  if (!shifting && gear != gearKnown) {
    gearKnown = gear;
    settleAfterGear(gear);
  }

  switch (state) {
    case acNeutral:
      move(0, 5);
      if (gear != 0) state = acIdle;
      break;
    case acIdle:
    case acStaged:
      move(1, 12.5);
      if (gear == 0) {
        state = acNeutral;
      } else if (g > idleLine && gas > 0.05) {
        state = acShiftOut;  // already rolling
        e = 0;
      } else if (launch) {
        startLaunch(false, engineRPM);
      } else if (gas >= StageGas) {
        state = acStaged;
      } else if (gas > 0.05) {
        startLaunch(true, engineRPM);
      } else {
        state = acIdle;
      }
      break;
    case acLaunching: {
      double T = std::max(creep ? CreepTime : LaunchTime, 0.05);
      double rate;
      if (engineRPM < 1.15 * IdleRPM) {
        rate = -2 / T;  // the engine is bogging: back off before it stalls
      } else {
        rate = 1 / T;
        if (engineRPM < 0.75 * target)
          rate *= 0.3;
        else if (engineRPM > 1.15 * target)
          rate *= 1.8;
      }
      e = std::clamp(e + rate * dt, 0.0, 1.0);
      // With Bite 0.55 and full 0.15, e 0 puts the pedal at 0.55, e 0.5 at 0.35 and e 1 at 0.15.
      double goal = Bite - (Bite - full) * e;
      if (value > goal)
        value = std::max(goal, value - 12 * dt);
      else
        value = goal;
      if (gas < 0.02 && g <= idleLine)
        state = acIdle;
      else if (e >= 1 || (e > 0.3 && g >= 0.97 * engineRPM))
        state = acEngaged;
      break;
    }
    case acEngaged:
      move(0, 8);
      if (gear == 0)
        state = acNeutral;
      else if (gas < 0.1 && engineRPM < 1.1 * IdleRPM)
        state = acIdle;
      break;
    case acShiftIn:
      move(1, 1 / std::max(ShiftInTime, 0.01));
      if (value >= 0.999) {
        out.due = true;
        out.gear = wantGear;
        // Adopting the gear here keeps the check above the switch from settling a second time,
        // provided the caller passes the new gear from the next step on.
        gearKnown = wantGear;
        shifting = false;
        e = 0;
        settleAfterGear(wantGear);
      }
      break;
    case acShiftOut: {
      e = std::clamp(e + dt / std::max(ShiftOutTime, 0.01), 0.0, 1.0);
      // Starts just above the bite, 0.60 for Bite 0.55, so the pedal first drops at up to 12 a
      // second and then follows the slower let-out.
      double goal = (1 - e) * (Bite + 0.05);
      if (value > goal) value = std::max(goal, value - 12 * dt);
      if (e >= 1) state = acEngaged;
      break;
    }
    default:
      state = acNeutral;
      break;
  }
  out.state = state;
  out.staged = state == acStaged;
  out.pedal = std::clamp(value, 0.0, 1.0);
  return out;
}

}  // namespace controls
