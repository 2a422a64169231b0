// Recorded exhausts: the pulse train played through an impulse response by uniformly
// partitioned overlap-save FFT convolution (fftw). Output runs one block behind input.
//
// Everything that plans or allocates happens when a kernel or a convolver is made; the
// per-sample path only transforms, multiplies and adds into buffers it already owns.
#pragma once
#include <cstddef>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct fftwf_plan_s;

namespace pistara::sound {

// fftw's planner keeps global state: every plan anywhere in the library is made and
// destroyed under this one lock. Executing a finished plan needs no lock.
std::mutex& fftwPlanMutex();

inline constexpr int kDefaultConvolutionBlock = 128;

// An impulse response cut into blocks and transformed, ready to convolve with. Made once
// at load time; a convolver only reads it, so one kernel may serve several convolvers.
struct ConvolutionKernel {
  // blockSize: a power of two from 16 to 4096.
  static std::expected<ConvolutionKernel, std::string> make(std::span<const float> impulseResponse,
                                                            int blockSize = kDefaultConvolutionBlock);

  int blockSize = 0;
  int partitions = 0;
  size_t irSamples = 0;
  int stride = 0;          // floats per partition in re and im (blockSize + 1, padded)
  std::vector<float> re;   // partitions * stride: each partition's spectrum, already scaled by 1/N
  std::vector<float> im;
};

struct Convolver {
  // maxPartitions: the longest kernel this convolver will ever be given, in blocks.
  static std::expected<Convolver, std::string> make(int blockSize, int maxPartitions);
  static int partitionsFor(size_t irSamples, int blockSize) {
    return int((irSamples + size_t(blockSize) - 1) / size_t(blockSize));
  }

  Convolver() = default;
  Convolver(Convolver&& other) noexcept;
  Convolver& operator=(Convolver&& other) noexcept;
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;
  ~Convolver();

  // The recording to play from the next block on, crossfaded from the one before over
  // that block. The kernel must outlive its use here; nullptr plays no wet signal.
  std::expected<void, std::string> setKernel(const ConvolutionKernel* kernel);
  // 0 plays the pulses dry, 1 only through the recording; ramps over a block.
  void setMix(float mix);
  float mix() const { return mixTarget_; }

  // One sample in, the sample of blockSize samples ago out.
  float processSample(float in) {
    const float out = out_[pos_];
    time_[blockSize_ + pos_] = in;
    if (++pos_ == blockSize_) runBlock();
    return out;
  }
  void process(const float* in, float* out, size_t count);
  // Forgets the signal (the recording and mix stay).
  void reset();

  int blockSize() const { return blockSize_; }
  int latencySamples() const { return blockSize_; }
  const ConvolutionKernel* kernel() const { return switching_ ? pending_ : current_; }

 private:
  void runBlock();
  void accumulate(const ConvolutionKernel& k, float* dest);
  void release();

  int blockSize_ = 0;
  int maxPartitions_ = 0;
  int stride_ = 0;
  int head_ = 0;  // history slot of the newest input spectrum
  int pos_ = 0;
  fftwf_plan_s* forward_ = nullptr;
  fftwf_plan_s* inverse_ = nullptr;
  float* time_ = nullptr;      // 2 * block: the previous block and the one filling
  float* spectrum_ = nullptr;  // interleaved complex, block + 1 bins
  float* result_ = nullptr;    // 2 * block: inverse transform output
  std::vector<float> historyRe_, historyIm_;  // maxPartitions * stride: past input spectra
  std::vector<float> accRe_, accIm_;
  std::vector<float> wet_, wetNext_, out_, fade_;
  const ConvolutionKernel* current_ = nullptr;
  const ConvolutionKernel* pending_ = nullptr;
  bool switching_ = false;
  float mixNow_ = 1, mixTarget_ = 1;
};

}  // namespace pistara::sound
