// Ideal-gas constants and compressible orifice flow shared by every gas volume.
#pragma once
#include <algorithm>
#include <cmath>

namespace pistara::engine {

// One gas for everything: a compromise between the fresh charge (about 1.37) and
// burnt gas (about 1.28), so compression and expansion both come out near right.
inline constexpr double kGamma = 1.33;
inline constexpr double kR = 287.0;
inline constexpr double kCv = kR / (kGamma - 1.0);
inline constexpr double kCp = kCv + kR;
// A blower or a compressor squeezes fresh air, not the compromise gas: at air's gamma the
// same pressure ratio heats the charge about a sixth more, for about the same work.
inline constexpr double kAirGamma = 1.4;
inline constexpr double kAirCp = kAirGamma * kR / (kAirGamma - 1.0);

inline constexpr double kAmbientPa = 101325.0;
inline constexpr double kAmbientK = 298.15;
inline constexpr double kAirDensity = kAmbientPa / (kR * kAmbientK);

// Rated flows: heads are flowed at 28 inH2O, carburettors, throttles and pipes at 1.5 inHg.
inline constexpr double kHeadRatedDropPa = 6974.0;
inline constexpr double kCarbRatedDropPa = 5079.0;
inline constexpr double kRatedDensity = 1.204;

// The engine's gas has air's molar mass, kg a mole.
inline constexpr double kGasMolarKg = 0.028965;
// Moles of O2 in a kilogram of dry air.
inline constexpr double kO2MolesPerKgAir = 0.2095 / kGasMolarKg;

// Effective orifice area of a part that passes ratedFlow m^3/s of standard air at dropPa.
inline double effectiveArea(double ratedFlowM3s, double dropPa) {
  return std::max(0.0, ratedFlowM3s) / std::sqrt(2.0 * dropPa / kRatedDensity);
}

// A runner's or a primary's flow loss: the drop is loss * q |q| / rho for a mass flow q, so a
// part rated at ratedFlow m^3/s of standard air at dropPa passes just that at that drop.
inline double pipeLoss(double ratedFlowM3s, double dropPa) {
  double area = effectiveArea(ratedFlowM3s, dropPa);
  return area > 0 ? 1.0 / (2.0 * area * area) : 0.0;
}

// One step of a pipe's mass flow q under a drop dp: dq/dt = (dp - loss q |q| / rho) / inertance,
// with gain = h / inertance and the loss taken implicitly, so a long step cannot overshoot.
inline double pipeStep(double q, double dp, double gain, double loss, double invRho) {
  return (q + gain * dp) / (1.0 + gain * loss * std::abs(q) * invRho);
}

// The same for a primary where it meets its collector: the swing of its flow from its slow mean
// sends a wave down the collector pipe, whose gas resists it by its wave resistance z (its
// speed of sound over the pipe's area), taken implicitly too. A steady flow meets pipeStep's law.
inline double wavePipeStep(double q, double dp, double gain, double loss, double invRho, double z, double mean) {
  return (q + gain * (dp + z * mean)) / (1.0 + gain * (loss * std::abs(q) * invRho + z));
}

// The subsonic flow function divided by sqrt(1 - pr), which is smooth up to pr = 1, tabulated
// so a flow costs one lookup and one sqrt instead of two pow calls.
struct FlowFunction {
  static constexpr int kSize = 512;
  double critical = 0;  // pressure ratio at which the flow chokes
  double choked = 0;    // flow function when choked
  double scale = 0;     // table entries per unit of pressure ratio
  float table[kSize + 2] = {};

  FlowFunction() {
    const double g = kGamma;
    critical = std::pow(2.0 / (g + 1.0), g / (g - 1.0));
    choked = std::sqrt(g) * std::pow(2.0 / (g + 1.0), (g + 1.0) / (2.0 * (g - 1.0)));
    scale = kSize / (1.0 - critical);
    for (int i = 0; i <= kSize + 1; ++i) {
      double pr = critical + (1.0 - critical) * std::min(1.0, double(i) / kSize);
      double v;
      if (pr > 1.0 - 1e-9) {
        v = std::sqrt(2.0);
      } else {
        double phi2 = 2.0 * g / (g - 1.0) * (std::pow(pr, 2.0 / g) - std::pow(pr, (g + 1.0) / g));
        v = std::sqrt(std::max(0.0, phi2) / (1.0 - pr));
      }
      table[i] = float(v);
    }
  }

  // The flow function over sqrt(1 - pr), for pr between critical and 1.
  double reduced(double pr) const {
    double x = (pr - critical) * scale;
    int i = std::min(int(x), kSize);
    double f = x - i;
    return table[i] + (table[i + 1] - table[i]) * f;
  }

  // Flow function of pressure ratio pr = pDown / pUp in [0, 1].
  double operator()(double pr) const {
    if (pr <= critical) return choked;
    if (pr >= 1.0) return 0.0;
    double x = (pr - critical) / (1.0 - critical) * kSize;
    int i = int(x);
    double f = x - i;
    double g = table[i] + (table[i + 1] - table[i]) * f;
    return g * std::sqrt(1.0 - pr);
  }
};

const FlowFunction& flowFunction();

}  // namespace pistara::engine
