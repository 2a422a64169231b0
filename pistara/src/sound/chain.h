// The sound path from the simulation to the ring: the source at the simulation rate, the
// band-limited resampler, a slow leveler, the volume, soft saturation and 16-bit stereo.
// Everything is allocated when built; nothing in push or emit allocates or locks.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/adders_sound.h"
#include "sound/resampler.h"
#include "sound/ring.h"

namespace pistara::sound {

inline constexpr int kOutputRate = 44100;

struct Chain {
  Chain();

  void setInputRate(double hz) { resampler.configure(hz, kOutputRate); }

  // One source sample (left, right) at the simulation rate.
  void push(float l, float r);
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

  Ring ring;
  Resampler resampler;
  AddersSound adders;  // blower whine, turbo whistle and hisses, mixed in at the output rate

 private:
  void flush();
  std::vector<int16_t> out_;
  uint32_t outFrames_ = 0;
  uint64_t produced_ = 0;
  double dcL_ = 0, dcR_ = 0, prevL_ = 0, prevR_ = 0;
  double env_ = 0, gain_ = 1;
};

}  // namespace pistara::sound
