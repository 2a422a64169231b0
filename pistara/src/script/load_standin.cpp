// Stand-in for the script runner until it lands: any readable file gives the same
// hand-built 454 cubic inch V8. Only loadEngine's signature is relied on.
#include <cmath>
#include <fstream>

#include "script/load.h"

namespace pistara {
namespace {

// The radian, metre and m^3/s factors here turn the workshop figures below into the SI values the
// description holds.
constexpr double kPi = 3.14159265358979323846;
constexpr double kInch = 0.0254;
constexpr double kDeg = kPi / 180.0;
constexpr double kCfm = 0.0283168466 / 60.0;

// The lift follows ((1 + cos(pi u)) / 2)^shape, and u50 is the u where it passes 0.050 inch, so
// the span at zero lift is the duration divided by u50. With 214 degrees, 0.480 inch and shape
// 1.6, u50 is about 0.672 and the span about 319 degrees. liftIn must be above 0.050, or u50 is 0
// or not a number.
LobeProfile lobe(double durationAt50Deg, double liftIn, double centerRad, double shape = 1.6) {
  double ratio = std::pow(0.050 / liftIn, 1.0 / shape);
  double u50 = std::acos(2.0 * ratio - 1.0) / kPi;
  LobeProfile p;
  p.spanRad = durationAt50Deg * kDeg / u50;
  p.centerRad = centerRad;
  // 129 samples, an odd count, so that i = 64 lands exactly on the peak at u = 0.
  for (int i = 0; i <= 128; ++i) {
    double u = -1.0 + 2.0 * i / 128;
    p.liftM.push_back(liftIn * kInch * std::pow((1.0 + std::cos(kPi * u)) / 2.0, shape));
  }
  return p;
}

FlowCurve flow(std::vector<double> liftIn, std::vector<double> cfm) {
  FlowCurve c;
  for (double l : liftIn) c.liftM.push_back(l * kInch);
  for (double q : cfm) c.flowM3s.push_back(q * kCfm);
  return c;
}

EngineDescription bigBlock() {
  EngineDescription d;
  d.engine.name = "454 big block";
  d.engine.starterTorqueNm = 220;
  d.engine.starterSpeedRpm = 220;
  d.engine.redlineRpm = 5500;
  d.engine.simulationFrequencyHz = 10000;
  d.crank.throwM = 2.0 * kInch;
  d.crank.momentOfInertia = 0.30;
  d.crank.frictionTorqueNm = 25;
  d.crank.rodJournalAnglesRad = {45 * kDeg, 135 * kDeg, 315 * kDeg, 225 * kDeg};
  Bank left, right;
  left.angleRad = 45 * kDeg;
  right.angleRad = -45 * kDeg;
  left.positionX = -1;
  right.positionX = 1;
  for (Bank* b : {&left, &right}) {
    b->boreM = 4.25 * kInch;
    b->deckHeightM = 9.8 * kInch;
  }
  // The banks are copied here, so changes to left and right must come before.
  d.banks = {left, right};
  CylinderHead head;
  head.chamberVolumeM3 = 104e-6;
  head.intakeRunnerVolumeM3 = 250e-6;
  head.intakeRunnerAreaM2 = 14.0e-4;
  head.exhaustRunnerVolumeM3 = 110e-6;
  head.exhaustRunnerAreaM2 = 12.0e-4;
  head.intakeFlow = flow({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {75, 150, 215, 262, 295, 310});
  head.exhaustFlow = flow({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {60, 120, 165, 195, 215, 225});
  d.heads = {head};
  Intake in;
  in.plenumVolumeM3 = 2.5e-3;
  in.throttleFlowM3s = 750 * kCfm;
  in.idleFlowM3s = 6.0 * kCfm;
  in.runnerFlowM3s = 330 * kCfm;
  in.runnerLengthM = 7 * kInch;
  d.intakes = {in};
  Exhaust ex;
  ex.outletFlowM3s = 520 * kCfm;
  ex.primaryTubeLengthM = 32 * kInch;
  ex.primaryFlowM3s = 330 * kCfm;
  ex.volumeM3 = 9e-3;
  d.exhausts = {ex, ex};
  // Angles count from the firing top dead centre, with overlap at 360 degrees: the intake peaks at
  // 468 and the exhaust at 244.
  LobeProfile inLobe = lobe(214, 0.480, 2 * kPi + 108 * kDeg);
  LobeProfile exLobe = lobe(224, 0.500, 2 * kPi - 116 * kDeg);
  const int firing[8] = {1, 8, 4, 3, 6, 5, 7, 2};
  for (int c = 1; c <= 8; ++c) {
    Cylinder cyl;
    cyl.bank = (c % 2 == 1) ? 0 : 1;
    // Cylinders pair up on the four journals: 1 and 2 on journal 0, 7 and 8 on journal 3.
    cyl.rodJournal = (c - 1) / 2;
    cyl.rodLengthM = 6.135 * kInch;
    cyl.compressionHeightM = 1.645 * kInch;
    cyl.intakeLobe = inLobe;
    cyl.exhaustLobe = exLobe;
    // The place in the firing order times 90 degrees must be a top dead centre of that cylinder.
    // Cylinder 8 is second, so 90; its journal at 225 plus 90 makes 315, the same angle as its
    // bank's -45.
    int order = 0;
    while (firing[order] != c) ++order;
    cyl.sparkAngleRad = order * 90 * kDeg;
    cyl.exhaustSystem = cyl.bank;
    d.cylinders.push_back(cyl);
  }
  d.ignition.timing = {{0, 28 * kDeg}, {1200, 28 * kDeg}, {2000, 30 * kDeg}, {3000, 32 * kDeg},
                       {4000, 36 * kDeg}, {7000, 36 * kDeg}};
  d.ignition.revLimitRpm = 6000;
  d.ignition.limiterDurationS = 0.05;
  return d;
}

}  // namespace

std::expected<EngineDescription, std::string> loadEngine(const std::string& scriptPath,
                                                         const std::vector<std::string>&) {
  std::ifstream f(scriptPath);
  if (!f) {
    // The message names the file without its folders.
    auto slash = scriptPath.find_last_of('/');
    return std::unexpected("cannot open " + (slash == std::string::npos ? scriptPath : scriptPath.substr(slash + 1)));
  }
  return bigBlock();
}

}  // namespace pistara
