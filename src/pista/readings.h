// The simulator's readings of one tick, made from the arrays of doubles the library fills.
#pragma once

#include <array>

namespace pista {

// kPa to psi.
inline constexpr double kPaToPsi = 0.1450377438972831;

// Array lengths the library is asked to fill.
inline constexpr int engineReadingCount = 15;
inline constexpr int extReadingCount = 32;
inline constexpr int extReadingCountBasic = 24;
inline constexpr int drivetrainReadingCount = 54;
inline constexpr int audioParamCount = 10;

struct Readings {
    double RPM = 0;
    double Redline = 0;
    double ManifoldKPa = 0;
    double DynoTorqueNm = 0;
    double SpeedKmh = 0;
    double Throttle = 0;
    double Litres = 0;
    int Gear = 0;
    int Gears = 0;
    int Cylinders = 0;
    double Latency = 0;      // s
    double PhysicsTime = 0;  // s the library's last step took
    bool Ignition = false;
    bool Starter = false;
    bool Dyno = false;
};

struct ExtReadings {
    double BoostPsi = 0;
    double CompressorOutPsi = 0;
    double TurboRPM = 0;
    double BlowerRPM = 0;
    double Wastegate = 0;
    double Knock = 0;
    int KnockCount = 0;
    double ChargeTempC = 0;
    double BlowerDragNm = 0;
    bool NitrousOn = false;
    double NitrousGps = 0;
    double NitrousLeftKg = 0;
    double BlowOff = 0;
    double Surge = 0;
    double PressureRatio = 0;
    double CompressorEff = 0;
    double Damage = 0;  // 1 or more: blown
    double BackPressurePsi = 0;
    double AirFlowKgs = 0;
    int Misfires = 0;
    int HydraulicLocks = 0;
    int DeadCylinders = 0;
    double Enrichment = 0;
    double TimingOffset = 0;  // degrees
    double FuelGps = 0;
    double FuelSupply = 0;  // fraction of the demand met
    double FuelUsedKg = 0;
    double FuelMJkg = 0;
};

// Speeds in mph, distances in feet, times in seconds.
struct DrivetrainReadings {
    double SpeedMph = 0;
    double DistanceFt = 0;  // front axle from the start line, negative behind it
    double AccelG = 0;
    double WheelMph = 0;
    double Slip = 0;
    double RearLoad = 0;
    double ConverterSlip = 0;
    double TurbineRPM = 0;
    double InputRPM = 0;
    int Gear = 0;  // -2 reverse, -1 neutral, 0 first, 1 second, ...
    bool Shifting = false;
    double ClutchSlipRPM = 0;
    double RunTimer = 0;
    double T60 = 0;
    double T330 = 0;
    double T660 = 0;
    double Trap660 = 0;
    double T1000 = 0;
    double T1320 = 0;
    double Trap1320 = 0;
    double TireTempC = 0;
    bool Finished = false;
    double ClutchTempC = 0;
    double ConverterTempC = 0;
    double SinceLaunch = 0;
    bool PreStaged = false;
    bool Staged = false;
    bool Wheelie = false;
    double TractionUsed = 0;
    double AxleTorqueNm = 0;
    bool IgnitionCut = false;
    bool Transbrake = false;
    bool LineLock = false;
    double Brake = 0;
    bool Parachute = false;
    int Gears = 0;
    bool AutoShift = false;
    bool GearGrind = false;
    double OverallRatio = 0;
    double TireRadiusIn = 0;
    bool Lockup = false;
    double ClutchPedal = 0;
    bool Wheelspin = false;
    double PeakAccelG = 0;
    double ConverterMult = 0;
    double GearboxTorqueNm = 0;
    bool Backing = false;  // rolling backwards
    double PitchDeg = 0;
    double FrontLiftIn = 0;
    double BarLoad = 0;
    double SquatIn = 0;
    double FrontLoad = 0;
    double PeakLiftIn = 0;
    bool BarDown = false;
    bool Flipped = false;
};

// A reading that is not a finite number counts as 0, so a NaN from the library cannot spread
// through the game's models and speech.
double finiteOr0(double v);
// Truncated toward zero and held to the int range; not finite is 0.
int toInt(double v);

Readings readingsFrom(const std::array<double, engineReadingCount>& e);
ExtReadings extReadingsFrom(const std::array<double, extReadingCount>& e);
DrivetrainReadings drivetrainReadingsFrom(const std::array<double, drivetrainReadingCount>& e);

}  // namespace pista
