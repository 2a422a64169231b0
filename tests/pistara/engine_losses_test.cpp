// Where the fuel's work goes besides the crank, and what the moving parts do to it: the rings'
// leak past the pistons, and the reciprocating masses' and the rods' pull on the crank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "engine_harness.h"

namespace pistara {
namespace {

using testing::Stand;
constexpr double kPi = 3.14159265358979323846;

struct Held {
  double torqueNm = 0;
};

// Held at rpm on the dyno at a throttle for settle seconds, then averaged over a second.
Held hold(Stand& s, double throttle, double rpm, double settle) {
  api::set_ignition(s.h, 1);
  api::set_throttle(s.h, throttle);
  api::set_dyno(s.h, 1, 1, rpm);
  s.run(settle);
  Held r;
  int n = 0;
  s.run(1.0, [&](double, const testing::Readings& read) {
    r.torqueNm += read.dynoTorqueNm;
    ++n;
  });
  r.torqueNm /= n;
  return r;
}

// Worn rings let the charge by: power and compression fall as the gap opens, and a healthy ring
// pack loses about a percent of the charge.
TEST(EngineLosses, BlowbyLeaksPastTheRingsAndCostsPower) {
  std::vector<double> leak, torque;
  for (double blowby : {0.0, 1.0, 4.0}) {
    EngineDescription d = fixtures::bigBlockV8();
    for (Cylinder& c : d.cylinders) c.blowby = blowby;
    Stand s(d);
    Held h = hold(s, 1.0, 3000, 1.0);
    leak.push_back(s.in->engine.fig.blowbyKgS / s.in->engine.fig.airKgS);
    torque.push_back(h.torqueNm);
  }
  EXPECT_EQ(leak[0], 0);
  EXPECT_GT(leak[1], 0.003);
  EXPECT_LT(leak[1], 0.02);
  EXPECT_GT(leak[2], 3 * leak[1]);
  EXPECT_LT(torque[1], torque[0]);
  EXPECT_LT(torque[2], torque[1] * 0.99);
}

// One cylinder, or an inline four on a flat crank: the fixture's left bank with its own
// journals (TDC at the bank's 45 degrees less the journal's angle) and its own firing angles.
EngineDescription inlineOf(const std::vector<double>& journalsDeg, const std::vector<double>& firingDeg) {
  EngineDescription d = fixtures::bigBlockV8();
  Cylinder proto = d.cylinders.front();
  d.crank.rodJournalAnglesRad.clear();
  d.cylinders.clear();
  for (size_t k = 0; k < journalsDeg.size(); ++k) {
    d.crank.rodJournalAnglesRad.push_back(journalsDeg[k] * fixtures::kDeg);
    Cylinder c = proto;
    c.rodJournal = int(k);
    c.sparkAngleRad = firingDeg[k] * fixtures::kDeg;
    d.cylinders.push_back(c);
  }
  return d;
}

// The crank coasting at about 4,000 RPM in a near vacuum, so that no gas pushes the pistons and
// only the reciprocating masses and friction act: the crank speed's swing over two turns, and
// the speed lost over them.
struct Coast {
  double swing = 0, lost = 0, inertiaSwing = 0, inertia = 0;
};

Coast coast(EngineDescription d, double massScale) {
  for (Cylinder& c : d.cylinders) {
    c.pistonMassKg *= massScale;
    c.rodMassKg *= massScale;
  }
  auto built = engine::Engine::build(d, 1);
  EXPECT_TRUE(built.has_value());
  engine::Engine g = std::move(*built);
  g.ambientPa = 10;
  for (auto* v : {&g.m, &g.e, &g.mb, &g.mf})
    for (double& x : *v) x *= 1e-4;
  g.omega = 4000 / 60.0 * 2 * kPi;
  const engine::Controls off;
  const double h = 1e-4;
  for (int i = 0; i < 100; ++i) g.step(h, off);
  const double start = g.omega;
  std::vector<double> w;
  double iLo = 1e9, iHi = 0, turned = 0;
  while (turned < 4 * kPi) {
    g.step(h, off);
    turned += g.omega * h;
    w.push_back(g.omega);
    iLo = std::min(iLo, g.inertiaNow), iHi = std::max(iHi, g.inertiaNow);
  }
  // The swing about the friction's steady slowing.
  double lo = 1e9, hi = -1e9;
  for (size_t i = 0; i < w.size(); ++i) {
    double trend = start + (w.back() - start) * double(i + 1) / double(w.size());
    lo = std::min(lo, w[i] - trend), hi = std::max(hi, w[i] - trend);
  }
  return {hi - lo, start - g.omega, iHi - iLo, g.inertia};
}

// The pistons and rods speed up and slow down twice a turn: a single cylinder's crank speed
// swings as its kinetic energy moves between crank and pistons, a flat-crank four's more (its
// pistons all stop together), while a cross-plane V8's pistons hand the energy to each other.
// Over a cycle the masses give back what they take.
TEST(EngineLosses, ReciprocatingMassesShakeTheCrankAsItsLayoutDecides) {
  const Coast single = coast(inlineOf({45}, {0}), 1.0);
  const Coast four = coast(inlineOf({45, 225, 225, 45}, {0, 180, 540, 360}), 1.0);
  const Coast v8 = coast(fixtures::bigBlockV8(), 1.0);
  const double rpm = 60 / (2 * kPi);
  RecordProperty("swing_rpm_x10_single", int(single.swing * rpm * 10));
  RecordProperty("swing_rpm_x10_flat_four", int(four.swing * rpm * 10));
  RecordProperty("swing_rpm_x10_cross_plane_v8", int(v8.swing * rpm * 10));
  // The energy the crank gives the masses: the swing is the crank speed times half the
  // inertia's swing over the inertia.
  for (const Coast* c : {&single, &four}) {
    const double expected = 4000 / rpm * c->inertiaSwing / (2 * c->inertia);
    EXPECT_NEAR(c->swing, expected, 0.25 * expected + 0.2);
  }
  EXPECT_GT(single.swing * rpm, 10) << "a single's shake, RPM";
  EXPECT_GT(four.swing, 2.5 * single.swing);
  EXPECT_LT(v8.swing, 0.15 * four.swing);
  for (const EngineDescription& d : {inlineOf({45}, {0}), inlineOf({45, 225, 225, 45}, {0, 180, 540, 360})}) {
    const Coast light = coast(d, 0.01), real = coast(d, 1.0);
    EXPECT_NEAR(real.lost, light.lost, 0.1 * std::abs(light.lost) + 0.05 * real.swing + 0.02);
  }
}

// A rod is more than its mass shared between its ends: its own moment about its centre of mass
// turns with it as it swings about the piston pin, fastest at the dead centres (r / l of the
// crank's rate) and not at all at mid-stroke. A single with a heavy-moment rod and near-massless
// parts: the crank's inertia swings by that moment times (r / l)^2, its speed shakes by what
// the energy moving into the rod and back takes, and over the cycle the rod gives it all back.
// Not given, the rod's moment is that of its shared mass, and the engine is as it was.
TEST(EngineLosses, ARodsOwnMomentSwingsWithItAndGivesBackWhatItTakes) {
  EngineDescription bare = inlineOf({45}, {0});
  for (Cylinder& c : bare.cylinders) c.pistonMassKg *= 0.01, c.rodMassKg *= 0.01;
  EngineDescription heavy = bare, split = bare;
  const double moment = 0.02;  // kg m^2, far past a real rod's, to be plain above the rest
  for (Cylinder& c : heavy.cylinders) c.rodMomentOfInertia = moment;
  for (Cylinder& c : split.cylinders) {
    const double a = c.rodCenterOfMass * c.rodLengthM;
    c.rodMomentOfInertia = c.rodMassKg * a * (c.rodLengthM - a);
  }
  const Coast plain = coast(bare, 1.0), swinging = coast(heavy, 1.0), shared = coast(split, 1.0);
  const Cylinder& c = bare.cylinders.front();
  const double rl = bare.crank.throwM / c.rodLengthM;
  const double extra = moment - c.rodMassKg * c.rodCenterOfMass * (1 - c.rodCenterOfMass) * c.rodLengthM * c.rodLengthM;
  RecordProperty("swing_rpm_x10_plain", int(plain.swing * 60 / (2 * kPi) * 10));
  RecordProperty("swing_rpm_x10_heavy_rod", int(swinging.swing * 60 / (2 * kPi) * 10));
  EXPECT_NEAR(swinging.inertiaSwing - plain.inertiaSwing, extra * rl * rl, 0.03 * extra * rl * rl);
  const double expected = 4000 * 2 * kPi / 60 * swinging.inertiaSwing / (2 * swinging.inertia);
  EXPECT_NEAR(swinging.swing, expected, 0.25 * expected);
  EXPECT_GT(swinging.swing, 3 * plain.swing);
  EXPECT_NEAR(swinging.lost, plain.lost, 0.1 * std::abs(plain.lost) + 0.05 * swinging.swing);
  EXPECT_EQ(shared.swing, plain.swing);
  EXPECT_EQ(shared.lost, plain.lost);
}

// The big block with its stroke changed, the deck moved to keep the piston where it was.
EngineDescription strokedTo(double strokeIn) {
  EngineDescription d = fixtures::bigBlockV8();
  d.crank.throwM = strokeIn / 2 * fixtures::kInch;
  for (Bank& b : d.banks) b.deckHeightM = (strokeIn / 2 + 7.8) * fixtures::kInch;
  return d;
}

// Held on the dyno: the crank speed, the rings' peak pressure and the friction paid, each the
// mean over a while.
struct FrictionHeld {
  double rpm = 0, peakPa = 0, paidNm = 0;
};

std::vector<FrictionHeld> holdFriction(engine::Engine& g, double throttle, const std::vector<double>& rpms) {
  const double h = 1e-4, rpmPerRadS = 30 / kPi;
  engine::Controls c;
  c.ignition = true;
  c.throttle = throttle;
  c.dyno = c.dynoHold = true;
  g.omega = rpms.front() / rpmPerRadS;
  std::vector<FrictionHeld> out;
  for (double rpm : rpms) {
    c.dynoRpm = rpm;
    for (int i = 0; i < 6000; ++i) g.step(h, c);
    FrictionHeld f;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
      g.step(h, c);
      f.rpm += g.omega * rpmPerRadS / n;
      f.peakPa += g.peakPa / n;
      f.paidNm += g.fig.frictionTorqueNm / n;
    }
    out.push_back(f);
  }
  return out;
}

// Friction follows the pistons' speed and the pressure on their rings, not the revs alone: at
// light and at full throttle, on four strokes, it rises at every 25 RPM from 600 RPM to the
// limiter with the peak pressures the engine makes on the way (falling past the torque peak,
// as they do); held at the same revs, the crank pays more at full throttle than at light, and
// more on a longer stroke.
TEST(EngineLosses, FrictionRisesWithPistonSpeedAndRingLoadAtEveryStep) {
  const std::vector<double> holds = {600, 900, 1500, 2250, 3000, 4000, 5000, 5975};
  const double rpmPerRadS = 30 / kPi;
  double lastFmep3000 = 0;
  for (double strokeIn : {3.0, 3.5, 4.0, 4.5}) {
    auto built = engine::Engine::build(strokedTo(strokeIn), 1);
    ASSERT_TRUE(built.has_value());
    std::vector<std::vector<FrictionHeld>> byLoad;
    for (double throttle : {0.04, 1.0}) {
      engine::Engine g = *built;
      const auto held = holdFriction(g, throttle, holds);
      SCOPED_TRACE(::testing::Message() << strokeIn << " in stroke, throttle " << throttle);
      // The peak pressure between holds, on a straight line in the revs.
      auto peakAt = [&](double rpm) {
        size_t j = 1;
        while (j + 1 < held.size() && held[j].rpm < rpm) ++j;
        const double t = (rpm - held[j - 1].rpm) / (held[j].rpm - held[j - 1].rpm);
        return held[j - 1].peakPa + t * (held[j].peakPa - held[j - 1].peakPa);
      };
      double before = 0;
      for (double rpm = 600; rpm <= 5975; rpm += 25) {
        const double now = g.frictionNm(rpm / rpmPerRadS, peakAt(rpm));
        EXPECT_GT(now, before) << "friction falls at " << rpm << " rpm";
        before = now;
      }
      byLoad.push_back(held);
    }
    for (size_t i = 0; i < holds.size(); ++i)
      EXPECT_GT(byLoad[1][i].paidNm, byLoad[0][i].paidNm) << holds[i] << " rpm: full throttle rubs no more than light";
    // Friction per litre at 3,000 RPM, full throttle: the longer stroke's pistons run faster.
    const double fmep3000 = byLoad[1][4].paidNm / built->perBarNm;
    RecordProperty("fmep_x1000_bar_3000rpm_stroke_" + std::to_string(int(strokeIn * 10)), int(fmep3000 * 1000));
    EXPECT_GT(fmep3000, lastFmep3000) << strokeIn << " in stroke";
    lastFmep3000 = fmep3000;
  }
}

}  // namespace
}  // namespace pistara
