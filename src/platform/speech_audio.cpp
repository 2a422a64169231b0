#include "platform/speech_audio.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace platform {

// libsamplerate's band-limited sinc converter; one state per input rate, reset for every line.
// The output rate itself needs no filter and passes straight through.
struct SpeechAudio::resampler {
  SRC_STATE* state = nullptr;
  int inRateHz = 0;
  std::vector<float> in;
  std::vector<float> out;

  ~resampler() { close(); }
  void close() {
    if (state != nullptr) src_delete(state);
    state = nullptr;
    inRateHz = 0;
  }
  bool use(int rateHz) {
    if (rateHz == inRateHz) return true;
    close();
    if (rateHz != outputRateHz) {
      int err = 0;
      state = src_new(SRC_SINC_FASTEST, 1, &err);
      if (state == nullptr) return false;
    }
    inRateHz = rateHz;
    return true;
  }
  void reset() {
    if (state != nullptr) src_reset(state);
  }
  // Converts samples (and at the end of a line the filter's tail) into out.
  void convert(std::span<const std::int16_t> samples, bool endOfLine) {
    out.clear();
    if (inRateHz == 0) return;
    in.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) in[i] = float(samples[i]) / 32768.0f;
    if (state == nullptr) {
      out.swap(in);
      return;
    }
    const double ratio = double(outputRateHz) / inRateHz;
    std::size_t used = 0;
    for (;;) {
      const std::size_t have = out.size();
      out.resize(have + std::size_t(double(in.size() - used) * ratio) + 256);
      SRC_DATA d{};
      d.data_in = in.data() + used;
      d.input_frames = long(in.size() - used);
      d.data_out = out.data() + have;
      d.output_frames = long(out.size() - have);
      d.end_of_input = endOfLine ? 1 : 0;
      d.src_ratio = ratio;
      if (src_process(state, &d) != 0) {
        out.resize(have);
        return;
      }
      used += std::size_t(d.input_frames_used);
      out.resize(have + std::size_t(d.output_frames_gen));
      // Done once the input is taken and, at the end of a line, the tail has run out.
      if (used == in.size() && (!endOfLine || d.output_frames_gen == 0)) return;
      if (d.input_frames_used == 0 && d.output_frames_gen == 0) return;
    }
  }
};

SpeechAudio::SpeechAudio(std::size_t capacitySamples)
    : cap(std::max<std::size_t>(capacitySamples, 1)),
      ring(new float[cap]),  // untouched until written: an unused voice costs no memory
      rs(std::make_unique<resampler>()) {}

SpeechAudio::~SpeechAudio() = default;

SpeechAudio::Line::Line(SpeechAudio& a) : lock(a.writerMu), audio(&a) {}

SpeechAudio::Line::~Line() {
  if (!lock.owns_lock()) return;  // moved from
  audio->rs->convert({}, true);
  audio->pushLocked(audio->rs->out);
  audio->rs->reset();
}

std::size_t SpeechAudio::Line::Add(std::span<const std::int16_t> samples, int rateHz) {
  if (samples.empty() || rateHz <= 0) return 0;
  resampler& r = *audio->rs;
  if (rateHz != r.inRateHz) {
    // A new rate inside a line: what the old one holds comes out first.
    r.convert({}, true);
    audio->pushLocked(r.out);
    if (!r.use(rateHz)) return samples.size() * outputRateHz / std::size_t(rateHz);
  }
  r.convert(samples, false);
  return audio->pushLocked(r.out);
}

SpeechAudio::Line SpeechAudio::StartLine(bool interrupt) {
  Line line(*this);
  if (interrupt) cancelLocked();
  rs->reset();
  return line;
}

void SpeechAudio::Cancel() {
  std::lock_guard lock(writerMu);
  cancelLocked();
}

void SpeechAudio::cancelLocked() {
  flushPos.store(writePos.load(std::memory_order_relaxed), std::memory_order_release);
  rs->reset();
}

std::size_t SpeechAudio::Queued() const {
  const std::uint64_t w = writePos.load(std::memory_order_acquire);
  const std::uint64_t start =
      std::max(readPos.load(std::memory_order_acquire), flushPos.load(std::memory_order_acquire));
  return static_cast<std::size_t>(w - std::min(start, w));
}

// Cancelled samples still hold their slots until the sound thread skips them, at its next block.
// A new line that needs those slots waits that long, unless the sound thread is not playing.
void SpeechAudio::waitForFlush(std::size_t needed) {
  const std::uint64_t startRead = readPos.load(std::memory_order_acquire);
  if (readerStalled && startRead == stalledAt) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  for (;;) {
    const std::uint64_t r = readPos.load(std::memory_order_acquire);
    const std::uint64_t w = writePos.load(std::memory_order_relaxed);
    if (r >= flushPos.load(std::memory_order_relaxed) || cap - (w - r) >= needed) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::uint64_t endRead = readPos.load(std::memory_order_acquire);
  readerStalled = endRead == startRead;
  stalledAt = endRead;
}

std::size_t SpeechAudio::pushLocked(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n == 0) return 0;
  std::uint64_t w = writePos.load(std::memory_order_relaxed);
  std::uint64_t r = readPos.load(std::memory_order_acquire);
  if (cap - (w - r) < n && flushPos.load(std::memory_order_relaxed) > r) {
    waitForFlush(n);
    r = readPos.load(std::memory_order_acquire);
  }
  const std::size_t room = static_cast<std::size_t>(cap - (w - r));
  const std::size_t take = std::min(n, room);
  const std::size_t slot = static_cast<std::size_t>(w % cap);
  const std::size_t first = std::min(take, cap - slot);
  std::copy_n(samples.data(), first, ring.get() + slot);
  std::copy_n(samples.data() + first, take - first, ring.get());
  writePos.store(w + take, std::memory_order_release);
  return n - take;
}

std::size_t SpeechAudio::Read(std::span<float> mono) {
  std::uint64_t r = readPos.load(std::memory_order_relaxed);
  // The flush position is read first: the write position it was taken from is then visible too.
  const std::uint64_t f = flushPos.load(std::memory_order_acquire);
  const std::uint64_t w = writePos.load(std::memory_order_acquire);
  std::size_t out = 0;
  if (f > r) {
    const std::size_t fade = static_cast<std::size_t>(std::min<std::uint64_t>({fadeSamples, f - r, mono.size()}));
    for (std::size_t i = 0; i < fade; ++i) {
      const float g = 1.0f - static_cast<float>(i + 1) / static_cast<float>(fadeSamples);
      mono[out++] = ring[static_cast<std::size_t>((r + i) % cap)] * g;
    }
    r = f;
  }
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(w - r, mono.size() - out));
  const std::size_t slot = static_cast<std::size_t>(r % cap);
  const std::size_t first = std::min(take, cap - slot);
  std::copy_n(ring.get() + slot, first, mono.data() + out);
  std::copy_n(ring.get(), take - first, mono.data() + out + first);
  readPos.store(r + take, std::memory_order_release);
  return out + take;
}

void SpeechAudio::Mix(std::span<float> stereo) {
  float chunk[256];
  std::size_t frames = stereo.size() / 2;
  float* o = stereo.data();
  while (frames > 0) {
    const std::size_t want = std::min(frames, std::size(chunk));
    const std::size_t got = Read(std::span(chunk, want));
    for (std::size_t i = 0; i < got; ++i) {
      o[2 * i] += chunk[i] * gain;
      o[2 * i + 1] += chunk[i] * gain;
    }
    if (got < want) return;
    o += 2 * got;
    frames -= got;
  }
}

namespace {
std::atomic<SpeechAudio*> voice{nullptr};
}  // namespace

SpeechAudio& SpeechVoice() {
  static SpeechAudio* made = [] {
    auto* a = new SpeechAudio();
    voice.store(a, std::memory_order_release);
    return a;
  }();
  return *made;
}

void MixSpeech(std::span<float> stereo) {
  // Nothing was ever synthesised: nothing to make here, the sound thread never allocates.
  if (SpeechAudio* a = voice.load(std::memory_order_acquire)) a->Mix(stereo);
}

}  // namespace platform
