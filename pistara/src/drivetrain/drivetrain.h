// The car on the strip: clutch or converter, gearbox, axle, tyres, chassis, aero and the
// strip's beams and clocks, stepped in lock step with the engine.
//
// Coupling to the engine, once per simulation step (dt = 1 / simulation frequency):
//   CrankOutput out = drivetrain.step({crankRadS, crankInertia, engineTorqueNm, throttle}, dt);
//   crank speed += dt * (engineTorqueNm - out.loadTorqueNm) / crankInertia;
//   no spark this step while out.ignitionCut.
// engineTorqueNm is everything the engine puts on its crank this step (combustion, friction,
// pumping, starter) before the drivetrain; knowing it lets a locked clutch carry exactly
// what keeps crank and car together, so the coupling is stable at any rate.
//
// out.ignitionCut is for the coming step (the engine has already fired this one).
//
// Controls take the units of the C contract, so the exports map one to one:
//   pz_dt_present: the script set a drivetrain; pz_dt_gearbox_type: kind();
//   pz_set_clutch: setClutch; pz_dt_request_gear / shift_up / shift_down / set_brake /
//   set_line_lock / set_transbrake / set_auto_shift / set_shift_rpm (rpm) / set_launch_rpm
//   (rpm) / set_parachute / set_parachute_area (m^2) / set_converter (rpm, N m) /
//   set_track_grip / set_rear_grip / set_tire_pressure (psi) / set_mass (kg, share) / reset_run (feet):
//   the method of that name; pz_ext_set_atmosphere: setAtmosphere as well as the engine's;
//   pz_dt_get_readings: readings(out, count). The engine readings take SpeedKmh from
//   speedMs() * 3.6, Gear from gear() and Gears from gears().
#pragma once
#include <array>

#include "drivetrain/chassis.h"
#include "drivetrain/converter.h"
#include "drivetrain/description.h"
#include "drivetrain/driveline.h"
#include "drivetrain/strip.h"
#include "drivetrain/tyre.h"

namespace pistara::dt {

enum class GearboxKind { manual = 0, automatic = 1, clutchless = 2 };

// What the drivetrain needs to know of the engine it sits behind.
struct EngineHints {
  double peakTorqueNm = 0;   // sizes the shift clutch of a box without its own; 0: 400 lb-ft
  double stallTorqueNm = 0;  // the engine's full-throttle torque at the converter's stall speed
  double redlineRadS = 0;   // shift point of gears without one; 0: 6000 rpm
};

struct CrankInput {
  double crankRadS = 0;
  double crankInertia = 0.2;
  double engineTorqueNm = 0;
  double throttle = 0;
};

struct CrankOutput {
  double loadTorqueNm = 0;
  bool ignitionCut = false;
};

enum Reading : int {
  kSpeedMph, kDistanceFt, kAccelG, kWheelMph, kSlip, kRearLoad, kConverterSlip, kTurbineRpm,
  kInputRpm, kGear, kShifting, kClutchSlipRpm, kRunTimer, kT60, kT330, kT660, kTrap660, kT1000,
  kT1320, kTrap1320, kTireTempC, kFinished, kClutchTempC, kConverterTempC, kSinceLaunch,
  kPreStaged, kStaged, kWheelie, kTractionUsed, kAxleTorqueNm, kIgnitionCut, kTransbrake,
  kLineLock, kBrake, kParachute, kGears, kAutoShift, kGearGrind, kOverallRatio, kTireRadiusIn,
  kLockup, kClutchPedal, kWheelspin, kPeakAccelG, kConverterMult, kGearboxTorqueNm, kPitchDeg,
  kFrontLiftIn, kBarLoad, kBarDown, kSquatIn, kFrontLoad, kFlipped, kPeakLiftIn, kReadingCount
};

struct Drivetrain {
  explicit Drivetrain(const DrivetrainDescription& d, const EngineHints& hints = {});

  CrankOutput step(const CrankInput& in, double dt);

  // Controls.
  void setClutch(double engagement);  // 0 released .. 1 engaged
  void requestGear(int gear);         // -2 reverse, -1 neutral, 0 first, ...
  void shiftUp();
  void shiftDown();
  void setBrake(double brake);
  void setLineLock(bool on);
  void setTransbrake(bool on);
  void setAutoShift(bool on);
  void setShiftRpm(int index, double rpm);
  void setLaunchRpm(double rpm);
  void setParachute(bool out);
  void setParachuteArea(double dragAreaM2);
  void setConverter(double stallRpm, double torqueNm);
  void setTrackGrip(double grip);
  // The rear tyres' own share of the track's grip: water on their tread (1 dry). The fronts keep
  // the track's, a wheelbase ahead of the water box.
  void setRearGrip(double factor);
  void setTirePressure(double psi);
  void setMass(double kg, double rearShare);
  void setAtmosphere(double dryPa, double kelvin);
  void resetRun(double feetBehindStage);

  // Readings.
  void readings(double* out, int count) const;
  GearboxKind kind() const { return kind_; }
  int gear() const { return gear_; }
  int gears() const { return gearCount_; }
  double speedMs() const { return carMs_; }
  double distanceFt() const { return strip_.distanceFt(); }
  double runTimerS() const { return strip_.runTimerS(); }
  bool finished() const { return strip_.finished; }
  const Tyres& tyres() const { return tyres_; }
  const Chassis& chassis() const { return chassis_; }
  double converterKFactor() const { return converter_.kFactorRpmLbFt(); }

 private:
  double gearRatio(int gear) const;
  double shiftPointRadS(int gear) const;
  void startShift(int gear);
  void autoShift(double crankRadS, double throttle);
  double clutchCapacity(double crankRadS) const;

  GearboxKind kind_ = GearboxKind::automatic;
  bool streetLogic_ = false;
  bool autoShift_ = true;
  std::array<double, 12> ratio_{};
  int gearCount_ = 0;
  std::array<double, 12> gearShiftRadS_{}, gearTimerS_{}, shiftOverrideRadS_{};
  double redlineRadS_ = 628.3;
  double partThrottleRadS_ = 230.4;
  double shiftTimeS_ = 0.1, shiftCutS_ = 0, shiftTorqueNm_ = 1000;
  double gearboxEfficiency_ = 0.96, rearGear_ = 3.73, axleEfficiency_ = 0.96;

  // Clutch.
  double clutchFullNm_ = 800, clutchBaseNm_ = 280, clutchReleaseS_ = 0.6;
  double clutchCentrifugalNm_ = 0, clutchCentrifugalRadS_ = 837;
  double clutchHeatJK_ = 3700, clutchTempC_ = 25;
  double engagement_ = 1, releasedS_ = 0;

  // Converter.
  Converter converter_;
  bool hasLockup_ = false;
  double lockupNm_ = 950, lockupSpeedMs_ = 0, lockupRamp_ = 0;
  double converterTempC_ = 70;
  double stallRadS_ = 314, stallTorqueNm_ = 542;

  // Inertias and the body.
  double attachedInertia_ = 0.1, inputInertia_ = 0.07, wheelsInertia_ = 4, carMassEq_ = 1500;
  double frontRadiusM_ = 0.33, frontWheelInertia_ = 1.2, frontGrip_ = 0.9;
  double frontBrakeNm_ = 3254, rearBrakeNm_ = 1627;
  double dragArea_ = 0.7, liftArea_ = 0, rearDownShare_ = 0.6;
  double parachuteArea_ = 0, chuteOpen_ = 0;
  double airDensity_ = 1.184, ambientC_ = 25, trackGrip_ = 1, rearGrip_ = 1;
  double launchRadS_ = 0;
  double massKg_ = 1500, rearShare_ = 0.52;
  CarBodyDescription body_;

  // Controls.
  double brake_ = 0;
  bool lineLock_ = false, transbrake_ = false, parachute_ = false;

  // Gearbox state.
  int gear_ = -1;
  bool engaged_ = false, shifting_ = false, grinding_ = false;
  int shiftFrom_ = -1;
  double shiftElapsedS_ = 0, sinceShiftS_ = 10, grindHoldS_ = 0;

  // Motion.
  double inputRadS_ = 0, wheelRadS_ = 0, carMs_ = 0, crankRadS_ = 0;
  Tyres tyres_;
  Chassis chassis_;
  Strip strip_;
  Driveline line_;

  // What the readings report.
  double accel_ = 0, peakAccel_ = 0, peakLiftM_ = 0;
  double tyreForce_ = 0, axleTorque_ = 0, gearboxTorque_ = 0, convRatio_ = 1;
  double tractionUsed_ = 0;
  bool twoStepCut_ = false, shiftCut_ = false, wheelspin_ = false;
  bool moved_ = false;
  double launchedAtS_ = -1;
};

DrivetrainDescription defaultDrivetrain();  // th400, 3000 stall, drag radials, 3.73

}  // namespace pistara::dt
