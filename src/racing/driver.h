#pragma once
// A computer racer's choices at the tree, on wheelspin and through a manual shift. Pure logic over
// plain inputs, so the lane's driving step stays a thin caller and the choices can be tested alone.
#include <cstdint>
#include <optional>
#include <random>
#include <span>

namespace racing {

// The driver's random source: reaction times, late reactions and lift decisions. Seeded by the
// caller, so a race can be replayed; `Dice::Fresh()` seeds it from the system.
struct Dice {
  std::mt19937_64 gen;
  explicit Dice(uint64_t seed) : gen(seed) {}
  static Dice Fresh();
  double Uniform();  // [0, 1)
  double Normal(double mean, double sd);
};

// A reaction time drawn for a skill level: normal around the mean, with one start in twenty
// reacted late by 0.05 to 0.15 s. It may come out negative: a red light.
double DrawReaction(Dice& dice, double mean, double sd);

// When to let go of the brake: the reaction after the green, early by the launch lag learned from
// earlier launches (the time from letting go to the run timer starting), 0.12 s when none yet.
double ReleaseTime(double greenAt, double rtn, double lag);

// Learns the launch lag from one launch: a measured lag outside 0.02-0.6 s is ignored, the first
// taken as it is, later ones blended 0.6 old + 0.4 new.
double LearnLag(double lag, double measured);

// How a driver of a skill level answers wheelspin.
struct LiftHabit {
  double lift = 0;     // throttle while lifting
  double liftFor = 0;  // seconds of one lift
  double stayIn = 0;   // chance of staying on the throttle through a spell of wheelspin
};

// The wheelspin decision, one per spell: a spell starts when the tyres begin to spin and ends when
// they stop. The driver decides once per spell: stay in (full throttle until the spin stops) or
// lift (lift for `liftFor`, and again while the same spell goes on, without a new draw).
struct SpinLift {
  double liftLeft = 0;  // seconds of the current lift left; -1 staying in; 0 none
  bool inSpell = false;
  bool liftSpell = false;  // this spell's decision was to lift
  int spinsSeen = 0;       // spells counted this run

  // One tick of a launched car: `spinning` is the drivetrain's wheelspin flag; `counts` whether a
  // spin here calls for a decision (above 3 mph and short of the finish). Returns the throttle
  // target of this tick.
  double Tick(bool spinning, bool counts, double dt, const LiftHabit& habit, Dice& dice);
};

// A manual gearbox shifted by the driver: clutch in and off the throttle, the next gear, the clutch
// let out over part of the shift time.
struct ManualShift {
  int state = 0;  // 0 none, 1 clutch in and off the throttle, 2 clutch coming out
  double t = 0;
  int gearWanted = 0;

  struct In {
    int gear = -1;       // current gear index, -1 neutral
    int gears = 0;       // forward gears
    bool shifting = false;
    double rpm = 0, redline = 0;
    bool shortOfFinish = true;
    std::span<const double> shiftRPM;  // per gear; 0 or missing: 95 % of the redline
  };
  // One tick: may change `clutch` and answer a gear to request; returns the throttle target.
  double Tick(const In& in, double dt, double shiftTime, double target, double& clutch, std::optional<int>& request);
};

}  // namespace racing
