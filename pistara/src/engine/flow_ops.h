// The gas moves of one fluid sub-step for the parts outside the engine's own loop
// (compressors, blowers, turbines, nitrous): the same rules as the engine's own flows,
// writing into the same per-sub-step accumulators. Volume -1 is the atmosphere.
#pragma once
#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/gas.h"

namespace pistara::engine {

struct FlowOps {
  Engine& g;
  double h;
  double takenGas = 0, takenLiquid = 0;  // the nitrous the last take() carried off

  double p0() const { return g.ambientPa; }
  double t0() const { return g.ambientK; }
  double p(int k) const { return k < 0 ? g.ambientPa : g.press[size_t(k)]; }
  double t(int k) const { return k < 0 ? g.ambientK : g.temp[size_t(k)]; }
  double rho(int k) const { return k < 0 ? g.ambientPa / (kR * g.ambientK) : g.m[size_t(k)] / g.vol[size_t(k)]; }
  double stiff(int k) const { return k < 0 ? 0.0 : kGamma * kR / g.vol[size_t(k)]; }

  // Takes dmass out of volume a with its enthalpy, burnt share, fuel and nitrous; answers what
  // was taken (never more than a fair share of what a holds) and the fuel and burnt mass with it.
  double take(int a, double dmass, double& fuel, double& burnt) {
    takenGas = takenLiquid = 0;
    if (a < 0) {
      fuel = 0;
      burnt = 0;
      return dmass;
    }
    size_t k = size_t(a);
    dmass = std::min(dmass, 0.45 * g.m[k]);
    double inv = 1.0 / std::max(g.m[k], 1e-12);
    fuel = dmass * g.mf[k] * inv;
    burnt = dmass * g.mb[k] * inv;
    GasFlow& fl = g.flow[k];
    fl.mass -= dmass;
    fl.energy -= dmass * kCp * g.temp[k];
    fl.fuel -= fuel;
    fl.burnt -= burnt;
    if (g.carriesNitrous) {
      NitrousFlow& n = g.n2oFlow[k];
      takenGas = dmass * g.n2oGas[k] * inv;
      takenLiquid = dmass * g.n2oLiquid[k] * inv;
      n.gas -= takenGas;
      n.liquid -= takenLiquid;
    }
    return dmass;
  }

  // Adds dmass to volume b carrying `enthalpy` joules in all.
  void give(int b, double dmass, double enthalpy, double fuel, double burnt) {
    if (b < 0) return;
    size_t k = size_t(b);
    GasFlow& fl = g.flow[k];
    fl.mass += dmass;
    fl.energy += enthalpy;
    fl.fuel += fuel;
    fl.burnt += burnt;
  }

  // Adds nitrous to volume b, kg: its vapour (whose gas give() has already added) and its mist.
  void giveNitrous(int b, double gas, double liquid) {
    if (b < 0 || !g.carriesNitrous) return;
    NitrousFlow& n = g.n2oFlow[size_t(b)];
    n.gas += gas;
    n.liquid += liquid;
  }

  // Moves dmass from a to b at a's temperature; answers the mass moved.
  double move(int a, int b, double dmass) {
    if (dmass <= 0) return 0;
    double fuel, burnt;
    double ta = t(a);
    dmass = take(a, dmass, fuel, burnt);
    // Air drawn back in at a tail pipe meets exhaust gas first.
    if (a < 0 && b >= g.prim0) burnt = dmass;
    give(b, dmass, dmass * kCp * ta, fuel, burnt);
    giveNitrous(b, takenGas, takenLiquid);
    return dmass;
  }

  // Quasi-steady compressible flow between a and b through an orifice; answers the mass
  // moved from a to b this sub-step (negative when it went the other way).
  double orifice(int a, int b, double area) {
    if (area <= 0) return 0;
    double pa = p(a), pb = p(b);
    int up = pa >= pb ? a : b, down = pa >= pb ? b : a;
    double pu = std::max(pa, pb), pd = std::min(pa, pb);
    if (pu <= 0) return 0;
    double tu = std::max(t(up), 50.0);
    double rate = area * pu / std::sqrt(kR * tu) * flowFunction()(pd / pu);
    double balance = (pu - pd) / ((stiff(a) + stiff(b)) * tu + 1e-30);
    double dmass = std::min(rate * h, 0.5 * balance);
    double moved = move(up, down, dmass);
    return up == a ? moved : -moved;
  }
};

}  // namespace pistara::engine
