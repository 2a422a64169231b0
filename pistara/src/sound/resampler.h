// Band-limited resampling from the simulation rate to the output rate: a windowed-sinc
// polyphase filter whose position runs continuously through the input, so the input rate
// may change at any moment without a jump in the waveform.
#pragma once
#include <cstdint>
#include <vector>

namespace pistara::sound {

struct Resampler {
  static constexpr int kPhases = 256;
  static constexpr int kZeroCrossings = 10;
  static constexpr int kMaxHalf = 32;
  static constexpr uint32_t kInput = 1u << 13;
  static constexpr int kMaxChannels = 128;  // every cylinder of the largest radial, and two more

  Resampler();

  // Input samples per output sample changes; builds the filter (call outside the audio path).
  void configure(double inputRate, double outputRate);

  // Channels carried side by side (2 unless set); clears the history. Outside the audio path.
  void setChannels(int channels);
  int channels() const { return channels_; }

  void push(float l, float r);
  // One output frame when enough input has arrived.
  bool pull(float& l, float& r);
  // The same for any channel count: `frame` holds channels() values.
  void push(const float* frame);
  bool pull(float* frame);

  // Delay through the filter, in seconds of input.
  double delaySeconds() const { return inRate_ > 0 ? double(half_) / inRate_ : 0.0; }

 private:
  template <int Stride>
  void sum(float* __restrict acc, const float* __restrict hist, uint64_t start, const float* r0, const float* r1,
           float a) const;
  std::vector<float> table_;  // (kPhases + 1) rows of 2 * kMaxHalf taps
  std::vector<float> in_;  // kInput frames of channels_ values
  int channels_ = 2;
  int stride_ = 4;  // floats per history frame
  uint64_t written_ = 0;
  double pos_ = 0;   // output position, in input samples
  double step_ = 1;  // input samples per output sample
  double oldStep_ = 1;
  double changeAt_ = 0;  // input index from which step_ holds
  int half_ = 1;
  double inRate_ = 0;
};

}  // namespace pistara::sound
