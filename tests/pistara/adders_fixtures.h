// Hand-built power adders on the fixture V8, with the arguments the game's script
// generation writes for them (a 6-71 Roots blower at 10 percent overdrive, a 76 mm
// turbocharger with the default 12 psi spring, a 150 hp wet nitrous kit).
#pragma once
#include "engine_fixtures.h"

namespace pistara::fixtures {

inline constexpr double kPsi = 6894.757;
inline constexpr double kCubicInch = 16.387064e-6;
inline constexpr double kMm = 1e-3;
inline constexpr double kHp = 745.7;

// The 454 on pump gas rated 93, so its end gas can knock.
inline EngineDescription ratedV8(double octane = 93, const V8Options& o = {}) {
  EngineDescription d = bigBlockV8(o);
  d.fuel.octane = octane;
  return d;
}

inline Supercharger rootsBlower(double displacementCi = 411, double driveRatio = 1.1) {
  Supercharger s;
  s.type = "roots";
  s.displacementM3 = displacementCi * kCubicInch;
  s.driveRatio = driveRatio;
  s.efficiency = 0.55;
  s.volumetricEfficiency = 0.86;
  s.lobes = 3;
  s.gearTeeth = 34;
  s.bypassValve = true;
  s.drawThrough = true;
  s.whineVolume = 1;
  return s;
}

// A blower motor: lower compression, two four-barrels on the blower, a little less timing,
// race gas.
inline EngineDescription rootsV8(double driveRatio = 1.1) {
  V8Options o;
  o.chamberCc = 122;  // about 8.4:1
  o.timingShiftDeg = -4;
  EngineDescription d = bigBlockV8(o);
  d.engine.name = "454 with a 6-71";
  d.intakes[0].throttleFlowM3s = 1500 * kCfm;
  d.fuel.octane = 110;
  d.superchargers = {rootsBlower(411, driveRatio)};
  return d;
}

inline Turbocharger turbo76() {
  Turbocharger t;
  t.count = 1;
  t.compressorInducerM = 76 * kMm;
  t.turbineWheelM = 82 * kMm;
  t.turbineAr = 0.96;
  t.wastegateSpringPa = 12 * kPsi;
  t.wastegateDiameterM = 46 * kMm;
  t.wastegateSpanPa = 2 * kPsi;
  t.blowOffValve = true;
  t.intercoolerEffectiveness = 0.7;
  return t;
}

inline EngineDescription turboV8() {
  V8Options o;
  o.chamberCc = 118;  // about 8.6:1
  o.timingShiftDeg = -6;
  EngineDescription d = bigBlockV8(o);
  d.engine.name = "454 with a 76 mm turbo";
  d.intakes[0].throttleFlowM3s = 1200 * kCfm;
  d.fuel.octane = 110;
  d.turbochargers = {turbo76()};
  return d;
}

inline Nitrous wetKit(double shotHp = 150) {
  Nitrous n;
  n.kit = "wet";
  n.shotW = shotHp * kHp;
  n.minRpm = 3000;
  n.armThrottle = 0.9;
  n.timingRetardRad = 4 * kDeg;
  n.bottleSizeKg = 10 * 0.45359237;
  n.bottlePressurePa = 950 * kPsi;
  return n;
}

inline EngineDescription nitrousV8(double shotHp = 150) {
  EngineDescription d = bigBlockV8();
  d.engine.name = "454 on nitrous";
  d.nitrous = {wetKit(shotHp)};
  return d;
}

}  // namespace pistara::fixtures
