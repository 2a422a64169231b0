#include "sound/chain.h"

#include <algorithm>
#include <cmath>

namespace pistara::sound {
namespace {

constexpr uint32_t kBlock = 512;

// Linear up to the knee, then a smooth bend toward full scale.
inline double saturate(double x) {
  constexpr double knee = 0.7;
  double a = std::abs(x);
  if (a <= knee) return x;
  double y = knee + (1.0 - knee) * std::tanh((a - knee) / (1.0 - knee));
  return x < 0 ? -y : y;
}

}  // namespace

Chain::Chain() : out_(size_t(kBlock) * 2, 0) {}

void Chain::push(float l, float r) {
  // A gentle DC blocker at the simulation rate keeps slow flow changes out of the speaker.
  constexpr double pole = 0.999;
  double yl = l - prevL_ + pole * dcL_;
  double yr = r - prevR_ + pole * dcR_;
  prevL_ = l;
  prevR_ = r;
  dcL_ = std::isfinite(yl) ? yl : 0.0;
  dcR_ = std::isfinite(yr) ? yr : 0.0;
  resampler.push(float(dcL_), float(dcR_));
}

void Chain::emit(uint64_t target) {
  const double dt = 1.0 / kOutputRate;
  const double attack = 1.0 - std::exp(-dt / 0.003);
  const double release = 1.0 - std::exp(-dt / std::max(0.05, levelerTimeS));
  const double fall = 1.0 - std::exp(-dt / 0.01);
  const double rise = 1.0 - std::exp(-dt / 0.5);
  const double aim = std::clamp(levelerTarget, 0.0, 32767.0) / 32768.0;
  const double maxGain = std::max(0.0, levelerMaxGain);
  const double vol = std::clamp(volume, 0.0, 10.0);
  while (produced_ < target) {
    float l, r;
    if (!resampler.pull(l, r)) break;
    adders.render(l, r);
    double a = std::max(std::abs(double(l)), std::abs(double(r)));
    env_ += (a - env_) * (a > env_ ? attack : release);
    double want = std::min(maxGain, aim / std::max(env_, 1e-9));
    gain_ += (want - gain_) * (want < gain_ ? fall : rise);
    double g = gain_ * vol;
    double ol = saturate(l * g), orr = saturate(r * g);
    out_[2 * outFrames_] = int16_t(std::lround(std::clamp(ol, -1.0, 1.0) * 32767.0));
    out_[2 * outFrames_ + 1] = int16_t(std::lround(std::clamp(orr, -1.0, 1.0) * 32767.0));
    ++produced_;
    if (++outFrames_ == kBlock) flush();
  }
  flush();
}

void Chain::flush() {
  if (outFrames_ == 0) return;
  ring.write(out_.data(), outFrames_);
  outFrames_ = 0;
}

double Chain::latencySeconds() const { return double(ring.available()) / kOutputRate + resampler.delaySeconds(); }

}  // namespace pistara::sound
