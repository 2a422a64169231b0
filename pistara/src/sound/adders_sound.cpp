/*
 * Synthesises the power adders' tones and hisses one output frame at a time and mixes them into
 * the engine's sound. Each frame, the current voices glide toward the target, then drive
 * table-read sines for the tones and one shared noise sample for the hisses. Phases and filter
 * states carry over between frames, so render must run exactly once per output frame, in order.
 */
#include "sound/adders_sound.h"

#include <algorithm>
#include <cmath>

namespace pistara::sound {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
// Tones fade out toward the top of hearing rather than fold back down.
constexpr double kTopHz = 16000.0;

// Full up to 13 kHz, then a straight fade to nothing at 16 kHz: 14.5 kHz gives 0.5.
double audible(double hz) { return hz <= 0 ? 0.0 : std::clamp((kTopHz - hz) / 3000.0, 0.0, 1.0); }

// A two-pole band pass (state variable form) one sample at a time.
double band(double x, double hz, double q, double& s1, double& s2) {
  double f = 2.0 * std::sin(kPi * hz / kRate);
  double hp = x - s2 - s1 / q;
  // s1 is updated before s2 reads it; the filter's stability at these settings relies on that
  // order.
  s1 += f * hp;
  s2 += f * s1;
  return s1;
}

}  // namespace

AddersSound::AddersSound() {
  // The table has 1025 entries, the last closing the cycle, so that sine can read i + 1 when i is
  // 1023.
  for (int i = 0; i <= 1024; ++i) table_[i] = float(std::sin(2 * kPi * i / 1024.0));
}

// Expects a phase that is not negative, counted in cycles: 0.25 lands on entry 256, the crest.
double AddersSound::sine(double phase) const {
  double x = phase * 1024.0;
  int i = int(x) & 1023;
  double f = x - std::floor(x);
  return table_[i] + (table_[i + 1] - table_[i]) * f;
}

double AddersSound::noise() {
  noiseState_ ^= noiseState_ << 13;
  noiseState_ ^= noiseState_ >> 7;
  noiseState_ ^= noiseState_ << 17;
  // The top 53 bits, shifted down by 2^52 and scaled, give a value from -1 up to but not including
  // 1. The state must never be zero, since the shifts would keep it there.
  return double(int64_t(noiseState_ >> 11) - (int64_t(1) << 52)) * (1.0 / double(int64_t(1) << 52));
}

void AddersSound::render(float& l, float& r) {
  if (!active) return;
  // Glide toward the voices the simulation asked for, so a step never clicks.
  constexpr double level = 1.0 - 0.99548;  // about 5 ms
  constexpr double pitch = 1.0 - 0.98872;  // about 2 ms
  auto glide = [](double& v, double t, double a) { v += (t - v) * a; };
  glide(now_.whineHz, target.whineHz, pitch);
  glide(now_.whineLevel, target.whineLevel, level);
  glide(now_.gearHz, target.gearHz, pitch);
  glide(now_.gearLevel, target.gearLevel, level);
  glide(now_.whistleHz, target.whistleHz, pitch);
  glide(now_.whistleLevel, target.whistleLevel, level);
  glide(now_.blowOffLevel, target.blowOffLevel, level);
  glide(now_.wastegateLevel, target.wastegateLevel, level);
  glide(now_.nitrousLevel, target.nitrousLevel, level);
  now_.whineHarmonics = target.whineHarmonics;

  double out = 0;
  if (now_.whineLevel > 1e-6 && now_.whineHz > 1) {
    whinePhase_ += now_.whineHz / kRate;
    whinePhase_ -= std::floor(whinePhase_);
    double w = 0, amp = 1;
    for (int k = 1; k <= now_.whineHarmonics; ++k) {
      double hz = now_.whineHz * k;
      double gain = audible(hz);
      // Higher harmonics are higher still in pitch, so the first inaudible one ends the loop.
      if (gain <= 0) break;
      // Multiplying the wrapped phase by a whole k stays continuous, because each wrap drops
      // exactly k full cycles.
      double ph = whinePhase_ * k;
      w += amp * gain * sine(ph - std::floor(ph));
      amp *= 0.55;
    }
    out += now_.whineLevel * w;
  }
  if (now_.gearLevel > 1e-6 && now_.gearHz > 1) {
    gearPhase_ += now_.gearHz / kRate;
    gearPhase_ -= std::floor(gearPhase_);
    double ph2 = 2 * gearPhase_;
    out += now_.gearLevel * (audible(now_.gearHz) * sine(gearPhase_) +
                             0.3 * audible(2 * now_.gearHz) * sine(ph2 - std::floor(ph2)));
  }
  const double n = noise();
  if (now_.whistleLevel > 1e-6 && now_.whistleHz > 1) {
    // The blades' tone, breathing a little with the air through the wheel.
    air_ += (n - air_) * 0.02;
    whistlePhase_ += now_.whistleHz / kRate;
    whistlePhase_ -= std::floor(whistlePhase_);
    out += now_.whistleLevel * audible(now_.whistleHz) * sine(whistlePhase_) * (1.0 + 3.0 * air_);
  }
  if (now_.blowOffLevel > 1e-6) out += now_.blowOffLevel * band(n, 3200, 0.8, bo1_, bo2_);
  else bo1_ = bo2_ = 0;
  if (now_.wastegateLevel > 1e-6) out += now_.wastegateLevel * band(n, 1100, 0.9, wg1_, wg2_);
  else wg1_ = wg2_ = 0;
  if (now_.nitrousLevel > 1e-6) {
    // High passed: the spray is a thin, bright hiss.
    nHp_ = 0.82 * (nHp_ + n - nPrev_);
    out += now_.nitrousLevel * nHp_;
  }
  // Kept up to date even while the spray is silent, so the high pass starts from a true
  // difference.
  nPrev_ = n;
  if (!std::isfinite(out)) out = 0;
  l += float(out);
  r += float(out);
}

}  // namespace pistara::sound
