// One simulator instance: the engine and its sound, built from a description, stepped in
// lock step. The stepping thread calls everything but the audio reads; the sound thread
// may read audio at any moment.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "drivetrain/drivetrain.h"
#include "engine/description.h"
#include "engine/engine.h"
#include "sound/chain.h"

namespace pistara {

// The element order of the readings array.
enum Reading : int {
  kRpm = 0, kRedline, kManifoldKPa, kDynoTorqueNm, kSpeedKmh, kThrottle, kLitres, kGear, kGears,
  kCylinders, kLatency, kPhysicsTime, kIgnition, kStarter, kDyno, kReadingCount
};

// The element order of the extension readings array.
enum ExtReading : int {
  kBoostKPa = 0, kCompressorOutKPa, kTurboRpm, kBlowerRpm, kWastegate, kKnock, kKnockCount, kChargeTempC,
  kBlowerDragNm, kNitrousOn, kNitrousGps, kNitrousLeftKg, kBlowOff, kSurge, kPressureRatio, kCompressorEff,
  kDamage, kBackPressureKPa, kAirFlowKgs, kMisfires, kHydraulicLocks, kDeadCylinders, kEnrichment,
  kTimingOffsetDeg, kFuelGps = 28, kFuelSupply, kFuelUsedKg, kFuelMJkg, kExtReadingCount
};

struct Instance {
  static std::expected<std::unique_ptr<Instance>, std::string> create(const EngineDescription& d, uint64_t seed = 1);

  // Controls. Values that are not finite are ignored; the rest are clamped to their range.
  void setThrottle(double t);
  void setIgnition(bool on) { controls.ignition = on; }
  void setStarter(bool on) { controls.starter = on; }
  void setDyno(bool on, bool hold, double rpm);
  void setClutch(double engagement);
  void setVolume(double v);
  void setTimingOffsetDeg(double deg);
  void setFuelEnrichment(double f);
  void setFuelSupply(double kgPerS);  // 0: no limit

  // Power adders, nitrous, the engine's health and the air it breathes.
  int features() const { return engine.adders.features(); }
  void setNitrous(bool on) { controls.nitrous = on; }
  void setBoostTargetKPa(double kPaGauge);  // 0: the wastegate spring
  void setKnockFactor(double factor);
  void addDamage(double amount);
  void resetDamage();                       // a rebuild: no damage, counters cleared
  void setAtmosphere(double dryPa, double kelvin);
  void extReadings(double* out, int count) const;

  // Advances by dt seconds and produces dt x 44,100 frames of sound.
  void update(double dt);

  void readings(double* out, int count) const;
  void setAudioParam(int param, double value);
  void audioParams(double* out, int count) const;
  int simulationFrequency() const { return hz_; }
  void setSimulationFrequency(int hz);
  void setSimulationSpeed(double speed);
  void setFluidSteps(int steps) { engine.setFluidSteps(steps); }
  int fluidSteps() const { return engine.fluidSteps; }
  void setTargetLatency(double seconds);
  int setExhaustSound(bool recorded);
  int pipeExhaustCount() const { return sound.pipes.empty() ? 0 : pipeSounds_; }

  // Sound thread.
  int readAudioStereo(int16_t* samples, int frames) { return int(sound.ring.readStereo(samples, uint32_t(frames))); }
  int readAudioMono(int16_t* samples, int frames) { return int(sound.ring.readMono(samples, uint32_t(frames))); }

  std::string name;
  engine::Engine engine;
  engine::Controls controls;
  sound::Chain sound;

  // The car on the strip, when the script set up a drivetrain (instance_drivetrain.cpp).
  std::unique_ptr<dt::Drivetrain> drivetrain;

 private:
  explicit Instance(engine::Engine e) : engine(std::move(e)) {}
  void configureSound();
  void attachDrivetrain(const EngineDescription& d);
  void stepEngine(double h);
  void voiceAdders();
  void applySoundParams();
  void soundStep(double h);
  double soundRandom();

  int hz_ = 10000;
  double speed_ = 1;
  double stepCarry_ = 0;
  double frameTarget_ = 0;
  double physicsTime_ = 0;
  double clutch_ = 1;
  bool recordedExhaust_ = true;
  double params_[16] = {};
  double sourceScale_ = 1;
  double besideScale_ = 1;  // the pipes' level, for the intake and the block beside them
  double exhaustScale_ = 1;  // the level of the bare or recorded exhaust, without pipes
  double adderVolume_ = 1;
  double knockVolume_ = 1;  // how loudly the end gas going off is heard through the block
  // Sound sources, per cylinder: loudness, this pulse's jitter, unburnt fuel in the pipe.
  std::vector<float> srcFrame_;
  std::vector<double> weight_, jitter_, unburnt_, barkEnv_, prevPress_;
  std::vector<uint8_t> blowing_;
  double fullFuelKg_ = 0;
  double liftedAt_ = -1;   // engine time the throttle closed at speed
  // The idle's lope as heard: how far the idle's pulses spread against the combustion jitter
  // they have elsewhere (1: the same), and a spread every idle pulse gets besides. The lope the
  // physics makes (uneven burns, the speed's swing) is heard as it is, whatever these say.
  double lope_ = 1, lopeBase_ = 0;
  double slowRpm_ = 0, slowAt_ = 0;  // the speed over the last second or so, and when it was read
  double idleShare(double rpm);
  double prevThrottle_ = 0;
  int pipeSounds_ = 0;
  double pipeAmount_ = 0.5;
  uint64_t soundRng_ = 0x6a09e667f3bcc909ull;
  bool drivetrainCut_ = false;
};

}  // namespace pistara
