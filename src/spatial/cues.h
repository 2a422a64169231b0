#pragma once
// The cue synthesiser: every sound besides the engine (menu beeps, tree lights, clicks, noise bursts,
// the settle clunk, tyre squeal and road noise), mixed by the sound thread as the last step of each block.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <vector>

namespace spatial {

struct tone {
  double freq = 0;  // Hz
  double dur = 0;   // seconds
  double vol = 0;
  double t = 0;  // seconds played
  double phase = 0;
  bool square = false;
  std::function<void()> onStart;  // runs on the sound thread, inside the cue lock
  double pan = 0;                 // -1 left .. 1 right, exactly 0 centred
};

struct burst {
  double dur = 0;
  double vol = 0;
  double t = 0;
  bool bright = false;  // a hiss, else a thump
  double lp = 0;
};

// Uniform draws in [0, 1) from a fixed-seed generator, the same on every machine.
struct cueRandom {
  explicit cueRandom(std::uint64_t seed) : gen(seed) {}
  double next() { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }
  std::mt19937_64 gen;
};

struct cues {
  explicit cues(int sampleRate);
  cues(const cues&) = delete;
  cues& operator=(const cues&) = delete;

  // Any thread; each takes the cue lock briefly. The application lock comes before it.
  void beep(double freq, double dur, double vol);
  void beepPan(double freq, double dur, double vol, double pan);
  void toneAt(double freq, double dur, double vol, bool square, std::function<void()> onStart);
  void noise(bool bright, double dur, double vol);
  void tick();
  void settle(double vol);
  void setSqueal(double level);
  void setRoad(double wind, double scrub, double flap);

  // Sound thread only: adds every active cue to the interleaved stereo block.
  void mix(std::span<float> out);

  std::mutex mu;
  double rate;
  std::vector<tone> tones;
  int clicks = 0;
  double click = 0;
  double squeal = 0, level = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, am = 0;
  cueRandom rng{7};
  double settleT = -1, settleVol = 0, lpSettle = 0;
  double wind = 0, scrub = 0, flap = 0;
  double windL = 0, scrubL = 0, flapL = 0;
  double wLP1 = 0, wLP2 = 0, sLP = 0, fLP = 0, fAM = 0;
  std::vector<burst> bursts;

 private:
  struct roadCoeffs {
    double wind1, wind2, scrub, flap, bright, dull, settleLP;
  };
  bool active() const;
  double settleSample(double x, const roadCoeffs& c);
  double roadSample(double dt, const roadCoeffs& c);
};

std::unique_ptr<cues> newCues(int sampleRate);

}  // namespace spatial
