#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "ambience/biquad.h"

namespace ambience {

// Bass and treble shelving controls on one 16-bit bank. Set is called from any
// thread; the sound thread takes the request over at its next block.
struct Tone {
  // Both filters flat and switched off.
  explicit Tone(double sampleRate = 44100);
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;

  double rate = 44100;
  double bassDB = 0, trebleDB = 0;
  std::atomic<uint64_t> req{0};
  std::atomic<bool> pending{false};
  biquad low, high;
  bool on = false;

  void Set(double bass, double treble);
  void Process(std::span<int16_t> samples);
  void apply(double bass, double treble);
};

double clampTone(double db);
std::unique_ptr<Tone> NewTone(double rate);

}  // namespace ambience
