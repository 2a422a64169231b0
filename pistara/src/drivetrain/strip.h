// The drag strip's beams and clocks. Distances are feet of the reading DistanceFt: the
// car staged is at -0.958 ft whatever its rollout, and the clock starts when the stage
// beam clears, after the car has rolled out of it.
#pragma once

namespace pistara::dt {

struct Strip {
  static constexpr double kStagedFt = -0.958;
  static constexpr double kPreStageAheadFt = 7.0 / 12;  // pre-stage beam before the stage beam

  double rolloutFt = 11.5 / 12;
  double frontFt = 0;   // front of the car past the stage beam's first touch (0: staged)
  double clockS = 0;    // since the reset
  bool timing = false;
  double startS = 0;
  double t60 = 0, t330 = 0, t594 = 0, t660 = 0, t1000 = 0, t1254 = 0, t1320 = 0;
  double trap660Mph = 0, trap1320Mph = 0;
  bool finished = false;

  void reset(double feetBehindStage);
  // Moves the car by deltaFt during a step of dt; marks crossed inside the step get their
  // times interpolated within it.
  void advance(double deltaFt, double dt);

  double distanceFt() const { return frontFt + kStagedFt; }
  bool staged() const { return frontFt >= 0 && frontFt < rolloutFt; }
  bool preStaged() const { return frontFt >= -kPreStageAheadFt && frontFt < rolloutFt - kPreStageAheadFt; }
  double runTimerS() const { return timing ? clockS - startS : 0; }
};

}  // namespace pistara::dt
