#include "instance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <xmmintrin.h>

#include "engine/gas.h"
#include "sound/ir_file.h"

namespace pistara {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Where a loaded engine's pulses at 3,000 RPM, as the pipes' level is set, peak: near the
// leveler's target, so a loaded engine is heard as it is and only a quieter one is lifted.
constexpr double kLoudAim = 0.6;
// The pipes' level against the bare pulses', with a slow swell of flow matched through them:
// open pipes at full throttle then peak near full scale, and mufflers sit below them.
constexpr double kPipesOverBare = 0.2;
constexpr double kPlainHfGain = 0.01;
// An idle lope base of 1 spreads the idle's pulses by about a tenth (the spread's deviation);
// the plain combustion jitter of 0.5 by about six hundredths.
constexpr double kLopeBaseSpread = 0.25;
constexpr double kIdleSettleS = 0.8;

// Flush denormals to zero for the duration of a step; the caller's mode is put back.
struct DenormalGuard {
  unsigned saved;
  DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }  // FTZ | DAZ
  ~DenormalGuard() { _mm_setcsr(saved); }
};

bool finite(double v) { return std::isfinite(v); }

}  // namespace

std::expected<std::unique_ptr<Instance>, std::string> Instance::create(const EngineDescription& d, uint64_t seed) {
  auto built = engine::Engine::build(d, seed);
  if (!built) return std::unexpected(built.error());
  std::unique_ptr<Instance> in(new Instance(std::move(*built)));
  in->name = d.engine.name;
  int hz = d.engine.simulationFrequencyHz;
  in->hz_ = std::clamp(hz > 0 ? hz : 10000, 1000, 100000);
  in->engine.setFluidSteps(8);

  const auto& e = d.engine;
  auto pick = [](double v, double dflt) { return std::isfinite(v) ? v : dflt; };
  in->params_[0] = 1;                               // volume
  in->params_[1] = 1;                               // convolution
  in->params_[2] = pick(e.jitter, 0.5);             // combustion jitter
  in->params_[3] = pick(e.noise, 1);                // flow noise
  in->params_[4] = pick(e.intakeSound, 1);          // intake noise
  in->params_[5] = 0.5;                             // pipe resonance
  in->params_[6] = 2000;                            // air-noise cutoff, Hz
  in->params_[7] = 30000;                           // leveler target
  in->params_[8] = 1.9;                             // leveler maximum gain
  in->params_[9] = 1;                               // mechanical noise
  in->params_[12] = pick(e.soundCrack, 1) * pick(d.fuel.crack, 1);
  in->lope_ = std::clamp(pick(e.idleLope, 1), 0.0, 6.0);
  in->lopeBase_ = std::clamp(pick(e.idleLopeBase, 0), 0.0, 4.0);
  if (std::isfinite(e.soundLevelerTimeS) && e.soundLevelerTimeS > 0) in->sound.levelerTimeS = e.soundLevelerTimeS;
  in->sound.body = std::isfinite(e.soundBody) ? std::clamp(e.soundBody, 0.0, 1.5) : 1.0;
  in->sound.brightnessDb = std::isfinite(e.soundBrightnessDb) ? std::clamp(e.soundBrightnessDb, -12.0, 12.0) : 0.0;
  // hf_gain is the share of the highs against the plain 0.01 every engine has unless it says.
  in->sound.highShare = std::isfinite(e.hfGain) ? std::max(0.0, e.hfGain) / kPlainHfGain : 1.0;

  // Each cylinder's place: banks left of centre to the left, right to the right.
  const int n = in->engine.cylinders;
  std::vector<double> side(size_t(n), 0.0);
  bool anyX = std::any_of(d.banks.begin(), d.banks.end(), [](const Bank& b) { return b.positionX != 0; });
  for (int i = 0; i < n; ++i) {
    int bank = in->engine.cylBank[size_t(i)];
    if (anyX) {
      double x = d.banks[size_t(bank)].positionX;
      side[size_t(i)] = x < 0 ? -1 : (x > 0 ? 1 : 0);
    } else if (d.banks.size() >= 2) {
      side[size_t(i)] = bank == 0 ? -1 : (bank == 1 ? 1 : 0);
    }
  }
  in->weight_.assign(size_t(n), 1.0);
  for (int i = 0; i < n; ++i) in->weight_[size_t(i)] = in->engine.soundWeight[size_t(i)];
  in->jitter_.assign(size_t(n), 1.0);
  in->unburnt_.assign(size_t(n), 0.0);
  in->barkEnv_.assign(size_t(n), 0.0);
  in->prevPress_.assign(size_t(n), 0.0);
  in->blowing_.assign(size_t(n), 0);
  in->srcFrame_.assign(size_t(n + 2), 0.f);
  in->sound.setSources(side);
  in->sound.setPipes(sound::PipeNetwork::build(d, side, sound::kOutputRate));
  in->pipeSounds_ = int(d.pipeSounds.size());
  if (!d.pipeSounds.empty()) in->pipeAmount_ = std::clamp(d.pipeSounds.front().pipeAmount, 0.0, 2.0);
  // The recording, when the script names one we can find; without it the pipes (or the bare
  // pulses) play.
  if (!d.impulseResponseFile.empty()) {
    if (auto ir = sound::loadImpulseResponse(d.impulseResponseFile)) (void)in->sound.setRecording(*ir);
    in->sound.recordingVolume = std::isfinite(d.impulseVolume) ? std::max(0.0, d.impulseVolume) : 1.0;
  }
  in->recordedExhaust_ = in->sound.pipes.empty();
  in->sound.playRecording(in->recordedExhaust_);
  // Scale the blow-down so a healthy engine's bark sits near full scale before leveling.
  double cylMass = engine::kAirDensity * in->engine.displacementM3 / std::max(1, n);
  in->fullFuelKg_ = cylMass / 14.7;
  in->sourceScale_ = 0.8e-5 / std::max(cylMass, 1e-6) / std::sqrt(double(std::max(1, n)) / 8.0);
  // A turbine in the exhaust takes the edge off the bark.
  if (in->engine.adders.hasTurbo) in->sourceScale_ *= 1.0 - 0.5 * in->engine.adders.turbo.exhaustMuffling;
  {
    // The pipes' level, like a microphone set once for the car: a loaded engine's blow-downs
    // at 3,000 RPM (each peaking near 0.67 of its charge a radian) come out a little under full
    // scale, so idle and part throttle sit as far below as their own pulses put them.
    const double w = 3000.0 * 2.0 * kPi / 60.0;
    // A displacement blower packs the cylinders with what it pumps against what they take.
    double charge = 1.0;
    const auto& ad = in->engine.adders;
    if (ad.hasBlower && ad.blower.kind != engine::Blower::Kind::Centrifugal)
      charge = std::clamp(ad.blower.displacementM3 * ad.blower.driveRatio * ad.blower.sealing /
                              std::max(1e-6, 0.5 * in->engine.displacementM3 * 0.9), 1.0, 5.0);
    std::vector<float> peak(static_cast<size_t>(n));
    std::vector<double> open(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      peak[size_t(i)] = float(0.67 * charge * cylMass * w * in->sourceScale_ * sound::kOutputRate * in->weight_[size_t(i)]);
      open[size_t(i)] = in->engine.fireAngle[size_t(i)] / w;
    }
    double aim = kLoudAim;
    if (in->engine.adders.hasTurbo) aim *= 1.0 - 0.5 * in->engine.adders.turbo.exhaustMuffling;
    const double cycle = 4.0 * kPi / w;
    // The bare pulses' rate of change, as the microphone hears them without pipes: its loudest.
    const double rate = sound::kOutputRate, rise = 0.0025, fall = 0.005;
    auto shape = [&](double u) {
      u = std::fmod(u + 4 * cycle, cycle);
      return u < rise ? 0.5 - 0.5 * std::cos(kPi * u / rise)
                      : u < rise + fall ? 0.5 + 0.5 * std::cos(kPi * (u - rise) / fall) : 0.0;
    };
    const double attack = 1.0 - std::exp(-1.0 / (0.001 * rate));
    double env = 0, loudest = 0;
    for (int s = 0; s < int(0.2 * rate); ++s) {
      const double t = s / rate;
      double l = 0, r = 0;
      for (int i = 0; i < n; ++i) {
        const double d = peak[size_t(i)] * (shape(t - open[size_t(i)]) - shape(t - 1.0 / rate - open[size_t(i)]));
        l += d * (1.0 - 0.5 * side[size_t(i)]) / 1.5;
        r += d * (1.0 + 0.5 * side[size_t(i)]) / 1.5;
      }
      const double a = std::max(std::abs(l), std::abs(r));
      env += (a - env) * (a > env ? attack : 0.0);
      loudest = std::max(loudest, env);
    }
    const double microphone = loudest > 0 && std::isfinite(loudest) ? aim / loudest : 1.0;
    if (!in->sound.pipes.empty()) {
      in->sound.pipes.setFlowUnit(1.0 / (in->sourceScale_ * sound::kOutputRate));
      // The pipes carry each blow-down at what their mufflers let through, so the microphone
      // is set from the engine's own pulses, not from the exhaust it blows into. It is one
      // microphone: the intake, the block and the recording are heard at the pipes' level, or
      // a muffled car would be heard by its intake.
      const double heard = kPipesOverBare * microphone;
      in->sound.pipes.setMicrophone(heard);
      in->besideScale_ = heard;
      in->sound.recordingGain = heard;
    } else {
      in->besideScale_ = in->exhaustScale_ = microphone;
    }
  }
  in->adderVolume_ = std::isfinite(e.powerAdderVolume) ? std::clamp(e.powerAdderVolume, 0.0, 10.0) : 1.0;
  in->knockVolume_ = std::isfinite(e.knockVolume) ? std::clamp(e.knockVolume, 0.0, 10.0) : 1.0;
  in->configureSound();
  in->attachDrivetrain(d);
  return in;
}

void Instance::configureSound() {
  sound.setInputRate(double(hz_) * speed_);
  applySoundParams();
}

// Every sound parameter in force: the chain's, the pipes' and the sources'.
void Instance::applySoundParams() {
  sound.volume = params_[0];
  sound.convolutionMix = std::clamp(params_[1], 0.0, 1.0);
  sound.flowNoise = params_[3];
  sound.noiseCutoffHz = params_[6];
  sound.levelerTarget = params_[7];
  sound.levelerMaxGain = params_[8];
  sound.pipes.setRinging(pipeAmount_ / 0.5 * params_[5] / 0.5);
  sound.pipes.setFlowNoise(params_[3], params_[6]);
}

double Instance::soundRandom() {
  soundRng_ ^= soundRng_ << 13;
  soundRng_ ^= soundRng_ >> 7;
  soundRng_ ^= soundRng_ << 17;
  return double(soundRng_ >> 11) * (1.0 / 9007199254740992.0);
}

// The sources of one simulation step: each cylinder's exhaust flow (with this pulse's
// jitter), the intake's flow and the block's noise; cracks where unburnt fuel lights off.
void Instance::soundStep(double h) {
  const int n = engine.cylinders;
  const double* flow = engine.exhaustFlow();
  const double scale = sourceScale_ * sound::kOutputRate * exhaustScale_;
  const double rpm = engine.omega * 60.0 / (2.0 * kPi);
  const double jitter = params_[2];
  const double crackStrength = params_[12];
  // A throttle snapped shut at speed: the mixture goes wrong for a moment and the pipes pop,
  // unless the injectors are cut and there is no mixture.
  if (controls.throttle < 0.05 && prevThrottle_ >= 0.3 && rpm > 2500) liftedAt_ = engine.time;
  prevThrottle_ = controls.throttle;
  const bool lifted = liftedAt_ >= 0 && engine.time - liftedAt_ < 1.5 && controls.throttle < 0.05 && rpm > 1800 &&
                      !engine.fuelCut;
  double intake = 0, mech = 0;
  for (int i = 0; i < n; ++i) {
    const size_t u = size_t(i);
    const double f = flow[i];
    // A new blow-down: this pulse's own strength, and maybe a pop.
    const bool blowing = f > 0.02 * fullFuelKg_ * 14.7 * (rpm / 60.0 + 1.0);
    if (blowing && !blowing_[u]) {
      // At an idle the lope widens (or narrows) the pulses' spread, and its base adds to it.
      const double idle = idleShare(rpm);
      const double spread = jitter * 0.3 * (1.0 + idle * (lope_ - 1.0));
      double pulse = 1.0 + spread * (soundRandom() + soundRandom() - 1.0);
      if (idle > 0 && lopeBase_ > 0) pulse += idle * lopeBase_ * kLopeBaseSpread * (soundRandom() + soundRandom() - 1.0);
      jitter_[u] = std::clamp(pulse, 0.2, 3.0);
      if (lifted && crackStrength > 0 && soundRandom() < 0.12) sound.crack(i, 0.35 * crackStrength * barkEnv_[u]);
    }
    blowing_[u] = blowing;
    const double v = f * scale * weight_[u] * jitter_[u];
    barkEnv_[u] = std::max(v, barkEnv_[u] * (1.0 - h / 1.0));
    srcFrame_[u] = float(v);
    // Fuel that did not burn goes down the pipe; enough of it, hot, lights off.
    const size_t k = size_t(engine.cyl0 + i);
    const double fuelShare = engine.m[k] > 0 ? engine.mf[k] / engine.m[k] : 0.0;
    unburnt_[u] = unburnt_[u] * (1.0 - h / 0.15) + std::max(0.0, f) * fuelShare * h;
    if (crackStrength > 0 && unburnt_[u] > 0.25 * fullFuelKg_ && rpm > 1200) {
      if (soundRandom() < 0.5) sound.crack(i, crackStrength * barkEnv_[u] * std::min(2.0, unburnt_[u] / fullFuelKg_));
      unburnt_[u] = 0;
    }
    intake += engine.runnerFlow[u];
    const double p = engine.press[k];
    mech += p - prevPress_[u];
    // A knock is the end gas's sudden rise in the chamber: its own share of the block's sound.
    if (knockVolume_ != 1.0) mech += (knockVolume_ - 1.0) * engine.knockPa[u];
    prevPress_[u] = p;
  }
  // The intake and the block keep their balance with the pipes, however loud those are set.
  srcFrame_[size_t(n)] = float(intake * sourceScale_ * sound::kOutputRate * besideScale_);
  srcFrame_[size_t(n + 1)] = float(mech * 2e-6 * params_[9] * besideScale_);
  // The induction roar reaches the air through the butterfly's opening, which the pedal opens
  // slowly at first, then fast (as the engine's throttle does).
  const double pedal = std::clamp(controls.throttle, 0.0, 1.0);
  const double open = 1.0 - std::cos(std::pow(pedal, engine.throttleGamma) * kPi / 2);
  sound.intakeLevel = params_[4] * (0.1 + 0.6 * open);
  sound.mechanicalLevel = 1.0;
  sound.push(srcFrame_.data());
}

// How much of an idle a new pulse is heard in: 1 with the pedal shut, nothing driven and the
// speed settled; nothing off the idle, and nothing when the lope is at its plain values (so
// the pulses draw the same randomness as without it).
double Instance::idleShare(double rpm) {
  const double since = engine.time - slowAt_;
  slowRpm_ = slowRpm_ > 0 && since >= 0 ? slowRpm_ + (rpm - slowRpm_) * std::min(1.0, since / kIdleSettleS) : rpm;
  slowAt_ = engine.time;
  if (lope_ == 1.0 && lopeBase_ == 0.0) return 0.0;
  const bool idling = controls.throttle < 0.05 && !controls.starter && !controls.dyno && controls.roadSpeedMs < 1.0;
  if (!idling) return 0.0;
  // A lift-off's fall or a catch's flare is not an idle yet: full within 15 % of the speed of
  // the last second, none past 25 %.
  return std::clamp((0.25 - std::abs(rpm / std::max(1.0, slowRpm_) - 1.0)) / 0.1, 0.0, 1.0);
}

void Instance::setThrottle(double t) {
  if (finite(t)) controls.throttle = std::clamp(t, 0.0, 1.0);
}

void Instance::setDyno(bool on, bool hold, double rpm) {
  controls.dyno = on;
  controls.dynoHold = on && hold;
  if (finite(rpm)) controls.dynoRpm = std::clamp(rpm, 0.0, 30000.0);
}

void Instance::setClutch(double engagement) {
  if (finite(engagement)) clutch_ = std::clamp(engagement, 0.0, 1.0);
  if (drivetrain) drivetrain->setClutch(clutch_);
}

void Instance::setVolume(double v) {
  if (!finite(v)) return;
  params_[0] = std::clamp(v, 0.0, 10.0);
  sound.volume = params_[0];
}

void Instance::setTimingOffsetDeg(double deg) {
  if (finite(deg)) controls.timingOffsetRad = std::clamp(deg, -40.0, 40.0) * kPi / 180.0;
}

void Instance::setFuelEnrichment(double f) {
  if (finite(f)) controls.fuelEnrichment = std::clamp(f, 0.0, 6.0);
}

void Instance::setFuelSupply(double kgPerS) {
  if (finite(kgPerS)) controls.fuelSupplyKgS = std::clamp(kgPerS, 0.0, 100.0);
}

void Instance::update(double dt) {
  auto start = std::chrono::steady_clock::now();
  if (!finite(dt) || dt <= 0) {
    physicsTime_ = 0;
    return;
  }
  DenormalGuard guard;
  dt = std::min(dt, 0.25);
  const double h = 1.0 / hz_;
  stepCarry_ += dt * speed_ * hz_;
  int steps = int(stepCarry_);
  stepCarry_ -= steps;
  frameTarget_ += dt * sound::kOutputRate;
  const uint64_t target = uint64_t(frameTarget_);
  for (int s = 0; s < steps; ++s) {
    stepEngine(h);
    if (engine.adders.features() != 0) voiceAdders();
    soundStep(h);
    if ((s & 31) == 31) sound.emit(target);
  }
  sound.emit(target);
  physicsTime_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Instance::readings(double* out, int count) const {
  double v[kReadingCount];
  v[kRpm] = engine.fig.rpm;
  v[kRedline] = engine.redlineRpm;
  v[kManifoldKPa] = engine.fig.manifoldPa / 1000.0;
  v[kDynoTorqueNm] = controls.dyno ? engine.fig.dynoTorqueNm : 0.0;
  v[kSpeedKmh] = drivetrain ? drivetrain->speedMs() * 3.6 : 0.0;
  v[kThrottle] = controls.throttle;
  v[kLitres] = engine.displacementM3 * 1000.0;
  v[kGear] = drivetrain ? drivetrain->gear() : 0;
  v[kGears] = drivetrain ? drivetrain->gears() : 0;
  v[kCylinders] = engine.cylinders;
  v[kLatency] = sound.latencySeconds();
  v[kPhysicsTime] = physicsTime_;
  v[kIgnition] = controls.ignition ? 1 : 0;
  v[kStarter] = controls.starter ? 1 : 0;
  v[kDyno] = controls.dyno ? 1 : 0;
  for (int i = 0; i < std::min(count, int(kReadingCount)); ++i) out[i] = std::isfinite(v[i]) ? v[i] : 0.0;
}

void Instance::setAudioParam(int param, double value) {
  if (!finite(value)) return;
  switch (param) {
    case 0: setVolume(value); return;
    case 1: params_[1] = std::clamp(value, 0.0, 1.0); break;
    case 6: params_[6] = std::clamp(value, 20.0, 22050.0); break;
    case 7: params_[7] = std::clamp(value, 0.0, 32767.0); break;
    case 8: params_[8] = std::clamp(value, 0.0, 10.0); break;
    case 2: case 3: case 4: case 5: case 9: case 12:
      params_[param] = std::clamp(value, 0.0, 10.0);
      break;
    default: return;
  }
  applySoundParams();
}

void Instance::audioParams(double* out, int count) const {
  for (int i = 0; i < std::min(count, 10); ++i) out[i] = params_[i];
}

void Instance::setSimulationFrequency(int hz) {
  hz_ = std::clamp(hz, 1000, 100000);
  configureSound();
}

void Instance::setSimulationSpeed(double speed) {
  if (!finite(speed)) return;
  speed_ = std::clamp(speed, 0.05, 4.0);
  configureSound();
}

void Instance::setTargetLatency(double seconds) {
  if (!finite(seconds)) return;
  seconds = std::clamp(seconds, 0.0, 10.0);
  sound.ring.setLimit(uint32_t(seconds * sound::kOutputRate));
}

void Instance::setBoostTargetKPa(double kPaGauge) {
  if (finite(kPaGauge)) controls.boostTargetPa = std::clamp(kPaGauge, 0.0, 700.0) * 1000.0;
}

void Instance::setKnockFactor(double factor) {
  if (finite(factor)) controls.knockFactor = std::clamp(factor, 0.0, 20.0);
}

void Instance::addDamage(double amount) {
  if (finite(amount)) engine.health.addDamage(std::clamp(amount, 0.0, 10.0));
}

void Instance::resetDamage() {
  engine.health.reset();
  engine.fig.misfires = 0;
}

void Instance::setAtmosphere(double dryPa, double kelvin) {
  if (!finite(dryPa) || !finite(kelvin)) return;
  engine.ambientPa = std::clamp(dryPa, 30e3, 120e3);
  engine.ambientK = std::clamp(kelvin, 200.0, 350.0);
  if (drivetrain) drivetrain->setAtmosphere(engine.ambientPa, engine.ambientK);  // the air the car pushes
}

void Instance::extReadings(double* out, int count) const {
  const auto& g = engine;
  const auto& a = g.adders;
  const double p0 = g.ambientPa;
  double v[kExtReadingCount] = {};
  v[kBoostKPa] = (g.fig.manifoldPa - p0) / 1000.0;
  v[kCompressorOutKPa] = ((a.hasBlower || a.hasTurbo ? a.compressorOutPa : g.fig.manifoldPa) - p0) / 1000.0;
  v[kTurboRpm] = a.hasTurbo ? a.turbo.rpm : 0.0;
  v[kBlowerRpm] = a.hasBlower ? a.blower.rpm : 0.0;
  v[kWastegate] = a.hasTurbo ? a.turbo.wastegate : 0.0;
  v[kKnock] = g.health.knockLevel;
  v[kKnockCount] = g.health.knockCount;
  v[kChargeTempC] = a.chargeK - 273.15;
  v[kBlowerDragNm] = a.hasBlower ? a.blowerDragNm : 0.0;
  v[kNitrousOn] = a.hasNitrous && a.nitrous.flowing() ? 1.0 : 0.0;
  v[kNitrousGps] = a.hasNitrous ? a.nitrous.flowKgS * 1000.0 : 0.0;
  v[kNitrousLeftKg] = a.hasNitrous ? a.nitrous.leftKg : 0.0;
  v[kBlowOff] = a.hasTurbo ? a.turbo.blowOffOpen : 0.0;
  if (a.hasTurbo) {
    v[kSurge] = a.turbo.surge;
    v[kPressureRatio] = a.turbo.pressureRatio;
    v[kCompressorEff] = a.turbo.compressorEff;
  } else if (a.hasBlower) {
    v[kSurge] = a.blower.surge;
    v[kPressureRatio] = a.blower.pressureRatio;
    v[kCompressorEff] = a.blower.compressorEff;
  }
  v[kDamage] = g.health.damage;
  v[kBackPressureKPa] = (g.fig.exhaustBackPa - p0) / 1000.0;
  v[kAirFlowKgs] = g.fig.airKgS;
  v[kMisfires] = g.fig.misfires;
  v[kHydraulicLocks] = g.health.hydraulicLocks;
  v[kDeadCylinders] = g.health.deadCount;
  v[kEnrichment] = controls.fuelEnrichment;
  v[kTimingOffsetDeg] = (controls.timingOffsetRad - a.timingRetardRad()) * 180.0 / kPi;
  v[kFuelGps] = g.fig.fuelKgS * 1000.0;
  v[kFuelSupply] = controls.fuelSupplyKgS > 0 && g.fig.fuelDemandKgS > 0
                       ? std::clamp(g.fig.fuelKgS / g.fig.fuelDemandKgS, 0.0, 1.0)
                       : 1.0;
  v[kFuelUsedKg] = g.fig.fuelUsedKg;
  v[kFuelMJkg] = g.heatingValue / 1e6;
  for (int i = 0; i < std::min(count, int(kExtReadingCount)); ++i) out[i] = std::isfinite(v[i]) ? v[i] : 0.0;
}

// What the power adders sound like now: pitch from their speeds, level from their load.
void Instance::voiceAdders() {
  const auto& a = engine.adders;
  sound::AdderVoices v;
  const double vol = adderVolume_;
  if (a.hasBlower) {
    const auto& b = a.blower;
    double rps = b.rpm / 60.0;
    double load = std::clamp(b.pressureRatio - 1.0, 0.0, 1.5);
    if (b.kind == engine::Blower::Kind::Centrifugal) {
      // Impeller blades: a nearly pure whine that climbs with the square of the speed.
      double spin = std::clamp(b.rpm / 60000.0, 0.0, 2.0);
      v.whineHz = rps * 7;
      v.whineHarmonics = 2;
      v.whineLevel = vol * b.whineVolume * 0.05 * spin * spin * (0.5 + load);
      if (b.gearTeeth > 0) {
        v.gearHz = rps / b.driveRatio * b.gearTeeth;
        v.gearLevel = vol * b.gearWhineVolume * 0.02 * spin;
      }
    } else {
      // Two rotors: every lobe of each passes the outlet once a turn.
      double speed = std::clamp(b.rpm / 10000.0, 0.0, 2.0);
      v.whineHz = rps * b.lobes * 2;
      v.whineHarmonics = b.kind == engine::Blower::Kind::Roots ? 5 : 3;
      v.whineLevel = vol * b.whineVolume * 0.06 * std::pow(speed, 1.5) * (0.35 + load);
      if (b.gearTeeth > 0) {
        v.gearHz = rps * b.gearTeeth;
        v.gearLevel = vol * b.gearWhineVolume * 0.025 * speed * speed;
      }
    }
  }
  if (a.hasTurbo) {
    const auto& t = a.turbo;
    double spin = std::clamp(t.omega / t.maxOmega, 0.0, 1.3);
    v.whistleHz = t.rpm / 60.0 * 6;  // the main blades; the splitters sit in their shadow
    v.whistleLevel = vol * t.whistleVolume * 0.05 * spin * spin;
    double vent = t.blowOffVents ? 1.0 : 0.3;
    // The valve hisses as a jet: loud when it lets boost go, silent when it merely stands open
    // at idle with nothing behind it. Jet noise climbs steeply with the pressure let go.
    const double letGo = std::clamp((a.compressorOutPa - engine.ambientPa) / 30e3, 0.0, 1.0);
    v.blowOffLevel = vol * t.bovVolume * vent * 0.9 * std::sqrt(std::max(0.0, t.blowOffKgS) / (0.05 * t.count)) * letGo * letGo;
    v.wastegateLevel = vol * t.wastegateVolume * 0.15 * std::sqrt(std::max(0.0, t.wastegateKgS) / (0.2 * t.count));
  }
  if (a.hasNitrous) {
    const auto& n = a.nitrous;
    v.nitrousLevel = vol * n.hissVolume * 0.12 * std::sqrt(n.flowKgS / std::max(n.ratedKgS, 1e-6));
  }
  sound.adders.set(v);
}

int Instance::setExhaustSound(bool recorded) {
  // Without pipes the recording plays either way; without a recording the pipes do.
  recordedExhaust_ = recorded || sound.pipes.empty();
  sound.playRecording(recordedExhaust_);
  return sound.playingRecording() ? 1 : 0;
}

}  // namespace pistara
