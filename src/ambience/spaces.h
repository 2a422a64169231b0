#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ambience/biquad.h"

namespace ambience {

struct Space {
  std::string Name;
  std::string Description;
};

// One early reflection.
struct tap {
  double ms, gain, pan, cutoff;
};

struct spaceParams {
  Space space;
  bool dry = false;
  std::vector<tap> taps;
  double rt60 = 0, hfRatio = 0, size = 0, predelay = 0, erGain = 0, tailGain = 0, width = 0;
  double lowDB = 0, highDB = 0, highCut = 0, direct = 0, modDepth = 0, level = 0;
};

// The six listening spaces in menu order; index 0 is the default.
const std::vector<spaceParams>& spaceTable();
std::vector<Space> Spaces();

struct onePole {
  float a = 1, z = 0;
  void set(double fc, double rate);
  float run(float x) {
    z = z + (x - z) * a;
    if (z < 1e-20f && z > -1e-20f) z = 0;
    return z;
  }
};

struct allpass {
  std::vector<float> buf;
  size_t i = 0;
  float g = 0;
  float run(float x) {
    float d = buf[i];
    float v = x + g * d;
    if (v < 1e-20f && v > -1e-20f) v = 0;
    buf[i] = v;
    if (++i == buf.size()) i = 0;
    return d - g * x;
  }
};

struct tapState {
  int64_t delay = 0;
  float gl = 0, gr = 0;
  onePole lp;
};

float softLimit(float x);
std::pair<double, double> panGains(double p);
double dampCutoff(double ratio, double rate);

// Renders the engine's mid channel into a stereo picture of a listening space on
// the sound thread; other threads only post requests.
struct Processor {
  explicit Processor(int sampleRate);
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  double rate;
  std::atomic<int> space{0};  // written by the sound thread, read by Space()
  const spaceParams* p = nullptr;  // into the read-only table: a switch allocates nothing
  double distance = 3, pan = 0;
  float gDirL = 0, gDirR = 0, gER = 0, gTail = 0, width = 0;
  onePole distLP;
  biquad low, high;
  std::array<allpass, 3> side;
  std::array<allpass, 2> inDiff;
  std::vector<float> er;
  size_t erPos = 0;
  std::array<tapState, 12> taps;
  int nTaps = 0;
  std::array<std::vector<float>, 8> lines;
  std::array<int64_t, 8> lineLen{};
  std::array<size_t, 8> linePos{};
  std::array<onePole, 8> damp;
  std::array<float, 8> fb{};
  double lfo = 0, lfoStep = 0;
  float mod = 0;
  std::vector<float> pre;
  size_t prePos = 0;
  int64_t preLen = 1;
  std::atomic<int32_t> reqSpace{-1};
  std::atomic<uint64_t> reqDist{0}, reqPan{0};
  std::atomic<bool> reqMove{false};

  void SetSpace(int index);
  int Space() const;
  void SetDistance(double d);
  void SetPan(double p);
  void ProcessInterleavedBanks(std::span<const int16_t> mid, std::span<const int16_t> sideBank,
                               std::span<float> out, std::span<float> scratch);
  void Process(std::span<const int16_t> mid, std::span<float> left, std::span<float> right);

  void applyRequests();
  void setSpace(int index);
  void update();
};

std::unique_ptr<Processor> New(int sampleRate);

}  // namespace ambience
