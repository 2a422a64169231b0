#include "drivetrain/converter.h"

#include <algorithm>
#include <cmath>

namespace pistara::dt {

namespace {
constexpr double kRpm = 0.10471975511965977;
constexpr double kLbFt = 1.3558179483314004;
// Driven backwards (the car pushing the engine) a converter holds less than forwards.
constexpr double kOverrunShare = 0.6;
}  // namespace

void Converter::size(double stallRadS, double stallTorqueNm) {
  stallRadS = std::max(stallRadS, 50.0);
  stallTorqueNm = std::max(stallTorqueNm, 20.0);
  kFactor = stallRadS / std::sqrt(stallTorqueNm);
}

double Converter::kFactorRpmLbFt() const { return kFactor / kRpm * std::sqrt(kLbFt); }

Converter::Torques Converter::torques(double wp, double wt) const {
  const double k2 = kFactor * kFactor;
  const double fade = 1 - couplingPoint;
  Torques t{0, 0, 1, 0, 0};
  if (wp >= 0 && wt <= wp) {
    if (wp < 1e-9) return t;
    double sr = std::max(wt, 0.0) / wp;
    double base = wp * wp / k2;
    if (sr < couplingPoint) {
      t.ratio = stallRatio - (stallRatio - 1) * sr / couplingPoint;
      t.impellerNm = base;
      t.turbineNm = base * t.ratio;
      t.dImpeller = 2 * wp / k2;
      if (wt > 0) t.dTurbine = -(stallRatio - 1) * wp / (couplingPoint * k2);
    } else {
      // base * (1 - sr) / fade = (wp^2 - wp*wt) / (k2 * fade)
      t.impellerNm = base * (1 - sr) / fade;
      t.turbineNm = t.impellerNm;
      t.dImpeller = (2 * wp - wt) / (k2 * fade);
      t.dTurbine = -wp / (k2 * fade);
    }
    return t;
  }
  if (wt > wp && wt > 0) {
    // Overrun: the turbine drives the impeller; no multiplication.
    double w = wt;
    double inv = std::max(wp, 0.0) / w;  // impeller over turbine
    double x = std::min(1.0, (1 - inv) / fade);
    double torque = -kOverrunShare * w * w / k2 * x;
    t.impellerNm = torque;
    t.turbineNm = torque;
    if (x < 1) {
      // torque = -share * (w^2 - w*wp) / (k2*fade)
      t.dTurbine = -kOverrunShare * (2 * w - std::max(wp, 0.0)) / (k2 * fade);
      t.dImpeller = kOverrunShare * w / (k2 * fade);
    } else {
      t.dTurbine = -2 * kOverrunShare * w / k2;
    }
    return t;
  }
  // Impeller turning backwards (engine stopped and rocked back): treat symmetrically.
  double base = wp * std::abs(wp) / k2;
  t.impellerNm = base;
  t.turbineNm = base;
  t.dImpeller = 2 * std::abs(wp) / k2;
  return t;
}

}  // namespace pistara::dt
