/*
 * Renders a moving mono sound for two ears by writing it into a ring buffer and reading it back at
 * each ear's travel delay. Other threads leave a target position and flags under the lock; the
 * sound thread collects them at the start of each chunk, and everything else belongs to that
 * thread. Each chunk stores its samples, logs the position, works out the parameters for its end
 * and glides there from those of the chunk before. A changing delay is what bends the pitch.
 */
#include "spatial/source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spatial {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double referenceFeet = 25;
constexpr double nearestFeet = 3;
constexpr double jumpFeet = 60;

void flush(double& v) {
  if (std::fabs(v) < 1e-20) v = 0;
}

}  // namespace

Source::Source(double sampleRate) : fs(sampleRate > 0 ? sampleRate : 44100) {
  // Room for 1.8 seconds of delay, about 2,025 feet, plus a full chunk and a few samples for
  // interpolation. Rounding up to a power of two lets a mask wrap the index: 44,100 samples a
  // second needs 83,492 and gets 131,072.
  std::uint64_t need = static_cast<std::uint64_t>(std::trunc(1.8 * fs)) + 4112;
  std::uint64_t len = 1;
  while (len < need) len <<= 1;
  ring.assign(len, 0.0f);
  ringMask = len - 1;
  hist.resize(historyLength);
  shelfA = std::exp(-2 * pi * 3000 / fs);
  maxDelay = 1.8 * fs;
}

std::unique_ptr<Source> New(double sampleRate) { return std::make_unique<Source>(sampleRate); }

void Source::SetPosition(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  std::lock_guard lock(mu);
  // A far move is a new place, not a journey: heard there at once.
  if (!havePos || std::hypot(x - targetX, y - targetY) > jumpFeet) jumpPending = true;
  targetX = x;
  targetY = y;
  havePos = true;
}

void Source::Reset() {
  std::lock_guard lock(mu);
  // Just a flag: the ring and filters are used without the lock, so the sound thread clears them
  // itself.
  resetPending = true;
}

void Source::Process(std::span<const float> mono, std::span<float> out, double gain) {
  if (!std::isfinite(gain)) gain = 0;
  std::size_t frames = std::min(mono.size(), out.size() / 2);
  // Keeps each chunk within the space the ring sets aside for it, and takes up new positions at
  // least every maxChunkFrames frames.
  for (std::size_t at = 0; at < frames; at += maxChunkFrames) {
    std::size_t n = std::min(maxChunkFrames, frames - at);
    processChunk(mono.subspan(at, n), out.subspan(2 * at, 2 * n), gain);
  }
}

void Source::pushHistory(double t, double x, double y) {
  histHead = (histHead + 1) % historyLength;
  hist[histHead] = posSample{t, x, y};
  if (histCount < historyLength) ++histCount;
}

// The position at stream time t, interpolated between the two logged entries around it. Times
// outside the log get its newest or oldest entry.
posSample Source::posAt(double t) const {
  const posSample& newest = hist[histHead];
  if (t >= newest.t || histCount <= 1) return newest;
  // Numbers the log by age: 0 is the oldest entry and histCount - 1 the newest.
  auto entry = [&](std::size_t i) -> const posSample& {
    return hist[(histHead + historyLength - (histCount - 1) + i) % historyLength];
  };
  const posSample& oldest = entry(0);
  if (oldest.t >= t) return oldest;
  std::size_t lo = 0, hi = histCount - 1;
  while (hi - lo > 1) {
    std::size_t mid = (lo + hi) / 2;
    if (t >= entry(mid).t) lo = mid;
    else hi = mid;
  }
  const posSample& a = entry(lo);
  const posSample& b = entry(hi);
  if (b.t <= a.t) return a;
  double f = (t - a.t) / (b.t - a.t);
  return posSample{t, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// The delay depends on where the source was when the sound left, which depends on the delay, so
// the loop refines a first guess. e is the ear's sideways offset, negative on the left. A source
// standing 25 feet ahead settles at about 980 samples at 44,100.
earParams Source::earTarget(double t, double e) const {
  const double spf = fs / speedOfSoundFeet;
  posSample p = posAt(t);
  double d = spf * std::hypot(p.x, p.y - e);
  // Where the source was when the sound reaching the ear now left it.
  for (int i = 0; i < 12; ++i) {
    p = posAt(t - std::min(d, maxDelay));
    d = spf * std::hypot(p.x, p.y - e);
  }
  earParams r;
  // At least 2, because readDelay also reads two samples past its position, and those must already
  // be written.
  r.delay = std::clamp(d, 2.0, maxDelay);
  double dist = d / spf;
  // Gain is 1 at 25 feet and 0.5 at 50. Inside 3 feet it stops growing, at about 8.3.
  r.gain = referenceFeet / std::max(dist, nearestFeet);
  double fc = std::min(18000 / std::pow(dist / 79 + 1, 0.7), 0.45 * fs);
  r.airA = std::exp(-2 * pi * fc / fs);

  double rr = std::hypot(p.x, p.y);
  // These values, straight ahead, stand when the source is at the head itself, where the direction
  // would be 0 / 0.
  double sy = 0, sx = 1;
  if (rr > 1e-6) {
    sy = p.y / rr;
    sx = p.x / rr;
  }
  // Mirrored for the left ear, so a positive sy means towards this ear.
  if (e < 0) sy = -sy;
  // Spherical-head shadow: 2 at high frequencies facing the source, 0.1 at 150 degrees away.
  double theta = pi / 2 - std::asin(std::clamp(sy, -1.0, 1.0));
  double alpha = 1.05 + 0.95 * std::cos(theta / (5 * pi / 6) * pi);
  double k = 2 * fs / 7840;
  // The coefficients leave low frequencies at gain 1 and bring the highest to alpha.
  r.shB0 = (1 + alpha * k) / (1 + k);
  r.shB1 = (1 - alpha * k) / (1 + k);
  r.shA1 = (1 - k) / (1 + k);
  // Takes up to 5 dB off the highs directly behind the head, and nothing at the side or in front.
  r.shelfG = std::pow(10.0, -5 * std::max(0.0, -sx) / 20);
  return r;
}

// Cubic interpolation through four neighbouring samples, since delays fall between samples. Early
// in the stream p is negative; the mask wraps it to a part of the ring that is still silent.
double Source::readDelay(double p) const {
  double fl = std::floor(p);
  double f = p - fl;
  auto i = static_cast<std::int64_t>(fl);
  auto at = [&](std::int64_t k) { return static_cast<double>(ring[static_cast<std::uint64_t>(k) & ringMask]); };
  double y0 = at(i - 1), y1 = at(i), y2 = at(i + 1), y3 = at(i + 2);
  return y1 + f * (0.5 * (y2 - y0) + f * (y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3 + f * (1.5 * (y1 - y2) + 0.5 * (y3 - y0))));
}

void Source::processChunk(std::span<const float> mono, std::span<float> out, double gain) {
  double tx, ty;
  bool jump, reset;
  {
    std::lock_guard lock(mu);
    tx = targetX;
    ty = targetY;
    jump = jumpPending;
    reset = resetPending;
    jumpPending = false;
    resetPending = false;
  }
  if (reset) {
    std::fill(ring.begin(), ring.end(), 0.0f);
    for (earState& e : ears) e.airY = e.shX1 = e.shY1 = e.shelfL = 0;
    jump = true;
  }
  const std::size_t n = mono.size();
  const std::uint64_t w0 = writePos;
  for (std::size_t k = 0; k < n; ++k) ring[(w0 + k) & ringMask] = mono[k];
  writePos += n;

  // With the old path forgotten, posAt gives the new place even for past times.
  if (jump || !primed) histCount = 0;
  pushHistory(static_cast<double>(writePos), tx, ty);

  earParams next[2] = {earTarget(static_cast<double>(writePos), -earOffsetFeet),
                       earTarget(static_cast<double>(writePos), earOffsetFeet)};
  // On a jump the old and new delays are both read and blended across the chunk. Sliding from one
  // to the other would sweep the pitch.
  const bool crossfade = jump && primed && !reset;
  if (!primed || reset) {
    for (int j = 0; j < 2; ++j) ears[j].p = next[j];
    outGain = gain;
    primed = true;
  }

  for (int j = 0; j < 2; ++j) {
    earState& s = ears[j];
    const earParams& a = s.p;
    const earParams& b = next[j];
    for (std::size_t k = 0; k < n; ++k) {
      // Reaches 1 on the last frame, so the next chunk starts where this one stops: a chunk of 4
      // uses 0.25, 0.5, 0.75 and 1.
      const double B = static_cast<double>(k + 1) / static_cast<double>(n);
      const double P = static_cast<double>(w0 + k);
      auto lerp = [B](double from, double to) { return from + (to - from) * B; };
      double x;
      if (crossfade) {
        double xa = a.gain * readDelay(P - a.delay);
        double xb = b.gain * readDelay(P - b.delay);
        x = xa + (xb - xa) * B;
      } else {
        x = lerp(a.gain, b.gain) * readDelay(P - lerp(a.delay, b.delay));
      }
      const double airA = lerp(a.airA, b.airA);
      const double b0 = lerp(a.shB0, b.shB0), b1 = lerp(a.shB1, b.shB1), a1 = lerp(a.shA1, b.shA1);
      const double shelfG = lerp(a.shelfG, b.shelfG);
      s.airY = x + (s.airY - x) * airA;
      const double u = s.airY;
      const double v = b0 * u + b1 * s.shX1 - a1 * s.shY1;
      s.shX1 = u;
      s.shY1 = v;
      s.shelfL = v + (s.shelfL - v) * shelfA;
      // The part below the shelf passes unchanged and the rest is scaled by shelfG.
      const double y = s.shelfL + shelfG * (v - s.shelfL);
      out[2 * k + static_cast<std::size_t>(j)] += static_cast<float>(lerp(outGain, gain) * y);
    }
    flush(s.airY);
    flush(s.shX1);
    flush(s.shY1);
    flush(s.shelfL);
    s.p = next[j];
  }
  // Updated after both ears, as each glides from the same old gain.
  outGain = gain;
}

}  // namespace spatial
