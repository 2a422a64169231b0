// The sound path from the simulation to the ring: the source at the simulation rate, the
// band-limited resampler, a slow leveler, the volume, soft saturation and 16-bit stereo.
// Everything is allocated when built; nothing in push or emit allocates or locks.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "sound/adders_sound.h"
#include "sound/convolution.h"
#include "sound/pipes.h"
#include "sound/resampler.h"
#include "sound/ring.h"

namespace pistara::sound {

inline constexpr int kOutputRate = 44100;

struct Chain {
  Chain();

  void setInputRate(double hz) { resampler.configure(hz, kOutputRate); }

  // The engine's sources, side by side at the simulation rate: each cylinder's exhaust flow,
  // then the intake flow, then the block's mechanical noise. side: each cylinder's place,
  // -1 left to 1 right. Allocates: call when building.
  void setSources(const std::vector<double>& side);
  int cylinders() const { return cylinders_; }
  // The recording the exhaust plays through, when it plays a recorded one.
  std::expected<void, std::string> setRecording(const std::vector<float>& impulseResponse);
  bool hasRecording() const { return kernel_.partitions > 0; }
  // Plays the recording (true) or the pipes (false); crossfades, never clicks.
  void playRecording(bool recorded);
  // The exhaust built from pipes (after setSources).
  void setPipes(PipeNetwork network);
  bool playingRecording() const { return wantRecorded_; }

  // One frame of sources (cylinders + 2 values) at the simulation rate.
  void push(const float* sources);
  // One source sample (left, right) at the simulation rate, for a chain without sources.
  void push(float l, float r);
  // A crack in cylinder i's exhaust: unburnt fuel lighting off, of the given strength.
  void crack(int cylinder, double strength);
  // Produces output frames until `target` frames have been produced since the start, or
  // until the input runs out; the frames go into the ring.
  void emit(uint64_t target);

  uint64_t produced() const { return produced_; }
  double latencySeconds() const;

  // Settings, read on every frame.
  double volume = 1;
  double levelerTarget = 30000;  // peak level aimed for, in 16-bit units
  double levelerMaxGain = 1.9;
  double levelerTimeS = 1.5;     // how slowly the leveler lets go
  double convolutionMix = 1;     // 0 the bare pulses, 1 all through the pipes or the recording
  double intakeLevel = 1;        // induction noise, set each step from the throttle
  double mechanicalLevel = 1;
  double body = 1;           // how much of the pulses' weight is heard, 0 the bare radiated sound
  double brightnessDb = 0;   // a shelf over the highs
  double highShare = 1;      // how much of the highs over that shelf is heard, 1 as they come
  double flowNoise = 0, noiseCutoffHz = 2000;  // the gas's rush with a recording (the pipes have their own)
  double recordingGain = 1;  // the recording's level beside the pipes' (set once built)
  double recordingVolume = 1;  // the script's own level for its recording

  Ring ring;
  Resampler resampler;
  AddersSound adders;  // blower whine, turbo whistle and hisses, mixed in at the output rate
  PipeNetwork pipes;   // the exhaust built from pipes; empty when the engine has none

 private:
  void flush();
  void exhaust(float* src, float& l, float& r);
  float noise();
  struct Crack {
    float amp = 0;
    int age = 1 << 20;
  };
  int cylinders_ = 0;
  std::vector<float> frame_, prev_, panL_, panR_;
  std::vector<Crack> cracks_;
  std::vector<uint8_t> piped_;
  ConvolutionKernel kernel_;
  Convolver convL_, convR_;
  bool wantRecorded_ = false;
  bool pipesQuiet_ = false, convQuiet_ = false;
  double recordedShare_ = 0;  // 0 the pipes, 1 the recording, ramping between
  float flowEnv_ = 0, noiseState_ = 0;
  float bodyL_ = 0, bodyR_ = 0, subL_ = 0, subR_ = 0, brightL_ = 0, brightR_ = 0;
  float intakePrev_ = 0, intakeLp_ = 0, mechLp_ = 0, mechPrev_ = 0;
  uint64_t rng_ = 0x2545f4914f6cdd1dull;
  std::vector<int16_t> out_;
  uint32_t outFrames_ = 0;
  uint64_t produced_ = 0;
  double dcL_ = 0, dcR_ = 0, prevL_ = 0, prevR_ = 0;
  double env_ = 0, gain_ = 1;
  double peak_ = 0, limit_ = 1;  // the limiter's peak follower and gain
};

}  // namespace pistara::sound
