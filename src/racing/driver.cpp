#include "racing/driver.h"

#include <algorithm>

namespace racing {

Dice Dice::Fresh() { return Dice(std::random_device{}() * 0x9e3779b97f4a7c15ull ^ std::random_device{}()); }

double Dice::Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); }

double Dice::Normal(double mean, double sd) {
  if (sd <= 0) return mean;
  return std::normal_distribution<double>(mean, sd)(gen);
}

double DrawReaction(Dice& dice, double mean, double sd) {
  double rt = dice.Normal(mean, sd);
  if (dice.Uniform() < 0.05) rt += 0.05 + 0.1 * dice.Uniform();
  return rt;
}

double ReleaseTime(double greenAt, double rtn, double lag) { return greenAt + rtn - (lag > 0 ? lag : 0.12); }

double LearnLag(double lag, double measured) {
  if (!(measured > 0.02 && measured < 0.6)) return lag;
  return lag > 0 ? 0.6 * lag + 0.4 * measured : measured;
}

double SpinLift::Tick(bool spinning, bool counts, double dt, const LiftHabit& habit, Dice& dice) {
  if (!spinning) {
    // The spell is over: the next spin is a new one, with a new decision.
    inSpell = liftSpell = false;
    if (liftLeft < 0) liftLeft = 0;
  } else if (counts && !inSpell) {
    inSpell = true;
    ++spinsSeen;
    liftSpell = !(dice.Uniform() < habit.stayIn);
    liftLeft = liftSpell ? habit.liftFor : -1;
  } else if (inSpell && liftSpell && liftLeft <= 0) {
    // Still the same spell after a lift: the driver lifts again rather than drawing again.
    liftLeft = habit.liftFor;
  }
  if (liftLeft > 0) {
    liftLeft -= dt;
    // A lift of a whole number of ticks ends on its last tick, not one later by rounding.
    if (liftLeft < 1e-9) liftLeft = 0;
    return habit.lift;
  }
  return 1;
}

double ManualShift::Tick(const In& in, double dt, double shiftTime, double target, double& clutch,
                         std::optional<int>& request) {
  request.reset();
  switch (state) {
    case 0: {
      double point = in.gear >= 0 && size_t(in.gear) < in.shiftRPM.size() ? in.shiftRPM[size_t(in.gear)] : 0;
      if (point <= 0) point = 0.95 * in.redline;
      if (in.gear >= 0 && in.gear < in.gears - 1 && in.rpm >= point && clutch >= 1 && in.shortOfFinish) {
        state = 1;
        t = 0;
        gearWanted = in.gear + 1;
        clutch = 0;
        request = gearWanted;
      }
      return target;
    }
    case 1:
      t += dt;
      if (t >= 0.6 * shiftTime && ((in.gear >= 0 && !in.shifting) || t > 1.5)) state = 2;
      return 0;
    default:
      t += dt;
      clutch = shiftTime > 0 ? std::min(1.0, clutch + dt / (0.4 * shiftTime)) : 1.0;
      if (clutch >= 1) state = 0;
      return target * clutch;
  }
}

}  // namespace racing
