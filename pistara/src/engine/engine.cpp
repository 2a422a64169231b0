#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/evaporation.h"
#include "engine/flow_ops.h"
#include "engine/gas.h"

namespace pistara::engine {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kFourPi = 4 * kPi;
constexpr double kDeg = kPi / 180.0;
constexpr double kRadSToRpm = 60.0 / kTwoPi;

// Longest fluid sub-step: about a crank degree at 7,000 RPM, short enough for the smallest
// volume (a chamber at TDC with both valves open) to settle without ringing.
constexpr double kMaxSubstepS = 30e-6;
// Most crank angle one sub-step may cover: the valve events and the burn are crank-angle
// events, so a faster crank needs more sub-steps. Half a degree keeps the torque within about
// half a percent of a much finer step; at 10 kHz it costs nothing below 6,600 RPM.
constexpr double kMaxSubstepRad = 0.5 * kDeg;
constexpr int kMostSubsteps = 256;
// The dyno hold: how far past its target the engine runs before the absorber takes its whole
// torque on its proportional part alone, how near it must be to learn the load, and how long
// its torque reading is smoothed.
constexpr double kHoldBandRadS = 300 / kRadSToRpm;
constexpr double kHoldLearnRadS = 2 * kHoldBandRadS;
constexpr double kIndicatedSmoothingS = 0.05;

constexpr double kCylinderWallK = 430.0;
constexpr double kExhaustWallK = 600.0;
// The head's intake ports sit in the coolant's jacket, near its temperature: the charge passing
// picks up heat from them as in a warm pipe (the Colburn law for turbulent flow). A manifold's
// runners, outside the jacket, run near the charge's own temperature.
constexpr double kPortWallK = 360.0;
constexpr double kAirViscosity = 1.85e-5;  // Pa s
constexpr double kPrandtlFactor = 1.23;     // Pr^-2/3 at air's 0.73
constexpr double kPrimaryCoolingS = 0.08;
constexpr double kSystemCoolingS = 0.25;
// While the starter turns, the manifold's mixture is held this far on the lean side of the
// fuel's rich limit: as rich as it can be and still light.
constexpr double kCrankingRichness = 1.3;
constexpr double kCrankingPrimeS = 0.05;  // how quickly the cranking fuel reaches that mixture
// The idle air valve, in shares of the script's idle air and of the idle speed: gains on the
// speed error where the fuel gives no heating value to reckon them by, its travel, and the
// dashpot's extra opening after a lift-off and its bleed time.
constexpr double kIdleKp = 0.3, kIdleKi = 1.5;
// The speed governor's gains, in the pedal's travel per share of the asked speed missing,
// at 3,000 RPM; slower, both come down with the time its air takes to act.
constexpr double kGovernKp = 0.5, kGovernKi = 2.0, kGovernPaceRadS = 3000 / kRadSToRpm;
constexpr double kIdleMin = 0.15, kIdleMax = 5.0;
// The valve's travel also reaches a tenth of the throttle's own flow, as an idle screw turned in
// cracks the plates: a cam that pulls no vacuum needs that much to pass an idle's air.
constexpr double kIdleThrottleShare = 0.1;
// The valve follows the manifold's pressure over a couple of idle cycles, not its pulses.
constexpr double kIdleDropS = 0.3;
constexpr double kDashpotOpening = 1.0, kDashpotS = 0.8;
constexpr double kIdleSettleS = 0.3;  // how long the speed must hold to count as come to rest
// An idle's indicated efficiency: what a little more air is worth. The valve's gains against the
// crank's inertia over the time its air takes to act: a proportional part that steadies, and an
// integral that learns the idle's air within about a second and so holds the mean on the set
// speed. A long-overlap cam's torque falls as its revs fall (each slower cycle draws more exhaust
// back in), so left alone it drifts off its speed instead of back onto it: learning at half this
// rate, with the spark crossing over at half its rate below, the loop let such an idle's
// one-second mean wander 5 to 9 % over ten seconds. A stiffer proportional part would hold it
// too, but it also takes out the lope a big cam is heard by. A cycle mean this far off its last
// few tenths of a second is still coming down from a blip, not loping.
constexpr double kIdleEfficiency = 0.25;
constexpr double kIdleStiffness = 0.25, kIdleLearning = 1.0;
constexpr double kIdleComingShare = 0.1;
// The integrator learns no faster than at this share of speed missing: a start's flare or a
// lift-off's fall is the proportional part's and the dashpot's to catch, and an integral that
// learnt at a flare's full error overshot the other way and hunted.
constexpr double kIdleLearnClamp = 0.1;
// The proportional part reads the speed this share of the loop's delay ahead on a fall, with the
// fall's rate smoothed over a tenth of a second.
constexpr double kIdleLead = 1.0, kIdleFallSmoothS = 0.1;
// The idle spark: it reads the cycle mean half a cycle late and the burn it moves comes about a
// quarter cycle after the spark; its loop crosses over at the inverse of that delay, where the
// delay costs it a radian of phase, so it still settles and takes out the drift the air is slow
// for. A degree is worth about a fortieth of the idle's torque (2 to 3.5 % on the big-cam V8s),
// and the spark reaches 15 degrees either way.
constexpr double kIdleSparkDelayCycles = 0.75, kIdleSparkCrossover = 1.0;
constexpr double kIdleSparkTorqueShare = 0.025, kIdleSparkMaxDeg = 15;
// The overrun fuel cut, in shares of the idle speed: engine computers stop the injectors on a
// closed throttle from about twice the idle and bring them back some 300 to 400 RPM above a
// street idle, earlier the faster the revs fall, so the first charges burn before the revs
// reach the idle. Fuel injected now burns about one engine cycle later.
constexpr double kCutAboveIdle = 1.8, kResumeAtIdle = 1.35;
constexpr double kIdleLearnS = 1.0;   // the revs this long at a shut throttle, averaged, are the idle
constexpr double kFallRateS = 0.1;    // smoothing of the fall rate
// The burnt share of a charge at which sparks begin to fail to light it, and the further share
// at which none does: a street cam's idle charge (0.4 to 0.5 burnt here) always lights, a race
// cam's (0.6 to 0.7) misses a few in a hundred.
constexpr double kDilutionOnset = 0.6, kDilutionSpan = 0.4;
// The share of a burn's angle its first tenth takes along the burn's curve below,
// (ln(10/9) / 5)^(1/3): the flame's development, where the cycle-to-cycle scatter arises.
constexpr double kDevelopmentShare = 0.276;

// Ring end gaps: the leak area a healthy ring pack gives per metre of bore.
constexpr double kRingLeakAreaPerBore = 2.5e-6;

// Friction as a mean effective pressure, bar, by what makes it. The rings at their reversals
// and the valve followers rub at every speed: whatever the script gives as its own, never less
// than the floor. A crank at rest has no oil film under it: it rubs dry until the pistons have
// moved a little, so only a crank breaking away pays that. The gas behind the top ring presses
// it on the wall, on a film the thinner the slower the piston: a share of the cycle's peak
// pressure that fades as the piston speeds up. The pistons' and rings' oil film shears with
// piston speed, and more than in proportion as the skirts and the crankcase's oil and air are
// churned; the bearings, the oil pump and the valvetrain follow the crank's speed.
// The figures are those warm engines lose when motored and stripped down part by part: a
// two-valve pushrod V8 about 0.4 bar at idle, 1.1 at 9 m/s of piston speed and 1.7 at 16; a
// four-valve engine revving high 1.5 to 2.5 bar near its limiter, at 20 to 25 m/s; a
// long-stroke big block about 2.6 bar at 25 m/s. The ring load is half a percent of the peak
// pressure, as friction correlations fitted on peak pressure have it, and it fades as the
// ring-film models of spark-ignition engines have it, over about 20 to 25 m/s.
constexpr double kFrictionFloorBar = 0.1;
constexpr double kDryRubBar = 0.5, kDryFadeMs = 0.25;
constexpr double kGasLoadShare = 0.005, kGasLoadFadeMs = 25;
constexpr double kPistonBarPerMs = 0.07, kPistonBarPerMs2 = 0.0006;
constexpr double kCrankBarPerKrpm = 0.01;

double wrap(double a, double period) {
  a = std::fmod(a, period);
  return a < 0 ? a + period : a;
}

// For angles at most a period or so out of range, as the crank's are.
inline double wrapNear(double a, double period) {
  if (a >= period) {
    a -= period;
    if (a >= period) a = wrap(a, period);
  } else if (a < 0) {
    a += period;
    if (a < 0) a = wrap(a, period);
  }
  return a;
}

double wrapSigned(double a, double period) {
  a = wrap(a + period / 2, period);
  return a - period / 2;
}

double interp(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  if (xs.empty()) return 0;
  if (x <= xs.front()) return ys.front();
  if (x >= xs.back()) return ys.back();
  auto it = std::upper_bound(xs.begin(), xs.end(), x);
  size_t j = size_t(it - xs.begin());
  double f = (x - xs[j - 1]) / (xs[j] - xs[j - 1]);
  return ys[j - 1] + (ys[j] - ys[j - 1]) * f;
}

// Lift of a lobe at cycle angle phi (from this cylinder's firing TDC), metres.
double lobeLift(const LobeProfile& lobe, double phi) {
  if (lobe.liftM.size() < 2 || lobe.spanRad <= 0) return 0;
  double off = wrapSigned(phi - lobe.centerRad, kFourPi);
  double half = lobe.spanRad / 2;
  if (off <= -half || off >= half) return 0;
  double x = (off + half) / lobe.spanRad * double(lobe.liftM.size() - 1);
  size_t i = std::min(size_t(x), lobe.liftM.size() - 2);
  double f = x - double(i);
  return std::max(0.0, lobe.liftM[i] + (lobe.liftM[i + 1] - lobe.liftM[i]) * f);
}

// Port flow at a lift, m^3/s at 28 inH2O; from the head's samples, or a plain valve
// curtain when the head gives none.
double portFlow(const FlowCurve& curve, double lift, double valveDiameter) {
  if (lift <= 0) return 0;
  if (curve.liftM.size() >= 1 && curve.liftM.size() == curve.flowM3s.size()) {
    if (lift <= curve.liftM.front()) {
      return curve.liftM.front() > 0 ? curve.flowM3s.front() * lift / curve.liftM.front() : curve.flowM3s.front();
    }
    return interp(curve.liftM, curve.flowM3s, lift);
  }
  double curtain = kPi * valveDiameter * lift;
  double seat = kPi * valveDiameter * valveDiameter / 4;
  double area = 0.62 * std::min(curtain, 0.8 * seat);
  return area * std::sqrt(2.0 * kHeadRatedDropPa / kRatedDensity);
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// Turbulent over laminar flame speed against the charge's turbulence over the laminar flame
// speed: the speed-up the simulator's own burn makes with engine speed, in those terms.
double ownFlameRatio(double x) { return 1.0 + 1.6 * std::pow(std::max(0.0, x), 0.84); }

// Two doubles as one vector, for a GasFlow's (mass, energy) and (burnt, fuel).
using Pair = double __attribute__((vector_size(16), may_alias));

// Pressure, temperature and 1/m of every volume at the start of a sub-step. Plain selects
// and unaliased arrays, so the loop vectorises.
__attribute__((target_clones("avx2", "default"))) void deriveState(int n, const double* __restrict m, const double* __restrict e, const double* __restrict invV,
                 double* __restrict invM, double* __restrict press, double* __restrict temp) {
  for (int u = 0; u < n; ++u) {
    double mu = m[u] > 1e-12 ? m[u] : 1e-12;
    invM[u] = 1.0 / mu;
    press[u] = (kGamma - 1.0) * e[u] * invV[u];
    temp[u] = e[u] * invM[u] * (1.0 / kCv);
  }
}

// The sub-step's flows land: mass, energy, burnt gas and fuel, each kept in its bounds.
__attribute__((target_clones("avx2", "default"))) void applyFlows(int n, double* __restrict m, double* __restrict e, double* __restrict mb, double* __restrict mf,
                const GasFlow* __restrict flow, double fuelPerGasCap) {
  for (int u = 0; u < n; ++u) {
    double mu = m[u] + flow[u].mass;
    mu = mu > 1e-10 ? mu : 1e-10;
    m[u] = mu;
    double eu = e[u] + flow[u].energy, floor = mu * (kCv * 50.0);
    e[u] = eu > floor ? eu : floor;
    double b = mb[u] + flow[u].burnt;
    b = b > 0.0 ? b : 0.0;
    mb[u] = b < mu ? b : mu;
    double f = mf[u] + flow[u].fuel;
    f = f > 0.0 ? f : 0.0;
    const double cap = mu * fuelPerGasCap;
    mf[u] = f < cap ? f : cap;
  }
}

}  // namespace

const FlowFunction& flowFunction() {
  static const FlowFunction table;
  return table;
}

std::expected<Engine, std::string> Engine::build(const EngineDescription& d, uint64_t seed) {
  Engine g;
  g.rng = Rng(seed);
  const int n = int(d.cylinders.size());
  if (n == 0) return std::unexpected(std::string("the engine has no cylinders"));
  if (n > 64) return std::unexpected(std::string("the engine has more than 64 cylinders"));
  if (d.banks.empty()) return std::unexpected(std::string("the engine has no cylinder bank"));
  if (d.heads.empty()) return std::unexpected(std::string("the engine has no cylinder head"));
  const Crankshaft& crank = d.crank;
  if (!finitePositive(crank.throwM)) return std::unexpected(std::string("the crankshaft has no throw"));

  std::vector<Intake> intakes = d.intakes;
  if (intakes.empty()) intakes.push_back(Intake{});
  std::vector<Exhaust> exhausts = d.exhausts;
  if (exhausts.empty()) exhausts.push_back(Exhaust{});
  g.cylinders = n;
  g.intakes = int(intakes.size());
  g.exhausts = int(exhausts.size());

  g.plenum0 = PowerAdders::intakeVolumes(d);
  g.port0 = g.plenum0 + g.intakes;
  g.cyl0 = g.port0 + n;
  g.prim0 = g.cyl0 + n;
  g.sys0 = g.prim0 + n;
  g.volumes = g.sys0 + g.exhausts + PowerAdders::exhaustVolumes(d, g.exhausts);
  g.flow.assign(size_t(g.volumes), GasFlow{});
  for (auto* v : {&g.vol, &g.m, &g.e, &g.mb, &g.mf, &g.press, &g.temp,
                  &g.scratchInvM, &g.scratchInvV}) {
    v->assign(size_t(g.volumes), 0.0);
  }

  const double r = crank.throwM;
  g.throwM = r;
  for (auto* v : {&g.tdcAngle, &g.fireAngle, &g.bore, &g.pistonArea, &g.wallAreaHead, &g.clearance,
                  &g.runnerInertance, &g.runnerLoss, &g.runnerFlow, &g.primInertance, &g.primLoss,
                  &g.primFlow, &g.primWaveArea, &g.primMeanFlow, &g.burnSince, &g.burnDuration, &g.burnHeat, &g.burnFuel, &g.burnMass,
                  &g.burnPrev, &g.burnN2O, &g.exVacc, &g.exVavg, &g.knockPa, &g.soundWeight, &g.blowbyArea, &g.recipMass, &g.recipOverArea2,
                  &g.rodExtraInertia, &g.portDiameterM, &g.portWallLengthM}) {
    v->assign(size_t(n), 0.0);
  }
  g.cylIntake.assign(size_t(n), 0);
  g.cylExhaust.assign(size_t(n), 0);
  g.cylBank.assign(size_t(n), 0);
  g.burning.assign(size_t(n), 0);
  g.burnGas.assign(size_t(n), 1.0);
  g.volTable.assign(size_t(n) * (kVolTable + 1), 0.f);
  g.dvTable.assign(size_t(n) * (kVolTable + 1), 0.f);
  // Rows 0..n-1 the cylinders' first lobes, n..2n-1 their second (the same lobes without a switch).
  g.inAreaTable.assign(size_t(2 * n) * (kValveTable + 1), 0.f);
  g.exAreaTable.assign(size_t(2 * n) * (kValveTable + 1), 0.f);
  g.camOnRadS.assign(size_t(n), 0.0);
  g.camOnThrottle.assign(size_t(n), 0.0);
  g.camOnSpeedMs.assign(size_t(n), 0.0);
  g.camAsked.assign(size_t(n), 0);
  g.camHigh.assign(size_t(n), 0);

  const double headArea = effectiveArea(1.0, kHeadRatedDropPa);  // m^2 per m^3/s
  double displacement = 0;
  for (int i = 0; i < n; ++i) {
    const Cylinder& c = d.cylinders[size_t(i)];
    const std::string which = "cylinder " + std::to_string(i + 1);
    if (c.bank < 0 || c.bank >= int(d.banks.size())) return std::unexpected(which + " has no bank");
    if (c.head < 0 || c.head >= int(d.heads.size())) return std::unexpected(which + " has no head");
    const Bank& bank = d.banks[size_t(c.bank)];
    const CylinderHead& head = d.heads[size_t(c.head)];
    const double l = c.rodLengthM;
    const double B = bank.boreM;
    if (!finitePositive(B)) return std::unexpected(which + " has no bore");
    if (!finitePositive(l) || l <= r * 1.05 + std::abs(c.wristPinOffsetM)) {
      return std::unexpected(which + ": the rod is too short for the throw");
    }
    double journal = 0;
    if (!crank.rodJournalAnglesRad.empty()) {
      if (c.rodJournal < 0 || c.rodJournal >= int(crank.rodJournalAnglesRad.size())) {
        return std::unexpected(which + " has no rod journal");
      }
      journal = crank.rodJournalAnglesRad[size_t(c.rodJournal)];
    }
    g.cylBank[size_t(i)] = c.bank;
    g.cylIntake[size_t(i)] = std::clamp(c.intake, 0, g.intakes - 1);
    g.cylExhaust[size_t(i)] = std::clamp(c.exhaustSystem, 0, g.exhausts - 1);
    g.soundWeight[size_t(i)] = std::isfinite(c.soundAttenuation) ? std::max(0.0, c.soundAttenuation) : 1.0;

    // Phase: the geometry says where TDC is; the ignition wiring says which of the two is firing.
    double tdc = wrap(bank.angleRad - journal - crank.tdcRad, kTwoPi);
    double spark = wrap(c.sparkAngleRad, kFourPi);
    double d0 = std::abs(wrapSigned(spark - tdc, kFourPi));
    double d1 = std::abs(wrapSigned(spark - (tdc + kTwoPi), kFourPi));
    double fire = d0 <= d1 ? tdc : tdc + kTwoPi;
    if (std::min(d0, d1) > 2 * kDeg) {  // wiring and geometry disagree: trust the wiring
      fire = spark;
      tdc = wrap(spark, kTwoPi);
    }
    g.tdcAngle[size_t(i)] = tdc;
    g.fireAngle[size_t(i)] = fire;

    // Slider-crank. s is the pin-to-crank-centre distance along the bore axis.
    const double A = kPi * B * B / 4;
    const double e = c.wristPinOffsetM;
    const double sTop = std::sqrt((l + r) * (l + r) - e * e);
    // A piston that stands above the deck at the top of its stroke reaches into the chamber, and its
    // dome takes room too (a dish gives it back): both set the compression the engine runs.
    const double deckClear = bank.deckHeightM - (sTop + c.compressionHeightM);
    double vc = head.chamberVolumeM3 + A * deckClear - c.pistonDomeVolumeM3;
    if (!finitePositive(vc)) return std::unexpected(which + " has no combustion chamber");
    g.bore[size_t(i)] = B;
    g.pistonArea[size_t(i)] = A;
    g.clearance[size_t(i)] = vc;
    g.wallAreaHead[size_t(i)] = 2.2 * A + vc / A * kPi * B;
    // The piston, its pin and rings, and the part of the rod that moves with them: a rod's mass
    // shares between its two ends in the ratio of its centre of mass's distances from them.
    const double rodShare = std::isfinite(c.rodCenterOfMass) ? std::clamp(c.rodCenterOfMass, 0.0, 1.0) : 0.3;
    const double piston = std::isfinite(c.pistonMassKg) ? std::max(0.0, c.pistonMassKg) : 0.0;
    const double rod = std::isfinite(c.rodMassKg) ? std::max(0.0, c.rodMassKg) : 0.0;
    g.recipMass[size_t(i)] = piston + rod * rodShare;
    g.recipOverArea2[size_t(i)] = g.recipMass[size_t(i)] / (A * A);
    // Shared between its ends, the rod's mass would have the moment m a b about its centre of mass;
    // what the rod really has differs by this, felt as the rod swings about its small end.
    const double split = rod * rodShare * (1.0 - rodShare) * l * l;
    const double own = std::isfinite(c.rodMomentOfInertia) && c.rodMomentOfInertia >= 0 ? c.rodMomentOfInertia : split;
    g.rodExtraInertia[size_t(i)] = std::abs(own - split) > 1e-12 * (1.0 + split) ? own - split : 0.0;
    g.anyRodSwing = g.anyRodSwing || g.rodExtraInertia[size_t(i)] != 0;
    // The rings leak through their end gaps, which scale with the bore: at 1 a healthy ring
    // pack, whose leak is about a percent of the charge at full load; wear opens it further.
    const double leak = std::isfinite(c.blowby) ? std::clamp(c.blowby, 0.0, 20.0) : 0.0;
    g.blowbyArea[size_t(i)] = leak * kRingLeakAreaPerBore * B;
    g.anyBlowby = g.anyBlowby || leak > 0;
    double vMax = 0;
    for (int k = 0; k <= kVolTable; ++k) {
      double beta = kTwoPi * k / kVolTable;
      double sb = r * std::sin(beta) - e;
      double root = std::sqrt(l * l - sb * sb);
      double s = r * std::cos(beta) + root;
      double ds = -r * std::sin(beta) - sb * r * std::cos(beta) / root;
      double v = vc + A * (sTop - s);
      g.volTable[size_t(i) * (kVolTable + 1) + size_t(k)] = float(v);
      g.dvTable[size_t(i) * (kVolTable + 1) + size_t(k)] = float(-A * ds);
      vMax = std::max(vMax, v);
    }
    if (g.rodExtraInertia[size_t(i)] != 0) {
      if (g.rodSwingTable.empty()) g.rodSwingTable.assign(size_t(n) * 2 * (kVolTable + 1), 0.f);
      // The rod's angle from the bore axis is asin(sb / l): its rate and acceleration per radian.
      float* row = &g.rodSwingTable[size_t(i) * 2 * (kVolTable + 1)];
      for (int k = 0; k <= kVolTable; ++k) {
        double beta = kTwoPi * k / kVolTable;
        double sb = r * std::sin(beta) - e;
        double root = std::sqrt(l * l - sb * sb);
        double rate = r * std::cos(beta) / root;
        double accel = (sb * rate * rate - r * std::sin(beta)) / root;
        row[2 * k] = float(rate * rate);
        row[2 * k + 1] = float(rate * accel);
      }
    }
    const double swept = vMax - vc;
    displacement += swept;

    // Valves: effective area against cycle angle, from lift and the head's flow.
    const double liftScale = finitePositive(head.liftScale) ? head.liftScale : 1.0;
    const double att = std::isfinite(head.flowAttenuation) ? std::max(0.0, head.flowAttenuation) : 1.0;
    const bool second = c.hasVtec && c.vtecIntakeLobe.liftM.size() >= 2 && c.vtecExhaustLobe.liftM.size() >= 2;
    for (int set = 0; set < 2; ++set) {
      const LobeProfile& inLobe = set == 1 && second ? c.vtecIntakeLobe : c.intakeLobe;
      const LobeProfile& exLobe = set == 1 && second ? c.vtecExhaustLobe : c.exhaustLobe;
      const size_t row = size_t(i + set * n) * (kValveTable + 1);
      for (int k = 0; k <= kValveTable; ++k) {
        double phi = kFourPi * k / kValveTable;
        double li = lobeLift(inLobe, phi) * liftScale;
        double le = lobeLift(exLobe, phi) * liftScale;
        g.inAreaTable[row + size_t(k)] = float(portFlow(head.intakeFlow, li, 0.48 * B) * att * headArea);
        g.exAreaTable[row + size_t(k)] = float(portFlow(head.exhaustFlow, le, 0.38 * B) * att * headArea);
      }
    }
    // The second lobes come in above the head's speed, throttle and road speed.
    g.camOnRadS[size_t(i)] = second ? std::max(0.0, std::isfinite(head.vtecMinRpm) ? head.vtecMinRpm : 0.0) / kRadSToRpm
                                    : std::numeric_limits<double>::infinity();
    g.camOnThrottle[size_t(i)] = std::isfinite(head.vtecMinThrottle) ? head.vtecMinThrottle : 0.0;
    g.camOnSpeedMs[size_t(i)] = std::isfinite(head.vtecMinSpeedMs) ? head.vtecMinSpeedMs : 0.0;

    // Intake runner into the port; header primary out of it. Both carry the gas's momentum.
    const Intake& in = intakes[size_t(g.cylIntake[size_t(i)])];
    const Exhaust& ex = exhausts[size_t(g.cylExhaust[size_t(i)])];
    double runnerArea = finitePositive(head.intakeRunnerAreaM2) ? head.intakeRunnerAreaM2 : 0.18 * A;
    double runnerLen = std::max(0.02, std::isfinite(in.runnerLengthM) ? in.runnerLengthM : 0.15);
    g.runnerInertance[size_t(i)] = runnerArea / runnerLen;  // stored inverted: A / L
    g.runnerLoss[size_t(i)] = pipeLoss(finitePositive(in.runnerFlowM3s) ? in.runnerFlowM3s : 1.0, kCarbRatedDropPa);
    double portVol = finitePositive(head.intakeRunnerVolumeM3) ? head.intakeRunnerVolumeM3 : 0.25 * swept;
    g.vol[size_t(g.port0 + i)] = portVol + 0.5 * runnerLen * runnerArea;
    g.portDiameterM[size_t(i)] = std::sqrt(4 * runnerArea / kPi);
    g.portWallLengthM[size_t(i)] = portVol / runnerArea;

    double primArea = finitePositive(head.exhaustRunnerAreaM2) ? head.exhaustRunnerAreaM2 : 0.16 * A;
    double primLen = std::max(0.05, (std::isfinite(ex.primaryTubeLengthM) ? ex.primaryTubeLengthM : 0.5) +
                                        (std::isfinite(c.primaryLengthM) ? std::max(0.0, c.primaryLengthM) : 0.0));
    g.primInertance[size_t(i)] = primArea / primLen;
    g.primLoss[size_t(i)] = pipeLoss(finitePositive(ex.primaryFlowM3s) ? ex.primaryFlowM3s : 1.0, kCarbRatedDropPa);
    g.primWaveArea[size_t(i)] = 1.0 / (finitePositive(ex.collectorAreaM2) ? ex.collectorAreaM2 : 0.005);
    double exPort = finitePositive(head.exhaustRunnerVolumeM3) ? head.exhaustRunnerVolumeM3 : 0.12 * swept;
    g.vol[size_t(g.prim0 + i)] = exPort + primLen * primArea;
  }
  g.displacementM3 = displacement;
  g.shareTables();

  g.throttleArea.assign(size_t(g.intakes), 0.0);
  g.idleArea.assign(size_t(g.intakes), 0.0);
  g.meteredFuelPerAir = 0;
  for (int j = 0; j < g.intakes; ++j) {
    const Intake& in = intakes[size_t(j)];
    g.vol[size_t(g.plenum0 + j)] = std::max(2e-4, finitePositive(in.plenumVolumeM3) ? in.plenumVolumeM3 : 0.003);
    double full = effectiveArea(finitePositive(in.throttleFlowM3s) ? in.throttleFlowM3s : 0.0, kCarbRatedDropPa);
    g.throttleArea[size_t(j)] = full;
    double idle = effectiveArea(std::isfinite(in.idleFlowM3s) ? in.idleFlowM3s : 0.0, kCarbRatedDropPa);
    double plate = in.idleThrottlePlatePosition;
    if (std::isfinite(plate) && plate > 0 && plate < 1) idle += (1.0 - plate) * full;
    g.idleArea[size_t(j)] = idle;
  }
  g.injected.assign(size_t(g.intakes), 0);
  g.returnedFuelKg.assign(size_t(g.intakes), 0.0);
  for (int j = 0; j < g.intakes; ++j) g.injected[size_t(j)] = intakes[size_t(j)].injected ? 1 : 0;
  g.anyInjected = std::any_of(g.injected.begin(), g.injected.end(), [](uint8_t x) { return x != 0; });
  g.sysOutletArea.assign(size_t(g.exhausts), 0.0);
  g.sysPipeLength.assign(size_t(g.exhausts), 0.0);
  g.sysSoundSpeed.assign(size_t(g.exhausts), 340.0);
  for (int j = 0; j < g.exhausts; ++j) {
    const Exhaust& ex = exhausts[size_t(j)];
    g.vol[size_t(g.sys0 + j)] = std::max(5e-4, finitePositive(ex.volumeM3) ? ex.volumeM3 : 0.02);
    g.sysPipeLength[size_t(j)] = std::max(0.1, finitePositive(ex.lengthM) ? ex.lengthM : 2.0);
    g.sysOutletArea[size_t(j)] = effectiveArea(finitePositive(ex.outletFlowM3s) ? ex.outletFlowM3s : 0.1, kCarbRatedDropPa);
  }

  // Fuel: what burns, and what the intake meters for it.
  const Fuel& f = d.fuel;
  const double molarMass = finitePositive(f.molecularMassKg) ? f.molecularMassKg : 0.1;
  g.stoichFuelPerAir = finitePositive(f.molecularAfr) ? kO2MolesPerKgAir / f.molecularAfr * molarMass : 0.0;
  const double meterAfr = intakes.front().molecularAfr;
  const double enrich = finitePositive(d.engine.fuelEnrichment) ? d.engine.fuelEnrichment : 1.0;
  g.meteredFuelPerAir = finitePositive(meterAfr) ? kO2MolesPerKgAir / meterAfr * molarMass * enrich : 0.0;
  g.heatingValue = std::isfinite(f.energyDensityJkg) ? std::max(0.0, f.energyDensityJkg) : 0.0;
  g.fuelMolarKg = molarMass;
  if (std::isfinite(f.decompositionFraction) && finitePositive(f.decompositionEnergyJkg)) {
    g.decompositionShare = std::clamp(f.decompositionFraction, 0.0, 1.0);
    g.decompositionJkg = std::min(f.decompositionEnergyJkg, 50e6);
    const double ratio = std::isfinite(f.decompositionProductRatio) ? std::clamp(f.decompositionProductRatio, 0.5, 6.0) : 1.0;
    g.decompositionGasPerFuel = ratio / molarMass * kGasMolarKg;
  }
  if (finitePositive(f.productRatio)) g.productRatio = std::clamp(f.productRatio, 0.5, 6.0);
  // The controls feed up to six times the metered fuel; past a kilogram of fuel a kilogram of
  // gas, only a fuel as heavy on the air as nitromethane gets there.
  g.fuelPerGasCap = std::max(1.0, 6.0 * std::max(g.stoichFuelPerAir, g.meteredFuelPerAir));
  if (std::isfinite(f.latentHeatJkg) && std::isfinite(f.chargeCoolingFraction)) {
    g.sprayLatentJkg = std::clamp(f.latentHeatJkg, 0.0, 5e6);
    g.sprayChargeShare = std::clamp(f.chargeCoolingFraction, 0.0, 1.0);
  }
  // Burning efficiency is written on a scale where 0.8 is a healthy petrol burn, which
  // releases about 98 percent of the fuel's heat; lower values waste proportionally more.
  const double written = std::clamp(std::isfinite(f.maxBurningEfficiency) ? f.maxBurningEfficiency : 0.8, 0.0, 1.0);
  g.maxEfficiency = std::min(0.99, written * (0.98 / 0.8));
  g.randomness = std::clamp(std::isfinite(f.burningEfficiencyRandomness) ? f.burningEfficiencyRandomness : 0.5, 0.0, 1.0);
  g.weakBurn = std::clamp(std::isfinite(f.lowEfficiencyAttenuation) ? f.lowEfficiencyAttenuation : 0.6, 0.0, 1.0);
  g.turbulence = finitePositive(f.maxTurbulenceEffect) ? f.maxTurbulenceEffect : 2.0;
  g.dilutionEffect = finitePositive(f.maxDilutionEffect) ? f.maxDilutionEffect : 10.0;
  g.flameSpeed = finitePositive(f.flameSpeedFactor) ? f.flameSpeedFactor : 1.0;
  if (f.turbulenceX.size() == f.flameSpeedRatio.size()) {
    for (size_t k = 0; k < f.turbulenceX.size(); ++k) {
      double x = f.turbulenceX[k], y = f.flameSpeedRatio[k];
      if (!std::isfinite(x) || !finitePositive(y) || (!g.flameX.empty() && x <= g.flameX.back())) continue;
      g.flameX.push_back(x);
      g.flameY.push_back(y);
    }
  }
  // Two plugs light two flames, each with about half the chamber to cross; the kernel's early
  // growth is no quicker, so the whole burn takes about four fifths as long.
  g.plugBurn = d.engine.plugsPerCylinder >= 2 ? 0.8 : 1.0;
  if (finitePositive(f.leanLimit)) g.leanLimit = f.leanLimit;
  if (finitePositive(f.richLimit)) g.richLimit = f.richLimit;
  g.misfireChance = std::clamp(std::isfinite(d.engine.misfireProbability) ? d.engine.misfireProbability : 0.0, 0.0, 1.0);
  g.idleTargetRadS = std::isfinite(d.engine.idleScrewRpm) && d.engine.idleScrewRpm > 0
                         ? d.engine.idleScrewRpm * 2 * kPi / 60
                         : 0.0;
  g.idleEnrichment = std::isfinite(d.engine.idleFuelEnrichment) ? std::clamp(d.engine.idleFuelEnrichment, -1.0, 6.0) : 0.0;
  double gamma1 = finitePositive(d.engine.throttleGamma) ? d.engine.throttleGamma : 1.0;
  double gamma2 = finitePositive(intakes.front().throttleGamma) ? intakes.front().throttleGamma : 1.0;
  // A direct linkage's own progression; a governor's maps the pedal to its speed instead.
  double gamma3 = finitePositive(d.throttle.gamma) && !d.throttle.governor ? d.throttle.gamma : 1.0;
  if (d.throttle.governor && std::isfinite(d.throttle.minSpeedRpm) && std::isfinite(d.throttle.maxSpeedRpm) &&
      d.throttle.maxSpeedRpm > d.throttle.minSpeedRpm && d.throttle.minSpeedRpm > 0) {
    g.speedGovernor = true;
    g.governMinRadS = d.throttle.minSpeedRpm / kRadSToRpm;
    g.governMaxRadS = d.throttle.maxSpeedRpm / kRadSToRpm;
    g.governGamma = finitePositive(d.throttle.gamma) ? std::clamp(d.throttle.gamma, 0.1, 10.0) : 1.0;
  }
  g.throttleGamma = std::clamp(gamma1 * gamma2 * gamma3, 0.1, 10.0);
  // The manifold shares the fuel unevenly when told to: each runner's share is fixed by its
  // shape (drawn once from the seed), the mean kept at 1 so the mixture overall stays as metered.
  g.runnerFuel.assign(size_t(n), 1.0);
  const double spread = std::isfinite(d.engine.cylinderFuelSpread) ? std::clamp(d.engine.cylinderFuelSpread, 0.0, 0.5) : 0.0;
  if (spread > 0) {
    double sum = 0;
    for (double& r : g.runnerFuel) sum += (r = 1.0 + spread * (2.0 * g.rng.uniform() - 1.0));
    for (double& r : g.runnerFuel) r *= double(n) / sum;
  }

  // Crank, friction, starter, ignition.
  g.inertia = finitePositive(crank.momentOfInertia) ? crank.momentOfInertia
                                                   : 0.5 * (crank.massKg * r * r * 4 + crank.flywheelMassKg * 0.02);
  g.inertia = std::max(g.inertia, 0.01);
  g.inertiaNow = g.inertia;
  g.absorberInertia = std::max(1.0, 1.2e3 * displacement);  // about 1.2 kg m^2 a litre: a sweep of a few seconds
  g.perBarNm = 1e5 * displacement / kFourPi;
  g.frictionRestNm = std::isfinite(crank.frictionTorqueNm) ? std::max(0.0, crank.frictionTorqueNm) : 0.0;
  g.risingPeakPa.assign(size_t(n), 0.0);
  g.cyclePeakPa.assign(size_t(n), kAmbientPa);
  g.peakPa = kAmbientPa;
  g.starterTorque = std::isfinite(d.engine.starterTorqueNm) ? std::max(0.0, d.engine.starterTorqueNm) : 0.0;
  g.starterSpeed = finitePositive(d.engine.starterSpeedRpm) ? d.engine.starterSpeedRpm : 200.0;
  g.redlineRpm = std::isfinite(d.engine.redlineRpm) ? d.engine.redlineRpm : 0.0;
  g.revLimitRpm = finitePositive(d.ignition.revLimitRpm) ? d.ignition.revLimitRpm : 0.0;
  g.limiterS = std::clamp(finitePositive(d.ignition.limiterDurationS) ? d.ignition.limiterDurationS : 0.05, 0.002, 2.0);
  std::vector<TimingPoint> timing = d.ignition.timing;
  std::erase_if(timing, [](const TimingPoint& p) { return !std::isfinite(p.rpm) || !std::isfinite(p.advanceRad); });
  std::sort(timing.begin(), timing.end(), [](auto& a, auto& b) { return a.rpm < b.rpm; });
  if (timing.empty()) timing = {{1000, 12 * kDeg}, {3000, 30 * kDeg}};
  for (auto& p : timing) {
    if (!g.timingRpm.empty() && p.rpm <= g.timingRpm.back()) continue;
    g.timingRpm.push_back(p.rpm);
    g.timingRad.push_back(std::clamp(p.advanceRad, -20 * kDeg, 80 * kDeg));
  }

  g.adders.build(d, g);
  if (g.adders.hasNitrous) {
    g.carriesNitrous = true;
    g.n2oGas.assign(size_t(g.volumes), 0.0);
    g.n2oLiquid.assign(size_t(g.volumes), 0.0);
    g.n2oFlow.assign(size_t(g.volumes), NitrousFlow{});
  }
  g.health.build(n, d.engine, d.fuel);

  // At rest: everything at ambient, the intake side full of air, the exhaust side burnt.
  // Fuel comes only with the air the carburettor passes once the engine turns.
  const double rho = kAirDensity;
  for (int i = 0; i < n; ++i) {
    double beta = wrap(0.0 - g.tdcAngle[size_t(i)], kTwoPi);
    g.vol[size_t(g.cyl0 + i)] = g.volRows[size_t(g.volRow[size_t(i)]) * 2 * (kVolTable + 1) + 2 * size_t(beta / kTwoPi * kVolTable)];
  }
  for (int k = 0; k < g.volumes; ++k) {
    double mass = rho * g.vol[size_t(k)];
    g.m[size_t(k)] = mass;
    g.e[size_t(k)] = mass * kCv * kAmbientK;
    if (k >= g.prim0) g.mb[size_t(k)] = mass;
  }
  for (int k = 0; k < g.volumes; ++k) g.scratchInvV[size_t(k)] = 1.0 / g.vol[size_t(k)];
  for (int i = 0; i < n; ++i) g.lastCycleAngle.push_back(wrapNear(g.theta - g.fireAngle[size_t(i)], kFourPi));
  g.fig.manifoldPa = kAmbientPa;
  g.fig.exhaustBackPa = kAmbientPa;
  return g;
}

double Engine::frictionNm(double w, double peakPressurePa) const {
  const double pistonSpeed = 2.0 * throwM * std::max(0.0, w) / kPi;  // mean, m/s
  const double bar = kDryRubBar * std::exp(-pistonSpeed / kDryFadeMs) +
                     kGasLoadShare * 1e-5 * peakPressurePa * std::exp(-pistonSpeed / kGasLoadFadeMs) +
                     (kPistonBarPerMs + kPistonBarPerMs2 * pistonSpeed) * pistonSpeed +
                     kCrankBarPerKrpm * std::max(0.0, w) * kRadSToRpm / 1000;
  return std::max(frictionRestNm, kFrictionFloorBar * perBarNm) + perBarNm * bar;
}

void Engine::step(double h, const Controls& c) {
  if (!(h > 0)) return;
  std::fill(knockPa.begin(), knockPa.end(), 0.0);
  const double rpm = omega * kRadSToRpm;
  advance = interp(timingRpm, timingRad, rpm) + (std::isfinite(c.timingOffsetRad) ? c.timingOffsetRad : 0.0) -
            adders.timingRetardRad();
  if (revLimitRpm > 0 && rpm >= revLimitRpm) cutUntil = time + limiterS;
  cut = time < cutUntil;

  double pedal = std::clamp(c.throttle, 0.0, 1.0);
  if (speedGovernor) pedal = governSpeed(h, c, pedal);
  double shaped = std::pow(pedal, throttleGamma);
  double frac = 1.0 - std::cos(shaped * kPi / 2);  // a butterfly opens slowly, then fast
  governIdle(h, c, pedal);
  cutOverrun(h, c, pedal);
  advance += idleSpark;
  sparkPhi = wrap(kFourPi - advance, kFourPi);
  double enrich = std::max(0.0, c.fuelEnrichment) * std::max(0.0, 1.0 + idleEnrichment * std::max(0.0, 1.0 - pedal * 10));
  if (fuelResumed) injectStandingCharge(true, enrich);
  double loadI = (c.dyno && !c.dynoHold) ? absorberInertia : 0.0;
  if (!(c.dyno && c.dynoHold)) holdLoadNm = 0;

  askCams(c);
  flameScale = plugBurn;
  if (!flameX.empty()) {
    // The charge's turbulence is about half the mean piston speed; over a laminar flame speed of
    // 0.5 m/s that is the mean piston speed in m/s.
    const double x = 2.0 * throwM * std::abs(omega) / kPi;
    flameScale = plugBurn * ownFlameRatio(x) / interp(flameX, flameY, x);
  }
  double byAngle = std::abs(omega) * h / kMaxSubstepRad;
  if (!(byAngle < kMostSubsteps)) byAngle = kMostSubsteps;
  int n = std::min(kMostSubsteps, std::max({fluidSteps, int(std::ceil(h / kMaxSubstepS)), int(std::ceil(byAngle))}));
  double hs = h / n;
  std::fill(exVacc.begin(), exVacc.end(), 0.0);
  const double thetaBefore = theta;
  const int misfiresBefore = fig.misfires;
  // Friction changes little over a step: worked out once, at the step's speed.
  const double friction = frictionNm(omega, peakPa);
  // So does the collectors' gas, whose speed of sound sets their wave resistance.
  for (int j = 0; j < exhausts; ++j)
    sysSoundSpeed[size_t(j)] = std::sqrt(kGamma * kR * std::max(200.0, temp[size_t(sys0 + j)]));
  for (int s = 0; s < n; ++s) substep(hs, c, frac, enrich, loadI, friction);
  // With the injectors cut a charge is air and a trace of fuel blown back from the exhaust:
  // the spark has nothing to light, which is no misfire.
  if (fuelCut) fig.misfires = misfiresBefore;
  markCycle(thetaBefore, h);
  adders.step(*this, h, c);
  health.step(h);
  for (int i = 0; i < cylinders; ++i) exVavg[size_t(i)] = exVacc[size_t(i)] / n;
  wallHeat(h);
  // The headers and pipes shed heat; slow enough to do once a step.
  for (int k = prim0; k < volumes; ++k) {
    size_t u = size_t(k);
    double tau = k < sys0 ? kPrimaryCoolingS : kSystemCoolingS;
    double wall = m[u] * kCv * kExhaustWallK;
    e[u] -= (e[u] - wall) * std::min(1.0, h / tau);
  }
  time += h;

  // Figures: readings smoothed a little, cycle means once a cycle.
  double a = std::min(1.0, h / 0.05);
  fig.manifoldPa += (press[size_t(plenum0)] - fig.manifoldPa) * a;
  fig.rpm += (omega * kRadSToRpm - fig.rpm) * std::min(1.0, h / 0.015);
  if (omega == 0 && fig.rpm < 0.5) fig.rpm = 0;
  fig.sparkCut = cut || c.sparkCut;
  double window = omega > 1.0 ? std::clamp(kFourPi / omega, 0.02, 0.25) : 0.1;
  if (accTime >= window) closeWindow();
}

// A switching cam's controller: the second lobes are asked for above the head's speed, throttle
// and road speed, and let go a little below them, so the spool does not chatter at the point.
void Engine::askCams(const Controls& c) {
  const double pedal = std::clamp(std::isfinite(c.throttle) ? c.throttle : 0.0, 0.0, 1.0);
  const double road = std::isfinite(c.roadSpeedMs) ? c.roadSpeedMs : 0.0;
  for (int i = 0; i < cylinders; ++i) {
    const size_t u = size_t(i);
    if (!std::isfinite(camOnRadS[u])) continue;
    const bool on = camAsked[u] != 0;
    camAsked[u] = omega >= camOnRadS[u] * (on ? 0.97 : 1.0) && pedal >= camOnThrottle[u] - (on ? 0.05 : 0.0) &&
                  road >= camOnSpeedMs[u] - (on ? 1.0 : 0.0);
  }
}

// The crank speed averaged over the last whole engine cycle, renewed at each of kSpeedMarks
// marks around the cycle: every firing of every cylinder counts once, so neither the firing
// pulses nor the cylinders' order move it.
void Engine::markCycle(double thetaBefore, double h) {
  constexpr double step = kFourPi / kSpeedMarks;
  int before = int(thetaBefore / step), after = int(theta / step);
  if (before != after) {
    double then = markTimes[size_t(markIndex)];
    markTimes[size_t(markIndex)] = time + h;
    markIndex = (markIndex + 1) % kSpeedMarks;
    cycleSpeed = then > 0 ? kFourPi / (time + h - then) : omega;
  }
  // A crank that has nearly stopped passes no marks: then its own speed is the best figure.
  double lastMark = markTimes[size_t((markIndex + kSpeedMarks - 1) % kSpeedMarks)];
  if (time + h - lastMark > 2 * kFourPi / kSpeedMarks / std::max(cycleSpeed, 1.0) || omega < 0.3 * cycleSpeed) {
    cycleSpeed = omega;
  }
}

// The speed governor: a proportional-integral controller on the cycle-mean speed that works the
// plate where the pedal would. Until the engine runs the plate rests shut, so it starts on its
// idle air as any engine does; then it opens toward the asked speed and closes past it, so the
// asked speed holds under load until the plate is wide open, and never runs past it.
double Engine::governSpeed(double h, const Controls& c, double pedal) {
  const double target = governMinRadS + (governMaxRadS - governMinRadS) * std::pow(pedal, governGamma);
  if (!c.ignition || c.starter || cycleSpeed < 0.5 * governMinRadS) {
    governPlate = 0;
    return 0;
  }
  // The air it lets in reaches the crank a couple of cycles later: the slower the engine, the
  // slower the loop must be, its proportional part by the speed and its integral by its square.
  const double pace = target / kGovernPaceRadS;
  const double error = std::clamp((target - cycleSpeed) / target, -0.5, 0.5);
  const double p = kGovernKp * pace * error;
  const double asked = governPlate + p;
  const bool pushing = (asked >= 1 && error > 0) || (asked <= 0 && error < 0);
  if (!pushing) governPlate = std::clamp(governPlate + h * kGovernKi * pace * pace * error, 0.0, 1.0);
  return std::clamp(governPlate + p, 0.0, 1.0);
}

// The idle air valve: a proportional-integral controller on the cycle-mean speed, around the
// air the script's own idle air passes. It waits out a start's flare and a lift-off behind a
// dashpot that holds extra air and bleeds it away, so the engine settles onto its idle instead
// of falling through it, and the integrator only learns once the engine is back near its speed.
void Engine::governIdle(double h, const Controls& c, double pedal) {
  idleSpark = 0;
  if (idleTargetRadS <= 0) {
    idleOpening = 1;
    return;
  }
  const bool running = c.ignition && !c.starter && omega > 0.35 * idleTargetRadS;
  const bool closed = pedal < 0.02;
  // The controller asks for air, in shares of what the script's idle air passes across an idle's
  // vacuum, where the flow chokes. Across a manifold near the pressure upstream the same opening
  // passes far less, so the valve opens by that ratio: a long-overlap cam that fills its
  // manifold with its own exhaust still gets the air it idles on. Only at idle: a crank not yet
  // running and an open throttle keep the script's air, and after a start or a lift-off the
  // reading comes in as the dashpot bleeds, so a flare stays the engine's own.
  const size_t into = size_t(adders.throttleInto >= 0 ? adders.throttleInto : plenum0);
  const double up = adders.throttleFrom >= 0 ? press[size_t(adders.throttleFrom)] : ambientPa;
  const double a = std::min(1.0, h / kIdleDropS);
  idleUpPa += (up - idleUpPa) * a;
  idleDownPa = std::min(press[into], idleDownPa + (press[into] - idleDownPa) * a);
  const FlowFunction& ff = flowFunction();
  const double ratio = idleUpPa > 0 ? std::clamp(idleDownPa / idleUpPa, 0.0, 0.999) : 0.0;
  const double fade = std::clamp(1.0 - dashpot / kDashpotOpening, 0.0, 1.0);
  const double perShare = running && closed ? 1.0 + (ff.choked / ff(ratio) - 1.0) * fade : 1.0;
  const double reach =
      std::max(kIdleMax, 1.0 + kIdleThrottleShare * throttleArea[0] / std::max(idleArea[0], 1e-12));
  auto valve = [&](double share) { return std::clamp(share * perShare, kIdleMin, reach); };
  if (pedal > 0.1 || c.starter) dashpotArmed = true;
  if (closed && running && dashpotArmed) {
    dashpot = kDashpotOpening;
    dashpotArmed = false;
  }
  dashpot *= std::exp(-h / kDashpotS);
  if (!running || !closed) {
    settledSpeed = cycleSpeed;  // a start begins its settling afresh
    idleLastSpeed = 0, idleFallRate = 0;
    idleOpening = valve(1.0 + idleIntegral + dashpot);
    return;
  }
  const double error = (idleTargetRadS - cycleSpeed) / idleTargetRadS;
  // What a share of the valve's air is worth in torque: the air a share passes (choked, as the
  // shares are reckoned), burnt at an idle's efficiency, over the crank's speed.
  double idleAreaSum = 0;
  for (double area : idleArea) idleAreaSum += area;
  const double airPerShare = idleAreaSum * idleUpPa / std::sqrt(kR * ambientK) * ff.choked;
  const double nmPerShare = kIdleEfficiency * heatingValue * stoichFuelPerAir * airPerShare / idleTargetRadS;
  // The air reaches the crank about two cycles after the valve moves, and later by the time the
  // cylinders take to draw the manifold's own volume: the loop can act that fast and no faster.
  // Its gains, torque per speed missing, are the crank's inertia over that time.
  double plenumM3 = 0;
  for (int j = 0; j < intakes; ++j) plenumM3 += vol[size_t(plenum0 + j)];
  const double reachRadS = idleTargetRadS / (kFourPi * (2.0 + plenumM3 / std::max(displacementM3, 1e-6)));
  double kp = kIdleKp, ki = kIdleKi;  // a fuel without a heating value keeps plain shares
  if (nmPerShare > 0 && std::isfinite(nmPerShare)) {
    const double toShares = idleTargetRadS / nmPerShare;
    kp = kIdleStiffness * inertia * reachRadS * toShares;
    ki = kIdleLearning * inertia * reachRadS * reachRadS * toShares;
  }
  // A fall onto the idle is met where it will be once the air arrives, a loop's delay on, so the
  // valve opens before the speed gets there and the engine lands on its idle instead of through it.
  const double rate = idleLastSpeed > 0 ? (cycleSpeed - idleLastSpeed) / h : 0.0;
  idleLastSpeed = cycleSpeed;
  idleFallRate += (std::max(0.0, -rate) - idleFallRate) * std::min(1.0, h / kIdleFallSmoothS);
  // Only a fall from above, still coming down (the speed half the coming share or more under its
  // settling reference, fully at the whole share): the dips of an idle's own lope are the
  // spark's, and leading on them would steady a big cam's lope away. With the injectors
  // cut the air has nothing to burn: it would only fill the manifold and slow the fall, so the
  // lead waits for the fuel to come back.
  settledSpeed += (cycleSpeed - settledSpeed) * std::min(1.0, h / kIdleSettleS);
  const bool coming = std::abs(cycleSpeed - settledSpeed) > kIdleComingShare * idleTargetRadS;
  const double behind = (settledSpeed - cycleSpeed) / (kIdleComingShare * idleTargetRadS);
  const double landing = fuelCut ? 0.0 : std::clamp(2.0 * behind - 1.0, 0.0, 1.0);
  const double ahead = cycleSpeed - landing * idleFallRate * kIdleLead / reachRadS;
  const double p = kp * std::clamp((idleTargetRadS - ahead) / idleTargetRadS, -1.0, 0.5);
  // Anti-windup: nothing into a valve already at its stop, and nothing learnt while a flare's
  // dashpot still holds air or while the engine is still coming up or down to its idle; only an
  // engine below its speed and still falling learns more air at once, so it does not stall. A
  // start's catch is not a fall: the cycle mean still counts the cranking, and learning on it wound
  // the integral up, so the flare ran high and the idle hunted. A lope about the set speed is
  // learnt both ways, so the mean holds on it.
  const double opening = (1.0 + idleIntegral + p + dashpot) * perShare;
  bool pushing = (opening >= reach && error > 0) || (opening <= kIdleMin && error < 0);
  const bool sinking = error > 0 && cycleSpeed < settledSpeed;
  if (((dashpot < 0.3 && !coming) || sinking) && !pushing) {
    idleIntegral += h * ki * std::clamp(error, -kIdleLearnClamp, kIdleLearnClamp);
    idleIntegral = std::clamp(idleIntegral, kIdleMin / perShare - 1.0, reach / perShare - 1.0);
  }
  idleOpening = valve(1.0 + idleIntegral + p + dashpot);
  // The spark joins once the dashpot has bled away, so it does not fight a lift-off's fall.
  // The spark acts on the next firings, so it steadies what the air is too slow for. Its gain is
  // the crank's inertia over its own delay, in degrees by what a degree is worth at idle.
  const double nmPerDeg = kIdleSparkTorqueShare * frictionNm(idleTargetRadS, peakPa);
  const double sparkRadS = idleTargetRadS / (kFourPi * kIdleSparkDelayCycles) * kIdleSparkCrossover;
  const double sparkDeg = nmPerDeg > 0 ? inertia * sparkRadS * idleTargetRadS / nmPerDeg : 0.0;
  if (dashpot < 0.3) idleSpark = std::clamp(sparkDeg * error, -kIdleSparkMaxDeg, kIdleSparkMaxDeg) * kDeg;
}

// The overrun fuel cut of an injected engine. It returns to the governor's idle, or on an
// engine without one to the speed it was last seen to idle at (none seen yet: no cut). Only a
// lift-off cuts: a start's flare is the engine's own fuel at work.
void Engine::cutOverrun(double h, const Controls& c, double pedal) {
  fuelResumed = false;
  if (!anyInjected) return;
  const double rate = (cycleSpeed - lastCycleSpeed) / h;
  lastCycleSpeed = cycleSpeed;
  fallRate += (std::max(0.0, -rate) - fallRate) * std::min(1.0, h / kFallRateS);
  const bool running = c.ignition && !c.starter && omega > 0;
  const bool closed = pedal < 0.02;
  if (idleTargetRadS > 0) {
    idleRefRadS = idleTargetRadS;
  } else if (running && closed && !fuelCut && !cutArmed) {
    // Below the resume speed with the throttle shut the engine is at its idle or settling
    // onto it: a second's mean of the revs, a big cam's lope and all, is the idle.
    if (idleHeldS == 0) settledSpeed = cycleSpeed;
    settledSpeed += (cycleSpeed - settledSpeed) * std::min(1.0, h / kIdleLearnS);
    idleHeldS += h;
    if (idleHeldS >= kIdleLearnS) idleRefRadS = settledSpeed;
  } else {
    idleHeldS = 0;
  }
  if (pedal > 0.1 && !c.starter) cutArmed = true;
  if (!running || !closed || idleRefRadS <= 0) {
    if (fuelCut && running) fuelResumed = true;  // the pedal came back: so do the injectors
    fuelCut = false;
    return;
  }
  const double lead = fallRate * kFourPi / std::max(cycleSpeed, 1.0);
  if (!fuelCut && cutArmed && cycleSpeed > kCutAboveIdle * idleRefRadS) {
    fuelCut = true;
    injectStandingCharge(false, 0);
  } else if (fuelCut && cycleSpeed - lead < kResumeAtIdle * idleRefRadS) {
    fuelCut = false;
    fuelResumed = true;
  }
  if (cycleSpeed < kResumeAtIdle * idleRefRadS) cutArmed = false;
}

// The injectors spray at the ports as the air passes. When they stop, the manifold and the
// ports hold no fuel of theirs (what the metering put there was never injected); when they
// start again, the air standing there is fuelled as it goes in.
void Engine::injectStandingCharge(bool spraying, double enrich) {
  auto charge = [&](size_t u) {
    if (!spraying) {
      fig.fuelUsedKg = std::max(0.0, fig.fuelUsedKg - mf[u]);
      mf[u] = 0;
      return;
    }
    double lacking = (m[u] - mb[u]) * meteredFuelPerAir * enrich - mf[u];
    if (!(lacking > 0)) return;
    mf[u] += lacking;
    accFuel += lacking;
    accDemand += lacking;
  };
  std::fill(returnedFuelKg.begin(), returnedFuelKg.end(), 0.0);
  for (int j = 0; j < intakes; ++j)
    if (injected[size_t(j)]) charge(size_t(plenum0 + j));
  for (int i = 0; i < cylinders; ++i)
    if (injected[size_t(cylIntake[size_t(i)])]) charge(size_t(port0 + i));
}

// Heat lost to the chamber walls over a step. A step is a few crank degrees at most, and even
// at the peak of a burn the walls take about a percent of the gas's heat in that time, so
// once a step is enough.
void Engine::wallHeat(double h) {
  // The charge on its way to a cylinder: a share of its difference from the wall's temperature,
  // as many Stanton numbers as the port is hydraulic radii long.
  for (int i = 0; i < cylinders; ++i) {
    size_t k = size_t(port0 + i), u = size_t(i);
    const double q = std::abs(runnerFlow[u]), d = portDiameterM[u];
    if (!(q > 1e-6) || !(d > 0)) continue;
    const double reynolds = 4 * q / (kPi * d * kAirViscosity);
    const double stanton = 0.023 * std::pow(reynolds, -0.2) * kPrandtlFactor;
    const double share = -std::expm1(-4 * stanton * portWallLengthM[u] / d);
    const double t = e[k] / (m[k] * kCv);
    const double heat = q * h * kCp * (kPortWallK - t) * share;
    const double room = std::abs(e[k] - m[k] * kCv * kPortWallK) * 0.5;
    e[k] += std::clamp(heat, -room, room);
  }
  const double pistonSpeed = 2.0 * throwM * omega / kPi;  // mean piston speed, m/s
  for (int i = 0; i < cylinders; ++i) {
    size_t k = size_t(cyl0 + i), u = size_t(i);
    double v = vol[k];
    double p = (kGamma - 1.0) * e[k] / v;
    double t = e[k] / (m[k] * kCv);
    double area = wallAreaHead[u] + kPi * bore[u] * std::max(0.0, (v - clearance[u]) / pistonArea[u]);
    double hc = 20.0 * std::sqrt(std::max(p, 0.0) / 1e5) * (2.0 + pistonSpeed);
    double q = hc * area * (t - kCylinderWallK) * h;
    double room = std::abs(e[k] - m[k] * kCv * kCylinderWallK) * 0.5;
    e[k] -= std::clamp(q, -room, room);
  }
}

// Cylinders of one geometry and one cam share their tables, interleaved so that a lookup
// touches one cache line: a V8's eight sets become one, which stays in the cache.
void Engine::shareTables() {
  auto share = [&](std::vector<float>& a, std::vector<float>& b, size_t len, std::vector<float>& rows,
                   std::vector<int>& row) {
    const int count = int(a.size() / len);
    rows.clear();
    row.assign(size_t(count), 0);
    std::vector<int> owner;  // the table whose values each row holds
    for (int i = 0; i < count; ++i) {
      const float* ai = &a[size_t(i) * len];
      const float* bi = &b[size_t(i) * len];
      int found = -1;
      for (size_t r = 0; r < owner.size() && found < 0; ++r) {
        size_t o = size_t(owner[r]);
        if (std::equal(ai, ai + len, &a[o * len]) && std::equal(bi, bi + len, &b[o * len])) found = int(r);
      }
      if (found < 0) {
        found = int(owner.size());
        owner.push_back(i);
        for (size_t k = 0; k < len; ++k) {
          rows.push_back(ai[k]);
          rows.push_back(bi[k]);
        }
      }
      row[size_t(i)] = found;
    }
    a = {};
    b = {};
  };
  share(volTable, dvTable, kVolTable + 1, volRows, volRow);
  share(inAreaTable, exAreaTable, kValveTable + 1, valveRows, valveRow);
}

void Engine::closeWindow() {
  double t = accTime;
  fig.indicatedTorqueNm = accGas / t;
  fig.frictionTorqueNm = accFric / t;
  fig.airKgS = accAir / t;
  fig.fuelKgS = accFuel / t;
  fig.fuelDemandKgS = accDemand / t;
  fig.fuelUsedKg += accFuel;
  fig.exhaustBackPa = accBack / t;
  fig.blowbyKgS = accBlowby / t;
  double alpha = (omega - omegaAtWindow) / t;
  fig.dynoTorqueNm = accAbsorber / t;
  fig.brakeTorqueNm = fig.indicatedTorqueNm - fig.frictionTorqueNm - inertia * alpha;
  accGas = accFric = accAbsorber = accAir = accFuel = accTime = accBack = accDemand = accBlowby = 0;
  omegaAtWindow = omega;
}

// The flame splits up to kg of cylinder volume k's nitrous vapour; answers the gas its products
// add to the charge's mass.
double Engine::splitNitrous(size_t k, double kg) {
  const double split = std::min(n2oGas[k], std::max(0.0, kg));
  n2oGas[k] -= split;
  return split * (kNitrousProductShare - kNitrousGasShare);
}

void Engine::fire(int i) {
  const size_t k = size_t(cyl0 + i);
  // What is left of the nitrous's mist boils in the heat of the compression's end.
  if (carriesNitrous) adders.nitrous.boilAll(*this, k);
  const double mass = m[k], fuel = mf[k], burnt = mb[k];
  const double fresh = mass - burnt;
  // Nitrous vapour is fresh gas whose oxygen is worth more air than its moles are.
  const double n2o = carriesNitrous ? std::min(n2oGas[k], std::max(0.0, fresh) / kNitrousGasShare) : 0.0;
  const double air = fresh + n2o * (kNitrousOxygenAir - kNitrousGasShare);
  if (!(mass > 0) || !(fuel > 1e-12) || !(air > 0) || stoichFuelPerAir <= 0 || heatingValue <= 0) return;
  const double lambda = air * stoichFuelPerAir / fuel;
  const double dil = burnt / mass;
  fig.residual += (dil - fig.residual) * 0.05;
  fig.lambda += (lambda - fig.lambda) * 0.05;
  // A charge that does not burn may leave liquid fuel behind, which can lock the engine.
  auto unlit = [&] {
    mf[k] = std::max(0.0, mf[k] - health.unburnt(i, fuel, lambda));
    if (health.locks(i, clearance[size_t(i)])) omega = std::min(omega, 2.0);
  };
  if (!health.fires(i)) {
    unlit();
    return;
  }
  // Burnt gas slows the flame kernel: past about half the charge, more and more sparks fail
  // to light it, rather than all of them at once.
  const double diluted = std::clamp((dil - kDilutionOnset) / kDilutionSpan, 0.0, 1.0);
  if (lambda > leanLimit || lambda < richLimit || (diluted > 0 && rng.uniform() < diluted * diluted)) {
    ++fig.misfires;
    unlit();
    return;
  }
  double chance = misfireChance + health.misfireChance();
  if (chance > 0 && rng.uniform() < chance) {
    ++fig.misfires;
    unlit();
    return;
  }
  const double rpm = omega * kRadSToRpm;
  const double sigma = randomness * (0.03 + 0.5 * dil * dil);
  double duration = 66 * kDeg * (1.0 + 0.068 * rpm / 1000) * std::sqrt(2.0 / turbulence) *
                    (1.0 + dil * dilutionEffect / 10.0) * (1.0 + 3.0 * (lambda - 0.95) * (lambda - 0.95)) /
                    flameSpeed;
  duration *= flameScale;
  // Cycle to cycle the early flame kernel grows faster or slower with the mixture and the
  // turbulence at the plug; once the flame is turbulent the rest burns at the charge's own rate.
  // So the scatter moves the burn's phasing by a share of its development (the first tenth
  // burnt), rather than stretching the whole burn: a slow kernel delays the burn, a fast one
  // brings it on.
  const double development = duration * kDevelopmentShare;
  const double delay = std::clamp(sigma * rng.normal(), -0.4, 0.8) * development;
  double eff = maxEfficiency * std::clamp(1.0 - sigma * std::abs(rng.normal()), 0.3, 1.0);
  if (lambda > 1.0) eff *= std::max(0.5, 1.0 - 0.25 * (lambda - 1.0));
  if (rng.uniform() < std::clamp(3.0 * sigma - 0.15, 0.0, 0.6)) eff *= 1.0 - 0.5 * weakBurn;
  const double burnable = std::min(fuel, air * stoichFuelPerAir);
  // Of the fuel past what the air burns, a self-oxidising fuel's share decomposes in the flame.
  const double decomposed = decompositionShare * (fuel - burnable);
  burning[size_t(i)] = 1;
  burnSince[size_t(i)] = -delay;
  burnPrev[size_t(i)] = 0;
  burnDuration[size_t(i)] = std::max(duration, 10 * kDeg);
  // A weak or partial burn releases less heat because the flame gets through less of the charge:
  // the rest, air and fuel, leaves unburnt, and what the overlap brings back of it is fresh
  // mixture for the next cycle, not burnt gas diluting it.
  // The flame splits the nitrous it gets through, which gives off its own heat.
  burnN2O[size_t(i)] = n2o * eff;
  // The written heating value is the liquid's. Fuel a draw-through blower's rotors or the air
  // it was metered into boiled off burns as vapour, and the heat of evaporation the charge
  // gave for it comes back in the flame; what the walls gave stays out, and so does what the fuel
  // past stoichiometric took, but for what of it decomposes.
  const bool rotors = adders.hasBlower && adders.throttleInto >= 0;
  const double boiled = std::clamp(rotors ? adders.blower.evaporated : vapourShare, 0.0, 1.0);
  const double paidJkg = boiled * sprayLatentJkg * (rotors ? 1.0 : sprayChargeShare);
  // The burnt fuel's own mass joins the gas. Products of more moles than that (a fuel's own
  // product ratio, what decomposes) bring the energy those moles hold at the temperature the
  // heats are quoted at; fewer take it away.
  double gas = burnable, moreMoles = 0;
  if (productRatio > 0) {
    const double airBurnt = burnable / stoichFuelPerAir;
    gas = productRatio * (airBurnt + burnable / fuelMolarKg * kGasMolarKg) - airBurnt;
    moreMoles = gas - burnable;
  }
  gas += decomposed * decompositionGasPerFuel;
  moreMoles += decomposed * decompositionGasPerFuel;
  const double released = burnable * (heatingValue + paidJkg) + decomposed * (decompositionJkg + paidJkg) +
                          moreMoles * kCp * kAmbientK;
  burnHeat[size_t(i)] = released * eff + burnN2O[size_t(i)] * kNitrousSplitJkg;
  burnFuel[size_t(i)] = (burnable + decomposed) * eff;
  burnGas[size_t(i)] = moreMoles != 0 ? gas / (burnable + decomposed) : 1.0;
  burnMass[size_t(i)] = (mass - burnt) * eff;
  health.burnt(i);
  // With nitrous the gas has changed since the sub-step began: its mist has boiled.
  const double sparkK = carriesNitrous ? e[k] / (m[k] * kCv) : temp[k];
  // What a blower's rotors or the intake's air boiled off has cooled the charge already.
  health.spark(i, carriesNitrous ? (kGamma - 1.0) * e[k] / vol[k] : press[k], sparkK, lambda, fuel * (1.0 - boiled),
               mass, kCv);
}

void Engine::substep(double h, const Controls& c, double frac, double enrich, double loadI, double friction) {
  const FlowFunction& ff = flowFunction();
  const double g1 = kGamma - 1.0;
  const double thetaNew = wrapNear(theta + omega * h, kFourPi);
  const double p0 = ambientPa, t0 = ambientK;

  // Pistons move: the chamber volumes change and the gas does or takes the work. The pistons'
  // and rods' reciprocating masses pull on the crank as they speed up and slow down (pull, per
  // (rad/s)^2) and add to its inertia where they move fast (swing).
  double dvdt[64];
  double pull = 0, swing = 0;
  for (int i = 0; i < cylinders; ++i) {
    // theta in [0, 4 pi) and TDC in [0, 2 pi): one wrap brings the difference into [0, 2 pi).
    double beta = wrapNear(thetaNew - tdcAngle[size_t(i)], kTwoPi) * (kVolTable / kTwoPi);
    int j = std::min(int(beta), kVolTable - 1);
    double f = beta - j;
    const float* vt = &volRows[size_t(volRow[size_t(i)]) * 2 * (kVolTable + 1) + 2 * size_t(j)];
    double v = vt[0] + (vt[2] - vt[0]) * f;
    double dv = vt[1] + (vt[3] - vt[1]) * f;
    dvdt[i] = dv;
    // The piston's travel per radian is dV/dtheta over the bore's area, and its change the table's step.
    double travelMass = recipOverArea2[size_t(i)] * dv;
    pull += travelMass * (vt[3] - vt[1]) * (kVolTable / kTwoPi);
    swing += travelMass * dv;
    if (anyRodSwing && rodExtraInertia[size_t(i)] != 0) {
      const float* rt = &rodSwingTable[size_t(i) * 2 * (kVolTable + 1) + 2 * size_t(j)];
      swing += rodExtraInertia[size_t(i)] * (rt[0] + (rt[2] - rt[0]) * f);
      pull += rodExtraInertia[size_t(i)] * (rt[1] + (rt[3] - rt[1]) * f);
    }
    size_t k = size_t(cyl0 + i);
    double p = g1 * e[k] * scratchInvV[k];
    e[k] = std::max(1e-9, e[k] - p * (v - vol[k]));
    vol[k] = v;
    scratchInvV[k] = 1.0 / v;
  }

  // Only the chambers change size; every other volume's inverse was taken at build.
  double* invM = scratchInvM.data();
  const double* invV = scratchInvV.data();
  deriveState(volumes, m.data(), e.data(), invV, invM, press.data(), temp.data());
  std::fill(flow.begin(), flow.end(), GasFlow{});
  if (carriesNitrous) std::fill(n2oFlow.begin(), n2oFlow.end(), NitrousFlow{});
  const double invH = 1.0 / h;

  // Moves dmass of gas from volume a to volume b (either may be -1, the atmosphere), carrying
  // a's enthalpy, its burnt share and the fuel it carries. Fuel rides with the gas as mist
  // and vapour of a heavy molecule: it adds next to nothing to the pressure until it burns.
  // What dmass leaving volume a carries, as (mass, energy) and (burnt gas, fuel); dmass is held
  // to a fair share of what a holds.
  auto leaving = [&](size_t a, double& dmass, Pair& lo, Pair& hi) {
    dmass = std::min(dmass, 0.45 * m[a]);
    lo = Pair{1.0, kCp * temp[a]} * dmass;
    hi = Pair{mb[a] * invM[a], mf[a] * invM[a]} * dmass;
  };
  // Mass and energy, burnt gas and fuel: two pairs, each one vector operation a side.
  auto land = [&](size_t k, Pair lo, Pair hi) {
    Pair* f = reinterpret_cast<Pair*>(&flow[k]);
    f[0] += lo;
    f[1] += hi;
  };
  // Nitrous rides with the gas as its share of what leaves a.
  const bool nitrous = carriesNitrous;
  Pair* n2oLand = nitrous ? reinterpret_cast<Pair*>(n2oFlow.data()) : nullptr;
  auto carry = [&](size_t a, int b, double dmass) {
    Pair n = Pair{n2oGas[a], n2oLiquid[a]} * (dmass * invM[a]);
    n2oLand[a] -= n;
    if (b >= 0) n2oLand[size_t(b)] += n;
  };
  auto move = [&](int a, int b, double dmass) {
    if (dmass < 0) {
      std::swap(a, b);
      dmass = -dmass;
    }
    Pair lo, hi;
    if (a < 0) {
      // Air drawn back in at a tail pipe meets exhaust gas first: count it as exhaust.
      lo = Pair{1.0, kCp * t0} * dmass;
      hi = Pair{b >= prim0 ? 1.0 : 0.0, 0.0} * dmass;
    } else {
      leaving(size_t(a), dmass, lo, hi);
      land(size_t(a), -lo, -hi);
      if (nitrous) carry(size_t(a), b, dmass);
    }
    if (b >= 0) land(size_t(b), lo, hi);
    return dmass;
  };
  // The same from volume a to volume b, dmass >= 0: what valves, runners and primaries move.
  auto moveInner = [&](size_t a, size_t b, double dmass, double fuelShare = 1.0) {
    Pair lo, hi;
    leaving(a, dmass, lo, hi);
    hi[1] *= fuelShare;
    land(a, -lo, -hi);
    land(b, lo, hi);
    if (nitrous) carry(a, int(b), dmass);
    return dmass;
  };
  // Quasi-steady compressible flow through an orifice from pu down to pd, never past the
  // pressures' balance: (pu - pd) / ((stiff a + stiff b) R T), with R T = pu / rho.
  // p / sqrt(R T) is sqrt(p rho), and rho needs no division: one sqrt and one divide a flow.
  auto orificeMass = [&](double pu, double pd, double rho, double invVSum, double area) {
    double pr = pd / pu;
    double rate = pr <= ff.critical ? area * ff.choked * std::sqrt(pu * rho)
                                    : area * ff.reduced(pr) * std::sqrt((pu - pd) * rho);
    double stiffSum = kGamma * invVSum;
    double room = 0.5 * (pu - pd) * rho;
    double dmass = rate * h;
    if (dmass * stiffSum * pu > room) dmass = room / (stiffSum * pu);
    return dmass;
  };
  auto pOf = [&](int k) { return k < 0 ? p0 : press[size_t(k)]; };
  const double rho0 = p0 / (kR * t0);
  // Either side may be the air (-1).
  auto orifice = [&](int a, int b, double area) __attribute__((always_inline)) -> double {
    if (area <= 0) return 0.0;
    double pa = pOf(a), pb = pOf(b);
    bool forward = pa >= pb;
    int up = forward ? a : b;
    double pu = forward ? pa : pb, pd = forward ? pb : pa;
    double rho;
    if (up < 0) {
      rho = rho0;
    } else {
      size_t u = size_t(up);
      rho = temp[u] >= 50.0 ? m[u] * invV[u] : pu / (kR * 50.0);
    }
    double invVSum = (a < 0 ? 0.0 : invV[size_t(a)]) + (b < 0 ? 0.0 : invV[size_t(b)]);
    double dmass = orificeMass(pu, pd, rho, invVSum, area);
    return forward ? move(a, b, dmass) : -move(b, a, dmass);
  };
  // The same between two volumes (a valve), without the atmosphere's cases.
  auto valve = [&](size_t a, size_t b, double area) __attribute__((always_inline)) -> double {
    double pa = press[a], pb = press[b];
    bool forward = pa >= pb;
    size_t up = forward ? a : b;
    double pu = forward ? pa : pb, pd = forward ? pb : pa;
    double rho = temp[up] >= 50.0 ? m[up] * invV[up] : pu / (kR * 50.0);
    double dmass = orificeMass(pu, pd, rho, invV[a] + invV[b], area);
    return forward ? moveInner(a, b, dmass) : -moveInner(b, a, dmass);
  };
  // A pipe whose gas has momentum. Runners and primaries join two volumes, never the air.
  auto pipe = [&](int a, int b, double& q, double invInertance, double loss, double fuelShare) {
    size_t ua = size_t(a), ub = size_t(b);
    size_t up = q >= 0 ? ua : ub;
    double invRho = std::min(vol[up] * invM[up], 1e3);
    double gain = h * invInertance;
    q = pipeStep(q, press[ua] - press[ub], gain, loss, invRho);
    double cap = 0.3 * m[q >= 0 ? ua : ub] * invH;
    q = std::clamp(q, -cap, cap);
    if (q > 0) {
      moveInner(ua, ub, q * h, fuelShare);
    } else if (q < 0) {
      moveInner(ub, ua, -q * h);
    }
  };

  // A primary into its collector. The wave a swing sends down the collector pipe carries the
  // swing's energy away until its echo returns from the pipe's far end, 2 L / c later; slower
  // changes of the flow meet the pipe as the volume it is. A steady flow meets no more loss.
  auto pipeWave = [&](int a, int b, int i) {
    size_t ua = size_t(a), ub = size_t(b), u = size_t(i);
    double& q = primFlow[u];
    double& mean = primMeanFlow[u];
    size_t up = q >= 0 ? ua : ub;
    double invRho = std::min(vol[up] * invM[up], 1e3);
    double gain = h * primInertance[u];
    const size_t j = size_t(cylExhaust[u]);
    const double c = sysSoundSpeed[j];
    const double z = c * primWaveArea[u];
    q = wavePipeStep(q, press[ua] - press[ub], gain, primLoss[u], invRho, z, mean);
    double cap = 0.3 * m[q >= 0 ? ua : ub] * invH;
    q = std::clamp(q, -cap, cap);
    mean += (q - mean) * std::min(1.0, h * 0.5 * c / sysPipeLength[j]);
    if (q > 0) {
      moveInner(ua, ub, q * h);
    } else if (q < 0) {
      moveInner(ub, ua, -q * h);
    }
  };

  // Blowers and compressors ahead of the throttles.
  FlowOps ops{*this, h};
  adderTorque = adders.intake(ops, omega);

  // Throttles and idle air, from the atmosphere (or a charge volume) into the plenums (or a
  // draw-through blower). The carburettor meters fuel with the air it passes, as far as the
  // fuel supply reaches.
  // A capped supply fills the float bowl (or the rail) at its rate; the engine draws from
  // that, so a cap above the mean demand still meets the demand's pulses.
  double fuelLeft = -1;
  if (c.fuelSupplyKgS > 0) {
    fuelBowlKg = std::min(fuelBowlKg + c.fuelSupplyKgS * h, c.fuelSupplyKgS * 0.05);
    fuelLeft = fuelBowlKg;
  } else {
    fuelBowlKg = 0;
  }
  for (int j = 0; j < intakes; ++j) {
    int k = plenum0 + j;
    int into = adders.throttleInto >= 0 ? adders.throttleInto : k;
    double area = throttleArea[size_t(j)] * frac + idleArea[size_t(j)] * idleOpening;
    double air = orifice(adders.throttleFrom, into, area);
    const bool ported = injected[size_t(j)];
    const bool cutHere = fuelCut && ported;
    // Injectors spray at the ports, past the throttle: the air a plenum pushes back out through
    // it takes none of their fuel, and coming back it is not metered again. The model's gas
    // carries the plenum's mixture both ways, so what comes back brings the fuel it took: out of
    // a charge pipe in the gas itself, out of the air as the fuel given back here.
    const int from = adders.throttleFrom;
    double& returned = returnedFuelKg[size_t(j)];
    // The air reading is what the engine keeps: air blown back out through the throttle was
    // counted coming in and leaves again; with the fuel cut the air still goes through.
    accAir += air;
    if (ported && air < 0 && from < 0) {
      returned = std::min(returned - air * mf[size_t(into)] * invM[size_t(into)],
                          m[size_t(into)] * meteredFuelPerAir * std::max(1.0, enrich));
    }
    if (air > 0 && !cutHere) {
      double want = air * meteredFuelPerAir * enrich;
      double back = 0;
      if (ported) back = std::min(want, from < 0 ? returned : air * mf[size_t(from)] * invM[size_t(from)]);
      want -= back;
      double fuel = fuelLeft >= 0 ? std::min(want, fuelLeft) : want;
      if (fuelLeft >= 0) fuelLeft -= fuel;
      flow[size_t(into)].fuel += fuel;
      if (from < 0) {
        returned -= back;
        flow[size_t(into)].fuel += back;
      }
      // The fuel boils off into the air it is metered into as far as that air holds its vapour,
      // and cools it by its share of the heat of evaporation (the port walls give the rest):
      // into the charge a turbo's or a blow-through blower's compressor has heated most of it,
      // into the outside air of an unboosted engine less, as the air it cools soon holds no more.
      // A draw-through blower boils it off in its rotors instead.
      if (adders.throttleInto < 0 && sprayLatentJkg > 0 && sprayChargeShare > 0) {
        double wet = 0;
        const double dry = from >= 0 ? temp[size_t(from)] : t0;
        double boiled = boilOff(air, fuel, dry, press[size_t(into)], sprayLatentJkg, fuelMolarKg, wet, sprayChargeShare);
        flow[size_t(into)].energy -= boiled * sprayChargeShare * sprayLatentJkg;
        if (fuel > 0) vapourShare = boiled / fuel;
      }
      accFuel += fuel;
      accDemand += want;
    }
    if (c.starter && stoichFuelPerAir > 0) {
      // The choke or the injectors' cranking pulse: the air standing in the manifold is fuelled
      // up to a mixture that lights, so the first charges fire without flooding the engine.
      size_t u = size_t(into);
      double lacking = (m[u] - mb[u]) * stoichFuelPerAir / (kCrankingRichness * richLimit) - mf[u];
      if (lacking > 0) {
        double prime = lacking * std::min(1.0, h / kCrankingPrimeS);
        if (fuelLeft >= 0) {
          prime = std::min(prime, fuelLeft);
          fuelLeft -= prime;
        }
        flow[u].fuel += prime;
        accFuel += prime;
        accDemand += prime;
      }
    }
  }
  double sprayed = 0;
  accDemand += adders.spray(ops, meteredFuelPerAir * enrich, stoichFuelPerAir, fuelLeft, sprayed);
  accFuel += sprayed;
  if (fuelLeft >= 0) fuelBowlKg = std::max(0.0, fuelLeft - sprayed);

  const double phiScale = kValveTable / kFourPi;
  const bool leaks = anyBlowby;
  double cycleAngle[64];  // each cylinder's angle from its firing TDC, for the spark below
  for (int i = 0; i < cylinders; ++i) {
    int plen = plenum0 + cylIntake[size_t(i)], port = port0 + i, cyl = cyl0 + i, prim = prim0 + i;
    int sys = sys0 + cylExhaust[size_t(i)];
    pipe(plen, port, runnerFlow[size_t(i)], runnerInertance[size_t(i)], runnerLoss[size_t(i)], runnerFuel[size_t(i)]);

    cycleAngle[i] = wrapNear(thetaNew - fireAngle[size_t(i)], kFourPi);
    // Through firing TDC both valves rest on their base circles: a switching cam's pins slide.
    if (cycleAngle[i] < lastCycleAngle[size_t(i)]) camHigh[size_t(i)] = camAsked[size_t(i)];
    double phi = cycleAngle[i] * phiScale;
    int j = std::min(int(phi), kValveTable - 1);
    double f = phi - j;
    const int lobes = camHigh[size_t(i)] ? i + cylinders : i;
    const float* va = &valveRows[size_t(valveRow[size_t(lobes)]) * 2 * (kValveTable + 1) + 2 * size_t(j)];
    double inArea = va[0] + (va[2] - va[0]) * f;
    double exArea = va[1] + (va[3] - va[1]) * f;
    if (inArea > 0) valve(size_t(port), size_t(cyl), inArea);
    if (exArea > 0) exVacc[size_t(i)] += valve(size_t(cyl), size_t(prim), exArea) * invH;
    if (leaks && blowbyArea[size_t(i)] > 0) accBlowby += orifice(cyl, -1, blowbyArea[size_t(i)]);
    pipeWave(prim, sys, i);
  }
  if (!adders.exhaust(ops, sysOutletArea.data())) {
    for (int j = 0; j < exhausts; ++j) orifice(sys0 + j, -1, sysOutletArea[size_t(j)]);
  }

  applyFlows(volumes, m.data(), e.data(), mb.data(), mf.data(), flow.data(), fuelPerGasCap);
  if (carriesNitrous) {
    for (size_t u = 0; u < size_t(volumes); ++u) {
      n2oGas[u] = std::clamp(n2oGas[u] + n2oFlow[u].gas, 0.0, m[u] / kNitrousGasShare);
      n2oLiquid[u] = std::max(0.0, n2oLiquid[u] + n2oFlow[u].liquid);
    }
    adders.nitrous.boil(*this, h);
  }

  // Spark and burn.
  double gasTorque = 0;
  const bool canFire = c.ignition && !cut && !c.sparkCut && omega > 0.5;
  const double sparkBefore = lastSparkPhi >= 0 ? lastSparkPhi : sparkPhi;
  // Both angles lie in one cycle, so their difference is at most a cycle out of the half
  // cycle either side of the spark.
  auto sparkSide = [](double d) { return d >= kTwoPi ? d - kFourPi : d < -kTwoPi ? d + kFourPi : d; };
  lastSparkPhi = sparkPhi;
  bool peaksIn = false;
  for (int i = 0; i < cylinders; ++i) {
    size_t k = size_t(cyl0 + i);
    size_t u = size_t(i);
    const double phiOld = lastCycleAngle[u], phiNew = cycleAngle[i];
    if (omega > 0) {
      // Each angle against the spark point in force when the crank was there: a spark that
      // advances onto the crank between two steps has still been passed, not lost.
      const bool crossed = sparkSide(phiOld - sparkBefore) < 0 && sparkSide(phiNew - sparkPhi) >= 0;
      if (crossed && canFire && !burning[u]) fire(i);
    }
    // Through the top of the exhaust stroke, far from any burn, the cycle's peak is in.
    if (phiOld < kTwoPi && phiNew >= kTwoPi) {
      cyclePeakPa[u] = risingPeakPa[u];
      risingPeakPa[u] = 0;
      peaksIn = true;
    }
    lastCycleAngle[u] = cycleAngle[i];
    if (burning[u]) {
      burnSince[u] += omega * h;
      double x = std::max(0.0, burnSince[u] / burnDuration[u]);
      double xb = x >= 1.0 ? 1.0 : (1.0 - std::exp(-5.0 * x * x * x)) / (1.0 - std::exp(-5.0));
      double dx = xb - burnPrev[u];
      burnPrev[u] = xb;
      e[k] += dx * burnHeat[u];
      // The fuel that burns joins the gas as products; split nitrous is more moles than it was.
      double burnt = std::min(mf[k], dx * burnFuel[u]);
      mf[k] -= burnt;
      burnt *= burnGas[u];
      if (carriesNitrous) burnt += splitNitrous(k, dx * burnN2O[u]);
      m[k] += burnt;
      mb[k] = std::min(m[k], mb[k] + dx * burnMass[u] + burnt);
      if (x >= 1.0) burning[u] = 0;
      double knock = burning[u] ? health.endGas(i, g1 * e[k] / vol[k], xb, h, c.knockFactor) : 0.0;
      if (knock > 0) {
        // The end gas goes off at once; the harder the knock, the more of it the walls take.
        double rest = 1.0 - xb;
        const double knockJ = rest * burnHeat[u] * (1.0 - 0.3 * knock);
        e[k] += knockJ;
        knockPa[u] += g1 * knockJ * invV[k];
        double late = std::min(mf[k], rest * burnFuel[u]);
        mf[k] -= late;
        late *= burnGas[u];
        if (carriesNitrous) late += splitNitrous(k, rest * burnN2O[u]);
        m[k] += late;
        mb[k] = std::min(m[k], mb[k] + rest * burnMass[u] + late);
        burnPrev[u] = 1;
        burning[u] = 0;
      }
    }
    const double p = g1 * e[k] * invV[k];
    risingPeakPa[u] = std::max(risingPeakPa[u], p);
    gasTorque += (p - p0) * dvdt[i];
  }
  if (peaksIn) {
    double sum = 0;
    for (double p : cyclePeakPa) sum += p;
    peakPa = sum / cylinders;
  }
  accBack += press[size_t(sys0)] * h;

  // The crank: gas torque, starter, friction and the dyno's absorber on one inertia.
  double rpm = omega * kRadSToRpm;
  double starter = c.starter ? starterTorque * std::max(0.0, 1.0 - rpm / starterSpeed) : 0.0;
  double absorber = 0;
  indicatedNm += (gasTorque - indicatedNm) * std::min(1.0, h / kIndicatedSmoothingS);
  if (c.dyno && c.dynoHold) {
    double target = std::max(0.0, c.dynoRpm) / kRadSToRpm;
    double err = omega - target;
    double wn = 2 * kPi * 8.0;
    // The loop's stiffness follows what the absorber must hold as well as the crank: on the
    // crank alone a big engine's torque needs a band of speed wider than its way to the limiter.
    double gainI = std::max(inertia, std::max(0.0, indicatedNm) / (1.6 * wn * kHoldBandRadS));
    double kp = 1.6 * wn * gainI, ki = wn * wn * gainI;
    double limit = 6e3 * displacementM3 * 1e3;  // N m, far beyond any engine's torque
    double cmd = kp * err + holdLoadNm + ki * err * h;
    // It learns the load only near the target: far off, on the way there, or at the absorber's
    // limit, the speed it misses is no load to learn.
    bool pinned = std::abs(cmd) >= limit && (cmd > 0) == (err > 0);
    bool learning = std::abs(err) < kHoldLearnRadS && !pinned;
    if (learning) holdLoadNm = std::clamp(holdLoadNm + ki * err * h, -limit, limit);
    absorber = std::clamp(cmd, -limit, limit);
  }
  double drive = gasTorque + starter - absorber - adderTorque;
  inertiaNow = inertia + swing;
  double itot = inertiaNow + loadI;
  double next;
  if (omega > 0) {
    next = omega + h * (drive - friction - pull * omega * omega) / itot;
    if (next < 0) next = 0;
  } else {
    next = drive > friction ? h * (drive - friction) / itot : 0.0;
  }
  if (omega > 0) accFric += friction * h;
  accGas += gasTorque * h;
  accAbsorber += (c.dyno && c.dynoHold) ? absorber * h : loadI * (next - omega);
  accTime += h;
  theta = thetaNew;
  omega = next;
}

}  // namespace pistara::engine
