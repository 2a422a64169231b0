/*
 * Convolves a sample stream with an impulse response in fixed blocks, using FFTs of twice the
 * block length. ConvolutionKernel::make cuts a response into partitions and stores their spectra.
 * Convolver::make sets up the buffers and plans that process works with. process hands out the
 * finished block while it collects the next one; each time a block fills, runBlock transforms it,
 * files the spectrum in a ring of past spectra, and has accumulate multiply that ring with the
 * kernel. Kernel and mix changes are only noted when requested and take effect at the next block
 * boundary, or at once in reset.
 */
#include "sound/convolution.h"

#include "sound/ir_file.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace pistara::sound {
namespace {

// A power of two has a single bit set, so v & (v - 1) is zero: 128 & 127 is 0, while 96 & 95 is
// 64. The range test comes first and keeps zero out.
bool validBlock(int blockSize) { return blockSize >= 16 && blockSize <= 4096 && (blockSize & (blockSize - 1)) == 0; }

// Padding each partition to whole vectors keeps every row aligned for the multiply-add.
int strideFor(int blockSize) { return (blockSize + 1 + 15) & ~15; }

// Estimated plans: quick to make, and the same plan (so the same output) on every run.
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

// Frees both buffers on every way out of make, the early error returns included; fftwf_free
// accepts null.
struct FftBuffers {
  float* time = nullptr;
  float* freq = nullptr;
  ~FftBuffers() {
    fftwf_free(time);
    fftwf_free(freq);
  }
};

}  // namespace

// A local static is built on first use, and that is thread-safe, so the lock is ready whoever
// plans first.
std::mutex& fftwPlanMutex() {
  static std::mutex m;
  return m;
}

std::expected<ConvolutionKernel, std::string> ConvolutionKernel::make(std::span<const float> ir, int blockSize) {
  if (!validBlock(blockSize)) return std::unexpected("convolution block must be a power of two from 16 to 4096");
  if (ir.empty()) return std::unexpected("impulse response is empty");
  if (ir.size() > kMaxImpulseResponseSamples) return std::unexpected("impulse response is longer than 10 seconds");
  // One NaN or infinity would spread through its partition's whole spectrum, and from there into
  // every block played.
  for (float v : ir)
    if (!std::isfinite(v)) return std::unexpected("impulse response holds a sample that is not a number");

  ConvolutionKernel k;
  k.blockSize = blockSize;
  k.irSamples = ir.size();
  // Rounds up: 300 samples in blocks of 128 make 3 partitions, the last holding 44 samples.
  k.partitions = Convolver::partitionsFor(ir.size(), blockSize);
  k.stride = strideFor(blockSize);
  k.re.assign(size_t(k.partitions) * k.stride, 0.0f);
  k.im.assign(size_t(k.partitions) * k.stride, 0.0f);

  const int n = 2 * blockSize;
  FftBuffers buf;
  buf.time = fftwf_alloc_real(size_t(n));
  buf.freq = reinterpret_cast<float*>(fftwf_alloc_complex(size_t(blockSize + 1)));
  if (!buf.time || !buf.freq) return std::unexpected("out of memory for the convolution");
  fftwf_plan plan;
  {
    std::lock_guard lock(fftwPlanMutex());
    plan = fftwf_plan_dft_r2c_1d(n, buf.time, reinterpret_cast<fftwf_complex*>(buf.freq), kPlanFlags);
  }
  if (!plan) return std::unexpected("cannot plan the convolution");

  // Each partition is one block of the response followed by a block of zeros, so that
  // the overlap-save output's second half is the plain linear convolution.
  const float scale = 1.0f / float(n);
  for (int p = 0; p < k.partitions; ++p) {
    const size_t start = size_t(p) * blockSize;
    const size_t count = std::min<size_t>(blockSize, ir.size() - start);
    // The whole buffer is cleared each time, because the previous partition is still in it and the
    // last one may fill only part of its block.
    std::fill(buf.time, buf.time + n, 0.0f);
    std::copy_n(ir.data() + start, count, buf.time);
    fftwf_execute(plan);
    float* re = k.re.data() + size_t(p) * k.stride;
    float* im = k.im.data() + size_t(p) * k.stride;
    // Values too small to hear are zeros, never denormals that would slow every block.
    auto audible = [](float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; };
    // A real transform of 2 * blockSize samples has blockSize + 1 distinct bins, hence the
    // inclusive end. The 1/N in scale goes in here because fftw's forward and inverse transforms
    // together multiply by N; the audio path then needs no scaling.
    for (int i = 0; i <= blockSize; ++i) {
      re[i] = audible(buf.freq[2 * i] * scale);
      im[i] = audible(buf.freq[2 * i + 1] * scale);
    }
  }
  {
    std::lock_guard lock(fftwPlanMutex());
    fftwf_destroy_plan(plan);
  }
  return k;
}

std::expected<Convolver, std::string> Convolver::make(int blockSize, int maxPartitions) {
  if (!validBlock(blockSize)) return std::unexpected("convolution block must be a power of two from 16 to 4096");
  // The extra block in the limit leaves room for a response of full length whose last partition is
  // only partly filled.
  if (maxPartitions < 1 || size_t(maxPartitions) * size_t(blockSize) > kMaxImpulseResponseSamples + size_t(blockSize))
    return std::unexpected("convolution length out of range");
  Convolver c;
  c.blockSize_ = blockSize;
  c.maxPartitions_ = maxPartitions;
  c.stride_ = strideFor(blockSize);
  const int n = 2 * blockSize;
  c.time_ = fftwf_alloc_real(size_t(n));
  c.result_ = fftwf_alloc_real(size_t(n));
  c.spectrum_ = reinterpret_cast<float*>(fftwf_alloc_complex(size_t(blockSize + 1)));
  if (!c.time_ || !c.result_ || !c.spectrum_) return std::unexpected("out of memory for the convolution");
  {
    // The lock must end before any return below: a failed return destroys c, and release takes the
    // same mutex, which is not recursive.
    std::lock_guard lock(fftwPlanMutex());
    c.forward_ = fftwf_plan_dft_r2c_1d(n, c.time_, reinterpret_cast<fftwf_complex*>(c.spectrum_), kPlanFlags);
    c.inverse_ = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(c.spectrum_), c.result_, kPlanFlags);
  }
  if (!c.forward_ || !c.inverse_) return std::unexpected("cannot plan the convolution");
  c.historyRe_.assign(size_t(maxPartitions) * c.stride_, 0.0f);
  c.historyIm_.assign(size_t(maxPartitions) * c.stride_, 0.0f);
  c.accRe_.assign(size_t(c.stride_), 0.0f);
  c.accIm_.assign(size_t(c.stride_), 0.0f);
  c.wet_.assign(size_t(blockSize), 0.0f);
  c.wetNext_.assign(size_t(blockSize), 0.0f);
  c.out_.assign(size_t(blockSize), 0.0f);
  c.fade_.resize(size_t(blockSize));
  // Raised cosine from the old recording to the new one across one block.
  for (int i = 0; i < blockSize; ++i)
    c.fade_[size_t(i)] = float(0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / blockSize));
  // Runs last, since it clears the buffers allocated above and puts the positions at their start.
  c.reset();
  return c;
}

Convolver::Convolver(Convolver&& o) noexcept { *this = std::move(o); }

// The plans hold the addresses of the buffers they were made for. Moving the pointers, not the
// samples, keeps those plans valid, and nulling the source keeps its destructor from freeing them
// again.
Convolver& Convolver::operator=(Convolver&& o) noexcept {
  if (this == &o) return *this;
  release();
  blockSize_ = o.blockSize_;
  maxPartitions_ = o.maxPartitions_;
  stride_ = o.stride_;
  head_ = o.head_;
  pos_ = o.pos_;
  forward_ = std::exchange(o.forward_, nullptr);
  inverse_ = std::exchange(o.inverse_, nullptr);
  time_ = std::exchange(o.time_, nullptr);
  spectrum_ = std::exchange(o.spectrum_, nullptr);
  result_ = std::exchange(o.result_, nullptr);
  historyRe_ = std::move(o.historyRe_);
  historyIm_ = std::move(o.historyIm_);
  accRe_ = std::move(o.accRe_);
  accIm_ = std::move(o.accIm_);
  wet_ = std::move(o.wet_);
  wetNext_ = std::move(o.wetNext_);
  out_ = std::move(o.out_);
  fade_ = std::move(o.fade_);
  current_ = o.current_;
  pending_ = o.pending_;
  switching_ = o.switching_;
  mixNow_ = o.mixNow_;
  mixTarget_ = o.mixTarget_;
  o.blockSize_ = 0;
  return *this;
}

Convolver::~Convolver() { release(); }

// Plans go before the buffers they refer to. Everything is nulled afterwards, so a second call
// does nothing, and the lock is skipped when there is no plan.
void Convolver::release() {
  if (forward_ || inverse_) {
    std::lock_guard lock(fftwPlanMutex());
    if (forward_) fftwf_destroy_plan(forward_);
    if (inverse_) fftwf_destroy_plan(inverse_);
  }
  forward_ = inverse_ = nullptr;
  fftwf_free(time_);
  fftwf_free(spectrum_);
  fftwf_free(result_);
  time_ = spectrum_ = result_ = nullptr;
}

std::expected<void, std::string> Convolver::setKernel(const ConvolutionKernel* kernel) {
  if (kernel && kernel->blockSize != blockSize_)
    return std::unexpected("impulse response was prepared for another block size");
  if (kernel && kernel->partitions > maxPartitions_)
    return std::unexpected("impulse response is longer than this convolver holds");
  // Compared with the kernel that will be playing after any switch under way, so repeating a
  // request changes nothing.
  if (kernel == (switching_ ? pending_ : current_)) return {};
  pending_ = kernel;
  // Asking for the current kernel again before the block ends cancels the switch: with A playing
  // and B pending, setKernel(A) leaves A playing with no fade.
  switching_ = pending_ != current_;
  return {};
}

void Convolver::setMix(float mix) {
  // clamp would let a NaN through, and it would then reach every output sample.
  if (std::isnan(mix)) return;
  mixTarget_ = std::clamp(mix, 0.0f, 1.0f);
}

void Convolver::reset() {
  std::fill(historyRe_.begin(), historyRe_.end(), 0.0f);
  std::fill(historyIm_.begin(), historyIm_.end(), 0.0f);
  std::fill(out_.begin(), out_.end(), 0.0f);
  if (time_) std::fill(time_, time_ + 2 * blockSize_, 0.0f);
  pos_ = 0;
  head_ = 0;
  mixNow_ = mixTarget_;
  // With the signal gone there is nothing to fade from, so a pending kernel takes over at once,
  // and the mix likewise jumps to its target.
  if (switching_) current_ = pending_;
  switching_ = false;
  pending_ = nullptr;
}

// Copies in runs that end at block boundaries: with a block of 128 and pos_ at 100, a count of 200
// goes as 28, 128 and 44. The old output is written before the new input is read, so in and out
// must be separate buffers.
void Convolver::process(const float* in, float* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const size_t room = size_t(blockSize_ - pos_);
    const size_t n = std::min(room, count - done);
    std::memcpy(out + done, out_.data() + pos_, n * sizeof(float));
    std::memcpy(time_ + blockSize_ + pos_, in + done, n * sizeof(float));
    pos_ += int(n);
    done += n;
    if (pos_ == blockSize_) runBlock();
  }
}

// Sum over partitions of (input spectrum p blocks ago) x (kernel partition p), then back
// to time: the second half of the inverse transform is this block of the convolution.
void Convolver::accumulate(const ConvolutionKernel& k, float* dest) {
  const int bins = blockSize_ + 1;
  float* __restrict ar = accRe_.data();
  float* __restrict ai = accIm_.data();
  std::fill_n(ar, bins, 0.0f);
  std::fill_n(ai, bins, 0.0f);
  for (int p = 0; p < k.partitions; ++p) {
    // Steps back through the ring: with 4 slots and head_ at 1, p = 3 gives -2, which wraps to
    // slot 2. One correction is enough because setKernel refuses kernels with more partitions than
    // slots.
    int slot = head_ - p;
    if (slot < 0) slot += maxPartitions_;
    const float* __restrict xr = historyRe_.data() + size_t(slot) * stride_;
    const float* __restrict xi = historyIm_.data() + size_t(slot) * stride_;
    const float* __restrict hr = k.re.data() + size_t(p) * stride_;
    const float* __restrict hi = k.im.data() + size_t(p) * stride_;
    for (int i = 0; i < bins; ++i) {
      ar[i] += xr[i] * hr[i] - xi[i] * hi[i];
      ai[i] += xr[i] * hi[i] + xi[i] * hr[i];
    }
  }
  for (int i = 0; i < bins; ++i) {
    spectrum_[2 * i] = ar[i];
    spectrum_[2 * i + 1] = ai[i];
  }
  // The inverse transform may overwrite spectrum_, so it is filled afresh from the sums on each
  // call. The first half of the result holds circular wrap-around and is dropped.
  fftwf_execute(inverse_);
  std::memcpy(dest, result_ + blockSize_, size_t(blockSize_) * sizeof(float));
}

void Convolver::runBlock() {
  const int b = blockSize_;
  pos_ = 0;

  // The newest input spectrum goes into the history; the same history serves any kernel,
  // so a new recording starts with its full tail already ringing.
  fftwf_execute(forward_);
  // The head moves before the write, so it names the newest spectrum when accumulate runs. The
  // copy must also come first, as accumulate reuses spectrum_.
  head_ = head_ + 1 == maxPartitions_ ? 0 : head_ + 1;
  float* hr = historyRe_.data() + size_t(head_) * stride_;
  float* hi = historyIm_.data() + size_t(head_) * stride_;
  for (int i = 0; i <= b; ++i) {
    hr[i] = spectrum_[2 * i];
    hi[i] = spectrum_[2 * i + 1];
  }

  if (current_)
    accumulate(*current_, wet_.data());
  else
    std::fill(wet_.begin(), wet_.end(), 0.0f);
  // During a switch both kernels run over the same history, so this one block costs two
  // convolutions.
  if (switching_) {
    if (pending_)
      accumulate(*pending_, wetNext_.data());
    else
      std::fill(wetNext_.begin(), wetNext_.end(), 0.0f);
    for (int i = 0; i < b; ++i) wet_[size_t(i)] += fade_[size_t(i)] * (wetNext_[size_t(i)] - wet_[size_t(i)]);
    current_ = pending_;
    pending_ = nullptr;
    switching_ = false;
  }

  // The dry signal is the block just collected, the same one the wet signal was computed for, so
  // both come out with equal delay and stay aligned. It has to be read before the copy at the end.
  const float* dry = time_ + b;
  const float mix0 = mixNow_, step = (mixTarget_ - mixNow_) / float(b);
  for (int i = 0; i < b; ++i) {
    // Counting from i + 1 makes the last sample land on the target: from 0 to 1 over 128 samples,
    // the mix runs from 1/128 to 1.
    const float m = mix0 + step * float(i + 1);
    out_[size_t(i)] = (1 - m) * dry[i] + m * wet_[size_t(i)];
  }
  mixNow_ = mixTarget_;
  // This block becomes the first half of the next transform.
  std::memcpy(time_, time_ + b, size_t(b) * sizeof(float));
}

}  // namespace pistara::sound
