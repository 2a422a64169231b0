/*
 * Synthesises short cues and steady noises and adds them to a stereo block that may already hold
 * other sound. Requests do no audio work: under the lock they queue a tone or burst, count a
 * click, restart the settle clock or set a target level. The mixer holds the same lock for a whole
 * block, moves each sound on frame by frame and erases the finished ones afterwards. Levels,
 * phases and filter memory carry over from block to block, which keeps the sound free of steps at
 * the seams.
 */
#include "spatial/cues.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace spatial {
namespace {

constexpr double pi = std::numbers::pi;
constexpr std::size_t maxBeeps = 8;
constexpr std::size_t maxBursts = 8;

// The step k for a low-pass of the form y += (x - y) * k with its corner at hz. 900 Hz at 44,100
// samples a second gives about 0.12.
double onePole(double hz, double dt) { return 1 - std::exp(-2 * pi * hz * dt); }

// Zeroes filter memory that has faded far below hearing, before it can shrink into subnormal
// numbers, which are slow on many processors.
void flush(double& v) {
  if (std::fabs(v) < 1e-20) v = 0;
}

double clickSamples(double rate) { return rate * 0.004; }

}  // namespace

cues::cues(int sampleRate) : rate(sampleRate > 0 ? sampleRate : 44100) {
  tones.reserve(32);
  bursts.reserve(maxBursts);
}

std::unique_ptr<cues> newCues(int sampleRate) { return std::make_unique<cues>(sampleRate); }

void cues::beep(double freq, double dur, double vol) { beepPan(freq, dur, vol, 0); }

void cues::beepPan(double freq, double dur, double vol, double pan) {
  std::lock_guard lock(mu);
  // Tones queued by toneAt count towards this limit, but toneAt itself does not check it, so its
  // callback is not lost to a full queue.
  if (tones.size() >= maxBeeps) return;
  tones.push_back(tone{freq, dur, vol, 0, 0, false, nullptr, pan});
}

// The callback runs when mix reaches the tone's first sample. A duration of 0 or less means the
// tone is erased with its callback unrun.
void cues::toneAt(double freq, double dur, double vol, bool square, std::function<void()> onStart) {
  std::lock_guard lock(mu);
  tones.push_back(tone{freq, dur, vol, 0, 0, square, std::move(onStart), 0});
}

void cues::noise(bool bright, double dur, double vol) {
  std::lock_guard lock(mu);
  if (bursts.size() >= maxBursts) return;
  bursts.push_back(burst{dur, vol, 0, bright, 0});
}

void cues::tick() {
  std::lock_guard lock(mu);
  ++clicks;
}

// There is one settle sound at a time: a new call restarts it from the beginning. A negative
// settleT means idle.
void cues::settle(double vol) {
  std::lock_guard lock(mu);
  settleT = 0;
  settleVol = vol;
}

void cues::setSqueal(double v) {
  std::lock_guard lock(mu);
  squeal = std::clamp(v, 0.0, 1.0);
  // clamp passes NaN through, and in the smoothed level it would stay for good.
  if (std::isnan(v)) squeal = 0;
}

void cues::setRoad(double w, double s, double f) {
  std::lock_guard lock(mu);
  wind = w;
  scrub = s;
  flap = f;
}

// Call with mu held. It tests the smoothed levels as well as their targets, so a noise just set to
// 0 still gets its fade.
bool cues::active() const {
  return !tones.empty() || clicks > 0 || click > 0 || squeal != 0 || level >= 1e-4 || settleT >= 0 ||
         !bursts.empty() || wind != 0 || scrub != 0 || flap != 0 || windL + scrubL + flapL >= 1e-4;
}

// x is seconds since the settle began. Three decaying sines form a thump, repeated at 0.4 strength
// after 0.17 seconds, with filtered noise over the first 20 milliseconds.
double cues::settleSample(double x, const roadCoeffs& c) {
  auto thump = [](double a, double b) {
    if (a < 0) return 0.0;
    return b * std::min(1.0, a / 0.008) *
           (0.08 * std::exp(-a / 0.12) * std::sin(2 * pi * 45 * a) +
            0.06 * std::exp(-a / 0.07) * std::sin(1 + 2 * pi * 90 * a) +
            0.03 * std::exp(-a / 0.04) * std::sin(2 + 2 * pi * 160 * a));
  };
  double s = thump(x, 1) + thump(x - 0.17, 0.4);
  if (x < 0.02) {
    lpSettle += (2 * rng.next() - 1 - lpSettle) * c.settleLP;
    s += (1 - x / 0.02) * 0.1 * lpSettle;
  }
  return s;
}

double cues::roadSample(double dt, const roadCoeffs& c) {
  // Each level closes a fixed share of its gap per sample. At 0.0005 that is a time constant of
  // 2000 samples, about 45 milliseconds at 44,100.
  windL += 0.0005 * (wind - windL);
  scrubL += 0.002 * (scrub - scrubL);
  flapL += 0.001 * (flap - flapL);
  double s = 0;
  if (windL > 1e-4) {
    double n = 2 * rng.next() - 1;
    wLP1 += (n - wLP1) * c.wind1;
    wLP2 += (n - wLP2) * c.wind2;
    // The difference of the two low-passes leaves the band between 250 and 1200 Hz; the second
    // term adds back the rumble below it.
    s = ((wLP2 - wLP1) * 0.08 + 0.5 * wLP1) * windL;
  }
  if (scrubL > 1e-4) {
    double n = 2 * rng.next() - 1;
    sLP += (n - sLP) * c.scrub;
    s += sLP * 0.12 * scrubL;
  }
  if (flapL > 1e-4) {
    double n = 2 * rng.next() - 1;
    fLP += (n - fLP) * c.flap;
    // Counts cycles at 9 Hz, which swings the flap's volume between 0.1 and 1.
    fAM += 9 * dt;
    s += 0.45 * flapL * (0.55 + 0.45 * std::sin(2 * pi * fAM)) * fLP;
  }
  for (burst& b : bursts) {
    if (b.t >= b.dur) continue;
    // Rises over 4 milliseconds and decays to about 5 percent at the burst's end, whatever its
    // length.
    double e = std::min(1.0, b.t / 0.004) * std::exp(-3 * b.t / b.dur);
    double n = 2 * rng.next() - 1;
    if (b.bright) {
      b.lp += c.bright * (n - b.lp);
      s += (n - b.lp) * e * b.vol;
    } else {
      b.lp += c.dull * (n - b.lp);
      s += (0.3 * std::sin(2 * pi * 70 * b.t) + 3 * b.lp) * e * b.vol;
    }
    b.t += dt;
  }
  return s;
}

void cues::mix(std::span<float> out) {
  std::lock_guard lock(mu);
  if (!active()) return;  // silent most of the time, and then free
  const double dt = 1 / rate;
  // Filled by position, so the order must match the fields of roadCoeffs.
  const roadCoeffs c{onePole(250, dt), onePole(1200, dt), onePole(900, dt), onePole(180, dt),
                     onePole(2500, dt), onePole(120, dt), 1 - std::exp(-2 * pi * 900 / rate)};

  // Squeal band-pass: constant 0 dB peak gain, 1,900 Hz, Q 3.
  const double w = 2 * pi * 1900 / rate;
  const double alpha = std::sin(w) / 6;
  const double a0 = 1 + alpha, a1 = -2 * std::cos(w), a2 = 1 - alpha;
  const double b0 = alpha, b2 = -alpha;
  const double clickLen = clickSamples(rate);

  for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
    double mono = 0, left = 0, right = 0;
    for (tone& tn : tones) {
      if (tn.t >= tn.dur) continue;
      if (tn.t == 0 && tn.onStart) {
        // Moved out first so that it runs once. It runs with mu held and tones being walked, so it
        // must not call back into the cue methods: the mutex is not recursive.
        auto cb = std::move(tn.onStart);
        tn.onStart = nullptr;
        cb();
      }
      // Ramps up over 5 milliseconds and down over the last 10 to avoid clicks at either end.
      double e = std::min({1.0, tn.t / 0.005, (tn.dur - tn.t) / 0.01});
      double s = std::sin(tn.phase);
      if (tn.square) s = 0.6 * (0.3 * std::sin(3 * tn.phase) + std::copysign(1.0, s));
      if (tn.pan != 0) {
        // Equal-power panning: -1 gives left √2 and right 0, and the centre would give 1 on both
        // sides, which matches the mono path.
        double th = (1 + tn.pan) * pi / 4;
        left += std::numbers::sqrt2 * std::cos(th) * tn.vol * e * s;
        right += std::numbers::sqrt2 * std::sin(th) * tn.vol * e * s;
      } else {
        mono += tn.vol * e * s;
      }
      tn.phase += 2 * pi * tn.freq * dt;
      tn.t += dt;
    }
    // The next click waits for the current one to run out, so quick ticks play one after another
    // instead of piling up.
    if (click <= 0 && clicks > 0) {
      --clicks;
      click = clickLen;
    }
    if (click > 0) {
      mono += (2 * rng.next() - 1) * 0.12 * click / clickLen;
      click -= 1;
    }
    if (settleT >= 0) {
      mono += settleSample(settleT, c) * settleVol;
      settleT += dt;
      if (settleT > 0.9) settleT = -1;
    }
    level += (squeal - level) * 0.0008;
    if (level > 1e-4) {
      double x = 2 * rng.next() - 1;
      double y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      am += (rng.next() - am) * 0.002;
      mono += (0.4 * am + 0.6) * level * 0.35 * y;
    }
    double road = roadSample(dt, c);
    out[i] += static_cast<float>(left + (mono + road));
    out[i + 1] += static_cast<float>(right + (mono + road));
  }

  std::erase_if(tones, [](const tone& t) { return t.t >= t.dur; });
  std::erase_if(bursts, [](const burst& b) { return b.t >= b.dur; });
  for (double* v : {&x1, &x2, &y1, &y2, &lpSettle, &wLP1, &wLP2, &sLP, &fLP}) flush(*v);
  for (burst& b : bursts) flush(b.lp);
}

}  // namespace spatial
