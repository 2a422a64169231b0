// What a script's set_drivetrain(drivetrain(...)) call describes: the car on the strip,
// in SI units (kilograms, metres, seconds, newton-metres, radians per second, pascals).
// Temperatures are degrees Celsius, shares are fractions, shock settings are tenths of
// a click (3 clicks is 0.3), spring rates are N/m for the axle (both springs).
//
// Every field has the default the game's parameter table gives when the call leaves the
// argument out. A zero (or -1 where noted) means "the part's own": the simulator works it
// out when it builds the car (see resolveDrivetrain in drivetrain.h).
#pragma once
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pistara {

// The script's units, for the defaults below.
inline constexpr double kDtLb = 0.45359237;
inline constexpr double kDtLbFt = 1.3558179483314004;
inline constexpr double kDtRpm = 0.10471975511965977;

struct GearDescription {
  double ratio = 1;
  double shiftRpmRadS = 0;   // automatic upshift point out of this gear; 0: the redline
  double shiftTimerS = 0;    // shift out of this gear this long after the car moves; 0: none
};

struct CarBodyDescription {
  double massKg = 3400 * kDtLb;      // 3400 lb, race weight with the driver
  double rearWeight = 0.52;          // static share on the rear tyres
  double cgHeightM = 0.508;          // 20 in
  double wheelbaseM = 2.7432;        // 108 in
  double frontalAreaM2 = 2;
  double dragCoefficient = 0.35;
  double downforceCoefficient = 0;
  double rearDownforceShare = 0.6;
  double frontTireDiameterM = 0.6604;  // 26 in
  double frontWheelInertia = 1.2;      // each front wheel, kg m^2
  double frontGrip = 0.9;
  double frontBrakeTorqueNm = 2400 * kDtLbFt;
  double rearBrakeTorqueNm = 1200 * kDtLbFt;
  double rolloutM = 0.2921;            // 11.5 in
  double parachuteDragAreaM2 = 0;      // 0: no parachute

  // suspension(...) entries, written into car(...)
  double frontSpringNm = 0;     // axle rate; 0: from the weight
  double rearSpringNm = 0;
  double frontRebound = 0.3;    // tenths of a click
  double frontBump = 0.6;
  double rearRebound = 0.5;
  double rearBump = 0.4;
  double antiSquat = 0.6;
  double frontTravelM = 0.1016;      // 4 in
  double wheelieBarLengthM = 0;      // 0: no wheelie bar
  double wheelieBarHeightM = 0.0762; // 3 in
};

struct TiresDescription {
  std::string compound = "street";  // "street", "drag_radial" or "slick"
  double diameterM = 0.6604;        // 26 in
  double widthM = 0.254;            // 10 in
  double pressurePa = 0;            // 0: the compound's best
  double grip = 0;                  // peak friction coefficient; 0: the compound's
  double peakSlip = 0;              // slip ratio of the peak; 0: the compound's
  double slideGrip = 0;             // share of the peak left when spinning; 0: the compound's
  double massKg = 0;                // each tyre and wheel; 0: 22 kg
  double inertia = 0;               // each, kg m^2; 0: from mass and radius
  double relaxationLengthM = 0;     // 0: the compound's
  double rollingResistance = 0;     // 0: the compound's
  double growth = -1;               // radius growth at 200 mph; -1: the compound's
  double optimumTemperatureC = 0;   // 0: the compound's
  double temperatureSensitivity = 0;  // 0: the compound's
  double treadMassKg = 0;           // 0: the compound's
};

struct GearboxDescription {
  std::string type = "manual";       // "manual", "automatic" or "clutchless"
  std::string shiftLogic = "race";   // "race" or "street" (automatic shifting)
  double partThrottleShiftRadS = 2200 * kDtRpm;
  double shiftTimeS = 0;             // 0: the box's own
  double shiftCutTimeS = -1;         // -1: the box's own
  double shiftTorqueNm = 0;          // 0: the box's own
  double efficiency = 0.96;
  double inputInertia = 0.03;
  double outputInertia = 0.02;
  bool autoShift = false;
  bool autoShiftGiven = false;       // false: automatics shift by themselves, others not
  std::vector<GearDescription> gears;  // forward gears, first gear first
};

struct ConverterDescription {
  double stallSpeedRadS = 2500 * kDtRpm;
  double stallTorqueNm = 0;          // 0: sized to the engine
  double torqueRatio = 2;
  double couplingPoint = 0.87;
  double impellerInertia = 0.1;
  double turbineInertia = 0.04;
  bool lockup = false;
  double lockupTorqueNm = 700 * kDtLbFt;
  double lockupSpeedMs = 0;          // locks by itself in top gear above it; 0: never
};

struct ClutchDescription {
  double torqueNm = 600 * kDtLbFt;   // fully clamped
  double baseTorqueNm = 0;           // launch clutch right after let-out; 0: 35 % of full
  double releaseTimeS = 0;           // launch clutch timer; 0: 0.6 s
  double centrifugalTorqueNm = 0;
  double centrifugalRadS = 8000 * kDtRpm;
  double inertia = 0.02;
  double massKg = 8;
};

struct DrivetrainDescription {
  CarBodyDescription car;
  TiresDescription tires;
  GearboxDescription gearbox;
  ConverterDescription converter;  // automatics
  ClutchDescription clutch;        // manual and clutchless boxes
  bool hasConverter = false;       // a torque_converter(...) was given
  bool hasClutch = false;          // a clutch(...) was given
  double rearGear = 3.73;
  double rearGearEfficiency = 0.96;
  double axleInertia = 0.4;        // at wheel speed, kg m^2
  double launchRpmRadS = 0;        // two-step; 0: off
  double trackGrip = 1;
  double ambientTemperatureC = 25;
  double startSetbackM = 0;
};

// The arguments the call's objects take, for the interpreter's vocabulary and checks.
// object is "drivetrain", "car", "tires", "gearbox", "torque_converter" or "clutch";
// a number is already in SI (the script's units multiply it).
enum class DrivetrainArgumentKind { number, text, flag, object };
struct DrivetrainArgument {
  std::string_view object;
  std::string_view name;
  DrivetrainArgumentKind kind;
};
std::span<const DrivetrainArgument> drivetrainArguments();

// Set one argument. Errors are short: "car: unknown argument 'mas'",
// "tires: unknown compound 'soft'"; the interpreter adds the file and line.
std::expected<void, std::string> setDrivetrainNumber(DrivetrainDescription& d, std::string_view object,
                                                     std::string_view name, double value);
std::expected<void, std::string> setDrivetrainText(DrivetrainDescription& d, std::string_view object,
                                                   std::string_view name, std::string_view value);
std::expected<void, std::string> setDrivetrainFlag(DrivetrainDescription& d, std::string_view object,
                                                   std::string_view name, bool value);
// gearbox(...).gear(ratio, shift_rpm: ..., shift_timer: ...)
std::expected<void, std::string> addDrivetrainGear(DrivetrainDescription& d, const GearDescription& gear);

}  // namespace pistara
