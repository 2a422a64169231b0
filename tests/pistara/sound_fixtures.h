// Engines and exhausts for the sound tests: the big block with the exhaust layouts the car
// builder writes, a flat-crank V8, and odd- and even-fire V6s.
#pragma once
#include <string>
#include <vector>

#include "engine_fixtures.h"

namespace pistara::fixtures {

// The pipes of one layout, as the car builder's exhaust block describes them (inches).
struct PipeLayout {
  std::string header = "long_tube", muffler = "chambered", crossover = "none", outlet = "tailpipe";
  double primaryTubeIn = 30, primaryDiaIn = 1.75, collectorDiaIn = 3, pipeDiaIn = 2.55, pipeLengthIn = 80;
  double tailIn = 47, bankOffsetIn = 0;
  bool perCylinder = false;  // zoomies: every cylinder its own system
  bool shared = false;       // one system for both banks (an X-pipe)
};

inline PipeLayout longTubes(std::string muffler = "chambered") {
  PipeLayout p;
  p.muffler = std::move(muffler);
  if (p.muffler == "none") p.tailIn = 0;
  return p;
}

inline PipeLayout zoomies() {
  PipeLayout p;
  p.header = "zoomie";
  p.muffler = "none";
  p.outlet = "zoomie";
  p.primaryTubeIn = 14;
  p.primaryDiaIn = 2;
  p.collectorDiaIn = 2.4;
  p.tailIn = 0;
  p.perCylinder = true;
  return p;
}

inline PipeLayout castIron() {
  PipeLayout p;
  p.header = "manifold";
  p.muffler = "stock";
  p.primaryTubeIn = 6;
  p.primaryDiaIn = 1.5;
  p.collectorDiaIn = 2.25;
  p.pipeDiaIn = 2;
  p.pipeLengthIn = 110;
  p.tailIn = 70;
  return p;
}

inline PipeLayout withCrossover(PipeLayout p, const std::string& kind) {
  p.crossover = kind;
  p.bankOffsetIn = kind == "h" ? 3.5 : 7;
  p.shared = kind == "x";
  return p;
}

// Gives every exhaust system of d its pipes: one system per bank, one for all (shared), or
// one per cylinder.
inline void fitPipes(EngineDescription& d, const PipeLayout& p) {
  Exhaust base = d.exhausts.front();
  base.primaryTubeLengthM = p.primaryTubeIn * kInch;
  base.collectorAreaM2 = kPi * 0.25 * (p.collectorDiaIn * kInch) * (p.collectorDiaIn * kInch);
  base.lengthM = (p.pipeLengthIn + p.tailIn) * kInch;
  int banks = int(d.banks.size());
  int systems = p.perCylinder ? int(d.cylinders.size()) : (p.shared ? 1 : banks);
  d.exhausts.assign(size_t(systems), base);
  d.pipeSounds.clear();
  for (size_t c = 0; c < d.cylinders.size(); ++c)
    d.cylinders[c].exhaustSystem = p.perCylinder ? int(c) : (p.shared ? 0 : d.cylinders[c].bank);
  for (int s = 0; s < systems; ++s) {
    PipeSound ps;
    ps.present = true;
    ps.exhaust = s;
    ps.header = p.header;
    ps.muffler = p.muffler;
    ps.crossover = p.crossover;
    ps.outlet = p.outlet;
    ps.primaryDiameterM = p.primaryDiaIn * kInch;
    if (!p.perCylinder) {
      ps.pipeDiameterM = p.pipeDiaIn * kInch;
      ps.pipeLengthM = p.pipeLengthIn * kInch;
    }
    ps.tailLengthM = p.tailIn * kInch;
    ps.bankOffsetM = p.bankOffsetIn * kInch;
    ps.legacyRecording = "real_engine_2";
    d.exhausts[size_t(s)].pipeSound = s;
    d.pipeSounds.push_back(ps);
  }
}

// Gives the engine a new crank: each cylinder's bank and rod journal angle (degrees), fired
// in the given order (cylinders from 1), each at the first top dead centre after the one
// before, as the ignition's wires do.
inline void recrank(EngineDescription& d, const std::vector<int>& bankOf, const std::vector<double>& journalDeg,
                    const std::vector<int>& firing) {
  const size_t n = bankOf.size();
  Cylinder proto = d.cylinders.front();
  d.cylinders.assign(n, proto);
  d.crank.rodJournalAnglesRad.clear();
  for (size_t c = 0; c < n; ++c) {
    d.cylinders[c].bank = bankOf[c];
    d.cylinders[c].rodJournal = int(c);
    d.cylinders[c].exhaustSystem = bankOf[c] % int(d.exhausts.size());
    d.crank.rodJournalAnglesRad.push_back(journalDeg[c] * kDeg);
  }
  double prev = -1e-9;
  for (size_t k = 0; k < firing.size(); ++k) {
    size_t c = size_t(firing[k] - 1);
    double tdc = std::fmod(d.banks[size_t(bankOf[c])].angleRad - journalDeg[c] * kDeg, 2 * kPi);
    if (tdc < 0) tdc += 2 * kPi;
    while (tdc <= prev + 1e-6) tdc += 2 * kPi;
    d.cylinders[c].sparkAngleRad = k == 0 ? tdc : tdc;
    prev = tdc;
  }
  // Keep every spark within one cycle from the first.
  double first = d.cylinders[size_t(firing[0] - 1)].sparkAngleRad;
  for (auto& c : d.cylinders) {
    c.sparkAngleRad -= first;
    c.sparkAngleRad = std::fmod(c.sparkAngleRad + 8 * kPi, 4 * kPi);
  }
  // The crank turned so the first in the order fires at 0.
  for (auto& j : d.crank.rodJournalAnglesRad) j += first;
}

// The big block with a flat crank: journals at 0, 180, 180, 0, firing 1-4-3-8-7-6-5-2.
inline EngineDescription flatPlaneV8(double randomness = 0.1) {
  V8Options o;
  o.randomness = randomness;
  EngineDescription d = bigBlockV8(o);
  recrank(d, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 180, 180, 180, 180, 0, 0}, {1, 4, 3, 8, 7, 6, 5, 2});
  d.engine.name = "flat-plane V8";
  return d;
}

inline EngineDescription crossPlaneV8(double randomness = 0.1) {
  V8Options o;
  o.randomness = randomness;
  return bigBlockV8(o);
}

// A 90 degree V6 from the big block's parts, 3.8 in bore and 3.4 in stroke: with shared
// crank pins it fires 90-150 (odd); with split pins every 120 degrees (even).
inline EngineDescription v6(bool oddFire, double randomness = 0.1) {
  V8Options o;
  o.randomness = randomness;
  o.boreIn = 3.8;
  o.chamberCc = 60;
  EngineDescription d = bigBlockV8(o);
  d.crank.throwM = 1.7 * kInch;
  d.crank.momentOfInertia = 0.2;
  d.intakes[0].throttleFlowM3s = 500 * kCfm;
  d.intakes[0].idleFlowM3s = 4.5 * kCfm;
  if (oddFire)
    recrank(d, {0, 1, 0, 1, 0, 1}, {0, 0, 120, 120, 240, 240}, {1, 4, 3, 6, 5, 2});
  else
    recrank(d, {0, 1, 0, 1, 0, 1}, {45, -285, -75, -45, -195, -165}, {1, 6, 5, 4, 3, 2});
  d.engine.name = oddFire ? "odd-fire V6" : "even-fire V6";
  return d;
}

}  // namespace pistara::fixtures
