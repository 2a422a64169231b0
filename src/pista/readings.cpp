/*
 * Turns the arrays of doubles filled by the library into the reading structs. The indices are the
 * library's element positions, so they have to change together with the array lengths in the
 * header. Plain numbers pass through finiteOr0, whole numbers are truncated and held to the int
 * range, and flags are true for a finite value other than zero. Some pressures are converted to
 * psi and two speeds lose their sign on the way.
 */
#include "pista/readings.h"

#include <cmath>
#include <limits>

namespace pista {

double finiteOr0(double v) { return std::isfinite(v) ? v : 0.0; }

// 2.9 gives 2, -2.9 gives -2 and 1e12 gives the largest int. Infinity gives 0 and not a limit,
// because finiteOr0 runs first.
int toInt(double v) {
    v = std::trunc(finiteOr0(v));
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // Compared as doubles before the cast, since casting a double outside the int range is
    // undefined behaviour.
    if (v <= lo) return std::numeric_limits<int>::min();
    if (v >= hi) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

namespace {

// Refers to the caller's array without copying it, so it must not outlive that array. The index is
// not checked and has to be below N.
template <std::size_t N>
struct elements {
    const std::array<double, N>& raw;
    double num(std::size_t i) const { return finiteOr0(raw[i]); }
    int whole(std::size_t i) const { return toInt(raw[i]); }
    bool flag(std::size_t i) const { return num(i) != 0; }
};

}  // namespace

Readings readingsFrom(const std::array<double, engineReadingCount>& raw) {
    const elements<engineReadingCount> e{raw};
    Readings r;
    r.RPM = e.num(0);
    r.Redline = e.num(1);
    r.ManifoldKPa = e.num(2);
    r.DynoTorqueNm = e.num(3);
    r.SpeedKmh = e.num(4);
    r.Throttle = e.num(5);
    r.Litres = e.num(6);
    r.Gear = e.whole(7);
    r.Gears = e.whole(8);
    r.Cylinders = e.whole(9);
    r.Latency = e.num(10);
    r.PhysicsTime = e.num(11);
    r.Ignition = e.flag(12);
    r.Starter = e.flag(13);
    r.Dyno = e.flag(14);
    return r;
}

ExtReadings extReadingsFrom(const std::array<double, extReadingCount>& raw) {
    const elements<extReadingCount> e{raw};
    ExtReadings r;
    r.BoostPsi = e.num(0) * kPaToPsi;
    r.CompressorOutPsi = e.num(1) * kPaToPsi;
    r.TurboRPM = e.num(2);
    r.BlowerRPM = e.num(3);
    r.Wastegate = e.num(4);
    r.Knock = e.num(5);
    r.KnockCount = e.whole(6);
    r.ChargeTempC = e.num(7);
    r.BlowerDragNm = e.num(8);
    r.NitrousOn = e.flag(9);
    r.NitrousGps = e.num(10);
    r.NitrousLeftKg = e.num(11);
    r.BlowOff = e.num(12);
    r.Surge = e.num(13);
    r.PressureRatio = e.num(14);
    r.CompressorEff = e.num(15);
    r.Damage = e.num(16);
    r.BackPressurePsi = e.num(17) * kPaToPsi;
    r.AirFlowKgs = e.num(18);
    r.Misfires = e.whole(19);
    r.HydraulicLocks = e.whole(20);
    r.DeadCylinders = e.whole(21);
    r.Enrichment = e.num(22);
    r.TimingOffset = e.num(23);
    // 24 to 27 are not read.
    r.FuelGps = e.num(28);
    // When only the basic 24 elements were asked for, this keeps what the caller put in
    // beforehand, which Sim::Ext sets to 1.
    r.FuelSupply = e.num(29);
    r.FuelUsedKg = e.num(30);
    r.FuelMJkg = e.num(31);
    return r;
}

DrivetrainReadings drivetrainReadingsFrom(const std::array<double, drivetrainReadingCount>& raw) {
    const elements<drivetrainReadingCount> e{raw};
    DrivetrainReadings r;
    // The sign goes into Backing: -3 gives a speed of 3 with Backing true, while -0.03 gives 0.03
    // with Backing false, so a slight drift at standstill does not count as rolling back.
    r.SpeedMph = std::fabs(e.num(0));
    r.Backing = e.num(0) < -0.05;
    r.DistanceFt = e.num(1);
    r.AccelG = e.num(2);
    // The wheel speed drops its sign without a flag; Backing follows the car's speed alone.
    r.WheelMph = std::fabs(e.num(3));
    r.Slip = e.num(4);
    r.RearLoad = e.num(5);
    r.ConverterSlip = e.num(6);
    r.TurbineRPM = e.num(7);
    r.InputRPM = e.num(8);
    r.Gear = e.whole(9);
    r.Shifting = e.flag(10);
    r.ClutchSlipRPM = e.num(11);
    r.RunTimer = e.num(12);
    r.T60 = e.num(13);
    r.T330 = e.num(14);
    r.T660 = e.num(15);
    r.Trap660 = e.num(16);
    r.T1000 = e.num(17);
    r.T1320 = e.num(18);
    r.Trap1320 = e.num(19);
    r.TireTempC = e.num(20);
    r.Finished = e.flag(21);
    r.ClutchTempC = e.num(22);
    r.ConverterTempC = e.num(23);
    r.SinceLaunch = e.num(24);
    r.PreStaged = e.flag(25);
    r.Staged = e.flag(26);
    r.Wheelie = e.flag(27);
    r.TractionUsed = e.num(28);
    r.AxleTorqueNm = e.num(29);
    r.IgnitionCut = e.flag(30);
    r.Transbrake = e.flag(31);
    r.LineLock = e.flag(32);
    r.Brake = e.num(33);
    r.Parachute = e.flag(34);
    r.Gears = e.whole(35);
    r.AutoShift = e.flag(36);
    r.GearGrind = e.flag(37);
    r.OverallRatio = e.num(38);
    r.TireRadiusIn = e.num(39);
    r.Lockup = e.flag(40);
    r.ClutchPedal = e.num(41);
    r.Wheelspin = e.flag(42);
    r.PeakAccelG = e.num(43);
    r.ConverterMult = e.num(44);
    r.GearboxTorqueNm = e.num(45);
    r.PitchDeg = e.num(46);
    r.FrontLiftIn = e.num(47);
    r.BarLoad = e.num(48);
    r.BarDown = e.flag(49);
    r.SquatIn = e.num(50);
    r.FrontLoad = e.num(51);
    r.Flipped = e.flag(52);
    r.PeakLiftIn = e.num(53);
    return r;
}

}  // namespace pista
