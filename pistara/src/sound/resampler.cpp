#include "sound/resampler.h"

#include <algorithm>
#include <cmath>

namespace pistara::sound {

Resampler::Resampler()
    : table_(size_t(kPhases + 1) * 2 * kMaxHalf, 0.f), in_(size_t(kInput) * 4, 0.f) {
  configure(10000, 44100);
}

void Resampler::configure(double inputRate, double outputRate) {
  if (!(inputRate > 0) || !(outputRate > 0)) return;
  if (inputRate == inRate_ && step_ == inputRate / outputRate) return;
  const double pi = 3.14159265358979323846;
  // Cut off a little below the lower of the two Nyquist frequencies, in input-rate units.
  const double fc = std::min(1.0, outputRate / inputRate) * 0.92;
  int half = std::min(kMaxHalf, int(std::ceil(kZeroCrossings / fc)));
  bool first = inRate_ == 0;
  for (int p = 0; p <= kPhases; ++p) {
    double frac = double(p) / kPhases;
    float* row = &table_[size_t(p) * 2 * kMaxHalf];
    double sum = 0;
    for (int t = 0; t < 2 * kMaxHalf; ++t) {
      int k = t - half + 1;  // tap offset from floor(position)
      double v = 0;
      if (t < 2 * half) {
        double x = double(k) - frac;
        double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(pi * fc * x) / (pi * fc * x);
        double w = x / half;  // Blackman window over [-half, half]
        double win = std::abs(w) >= 1 ? 0.0 : 0.42 + 0.5 * std::cos(pi * w) + 0.08 * std::cos(2 * pi * w);
        v = fc * sinc * win;
      }
      row[t] = float(v);
      sum += v;
    }
    // Unity gain at DC in every phase, so a steady input gives a steady output.
    if (sum != 0) {
      for (int t = 0; t < 2 * half; ++t) row[t] = float(row[t] / sum);
    }
  }
  if (first) {
    pos_ = double(half);          // start on silence already in the history
    written_ = uint64_t(2 * half);
  }
  half_ = half;
  // The history still holds samples at the old rate: keep stepping through them at the old
  // pace and take the new one from the first sample made at the new rate.
  oldStep_ = first ? inputRate / outputRate : step_;
  changeAt_ = double(written_);
  step_ = inputRate / outputRate;
  inRate_ = inputRate;
}

void Resampler::setChannels(int channels) {
  channels = std::clamp(channels, 1, kMaxChannels);
  if (channels == channels_) return;
  channels_ = channels;
  stride_ = (channels + 3) & ~3;  // whole groups of four, so the sums run four at a time
  in_.assign(size_t(kInput) * size_t(stride_), 0.f);
}

void Resampler::push(float l, float r) {
  if (channels_ != 2) {
    float f[kMaxChannels] = {l, r};
    push(f);
    return;
  }
  float* slot = &in_[size_t(written_ & (kInput - 1)) * size_t(stride_)];
  slot[0] = l;
  slot[1] = r;
  ++written_;
}

void Resampler::push(const float* frame) {
  std::copy(frame, frame + channels_, &in_[size_t(written_ & (kInput - 1)) * size_t(stride_)]);
  ++written_;
}

bool Resampler::pull(float& l, float& r) {
  if (channels_ != 2) {
    float f[kMaxChannels];
    if (!pull(f)) return false;
    l = f[0];
    r = channels_ > 1 ? f[1] : f[0];
    return true;
  }
  float f[2];
  if (!pull(f)) return false;
  l = f[0];
  r = f[1];
  return true;
}

template <int Stride>
void Resampler::sum(float* __restrict acc, const float* __restrict hist, uint64_t start, const float* r0,
                    const float* r1, float a) const {
  for (int t = 0; t < 2 * half_; ++t) {
    const float c = r0[t] + (r1[t] - r0[t]) * a;
    const float* in = hist + size_t((start + uint64_t(t)) & (kInput - 1)) * size_t(Stride);
    for (int k = 0; k < Stride; ++k) acc[k] += c * in[k];
  }
}

bool Resampler::pull(float* frame) {
  double base = std::floor(pos_);
  int64_t i0 = int64_t(base);
  if (i0 + half_ >= int64_t(written_)) return false;
  // Far behind (the input jumped ahead): skip to what the history still holds.
  if (int64_t(written_) - i0 > int64_t(kInput) - 2 * kMaxHalf) {
    pos_ = double(int64_t(written_) - 2 * half_);
    return pull(frame);
  }
  double f = (pos_ - base) * kPhases;
  int p = std::min(int(f), kPhases - 1);
  float a = float(f - p);
  const float* r0 = &table_[size_t(p) * 2 * kMaxHalf];
  const float* r1 = r0 + 2 * kMaxHalf;
  const int stride = stride_;
  alignas(16) float acc[kMaxChannels + 4] = {};
  const uint64_t start = uint64_t(i0 - half_ + 1);
  const float* hist = in_.data();
  // The engines' usual widths get a loop of known length, which the compiler unrolls.
  switch (stride) {
    case 4: sum<4>(acc, hist, start, r0, r1, a); break;
    case 8: sum<8>(acc, hist, start, r0, r1, a); break;
    case 12: sum<12>(acc, hist, start, r0, r1, a); break;
    case 16: sum<16>(acc, hist, start, r0, r1, a); break;
    default:
      for (int t = 0; t < 2 * half_; ++t) {
        const float c = r0[t] + (r1[t] - r0[t]) * a;
        const float* in = hist + size_t((start + uint64_t(t)) & (kInput - 1)) * size_t(stride);
        for (int k = 0; k < stride; ++k) acc[k] += c * in[k];
      }
  }
  std::copy(acc, acc + channels_, frame);
  pos_ += pos_ < changeAt_ ? oldStep_ : step_;
  return true;
}

}  // namespace pistara::sound
