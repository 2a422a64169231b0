#include "engine/adders.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/flow_ops.h"

namespace pistara::engine {
namespace {

constexpr double kRadSToRpm = 60.0 / (2 * 3.14159265358979323846);

// The share of an exhaust system's volume ahead of a turbine (the turbo manifold); the rest
// is the downpipe and the pipes behind it.
constexpr double kTurbineInletShare = 0.35;

bool blowerDrawsThrough(const Supercharger& s) { return s.drawThrough && s.type != "centrifugal"; }

}  // namespace

int PowerAdders::intakeVolumes(const EngineDescription& d) {
  return (d.turbochargers.empty() ? 0 : 1) + (d.superchargers.empty() ? 0 : 1);
}

int PowerAdders::exhaustVolumes(const EngineDescription& d, int exhausts) {
  return d.turbochargers.empty() ? 0 : exhausts;
}

void PowerAdders::build(const EngineDescription& d, Engine& g) {
  plenum0 = g.plenum0;
  plenums = g.intakes;
  int next = 0;  // the next intake-side volume, ahead of the plenums
  int source = -1;
  if (!d.turbochargers.empty()) {
    hasTurbo = true;
    turbo = TurboSet::build(d.turbochargers.front());
    turbo.charge = next++;
    g.vol[size_t(turbo.charge)] = turbo.plumbingM3;
    turbo.plenum = plenum0;
    turbo.sys0 = g.sys0;
    turbo.systems = g.exhausts;
    turbo.down0 = g.sys0 + g.exhausts;
    for (int j = 0; j < g.exhausts; ++j) {
      size_t sys = size_t(g.sys0 + j), down = size_t(turbo.down0 + j);
      double whole = g.vol[sys];
      g.vol[sys] = std::max(5e-4, kTurbineInletShare * whole);
      g.vol[down] = std::max(5e-4, (1.0 - kTurbineInletShare) * whole);
    }
    source = turbo.charge;
  }
  if (!d.superchargers.empty()) {
    hasBlower = true;
    blower = Blower::build(d.superchargers.front(), g.displacementM3);
    if (std::isfinite(d.fuel.latentHeatJkg) && std::isfinite(d.fuel.molecularMassKg) && d.fuel.molecularMassKg > 0) {
      blower.fuelLatentJkg = std::clamp(d.fuel.latentHeatJkg, 0.0, 5e6);
      blower.fuelMolarKg = d.fuel.molecularMassKg;
    }
    int own = next++;
    g.vol[size_t(own)] = blower.plumbingM3;
    blower.plenum = plenum0;
    if (blowerDrawsThrough(d.superchargers.front())) {
      // Carburettor on top: the throttles feed the blower, the blower feeds the plenums.
      throttleInto = own;
      blower.inlet = own;
      blower.outlet = plenum0;
      blower.outlets = plenums;
    } else {
      blower.inlet = source;
      blower.outlet = own;
      blower.outlets = 1;
      source = own;
    }
  }
  throttleFrom = source;
  if (!d.nitrous.empty()) {
    hasNitrous = true;
    nitrous = NitrousSystem::build(d.nitrous.front());
  }
  chargeK = g.ambientK;
}

double PowerAdders::intake(FlowOps& f, double omega) {
  double torque = 0;
  if (hasBlower) torque = blower.substep(f, omega);
  lastDragNm = torque;
  return torque;
}

double PowerAdders::spray(FlowOps& f, double fuelPerAir, double stoichFuelPerAir, double fuelLeft,
                          double& delivered) {
  delivered = 0;
  if (!hasNitrous) return 0;
  return nitrous.substep(f, plenum0, plenums, fuelPerAir, stoichFuelPerAir, fuelLeft, delivered);
}

bool PowerAdders::exhaust(FlowOps& f, const double* outletAreas) {
  if (!hasTurbo) return false;
  turbo.substep(f, outletAreas);
  return true;
}

void PowerAdders::step(Engine& g, double h, const Controls& c) {
  const double a = std::min(1.0, h / 0.05);
  if (hasTurbo) {
    double target = c.boostTargetPa > 0 ? c.boostTargetPa : 0.0;
    turbo.step(h, g.ambientPa, target);
  }
  if (hasNitrous) {
    double rpm = g.omega * kRadSToRpm;
    bool running = c.ignition && rpm > 300 && !g.health.blown();
    nitrous.step(h, c.nitrous, c.throttle, rpm, running);
  }
  blowerDragNm += (lastDragNm - blowerDragNm) * a;
  chargeK += (g.temp[size_t(plenum0)] - chargeK) * a;
  double out = g.press[size_t(plenum0)];
  if (hasBlower && blower.outlet >= 0) out = g.press[size_t(blower.outlet)];
  if (hasTurbo) out = g.press[size_t(turbo.charge)];
  compressorOutPa += (out - compressorOutPa) * a;
}

}  // namespace pistara::engine
