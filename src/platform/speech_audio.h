#pragma once
// The voice that speaks through the game's own sound output: the speech thread synthesises a line
// and hands its samples over, the sound thread mixes them into each block. The sound side never
// waits and never allocates; the hand-over is a single-writer, single-reader ring of samples at the
// output rate.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

class SpeechAudio {
 public:
  static constexpr int outputRateHz = 44100;
  // Enough for a long sentence synthesised far ahead of playback.
  static constexpr std::size_t defaultCapacity = 30 * outputRateHz;
  // Samples of a cancelled line faded out by the sound thread instead of cut with a click.
  static constexpr std::size_t fadeSamples = 64;
  // Speech sits in the middle of the mix, loud enough over the engine.
  static constexpr float gain = 0.8f;

  explicit SpeechAudio(std::size_t capacitySamples = defaultCapacity);
  ~SpeechAudio();
  SpeechAudio(const SpeechAudio&) = delete;
  SpeechAudio& operator=(const SpeechAudio&) = delete;

  // One line being synthesised. While it is open the writer holds its side; the sound thread
  // keeps playing what the line has added so far. Closing it lets the resampler's tail out.
  class Line {
   public:
    Line(Line&&) = default;
    ~Line();
    // Mono 16-bit samples at rateHz. Returns how many output samples were dropped because the
    // ring was full; never waits for the sound thread for long.
    std::size_t Add(std::span<const std::int16_t> samples, int rateHz);

   private:
    friend class SpeechAudio;
    explicit Line(SpeechAudio& a);
    std::unique_lock<std::mutex> lock;
    SpeechAudio* audio;
  };

  // Starts a line; an interrupting one first cancels everything still queued.
  Line StartLine(bool interrupt);
  // Drops everything still queued (another voice took over).
  void Cancel();
  // Output samples queued and not yet played, as the writer sees it.
  std::size_t Queued() const;
  std::size_t Capacity() const { return cap; }

  // Sound thread: copies up to mono.size() queued samples and returns how many.
  std::size_t Read(std::span<float> mono);
  // Sound thread: adds the queued speech, centred, to an interleaved stereo block.
  void Mix(std::span<float> stereo);

 private:
  struct resampler;

  void cancelLocked();
  std::size_t pushLocked(std::span<const float> samples);
  void waitForFlush(std::size_t needed);

  const std::size_t cap;
  std::unique_ptr<float[]> ring;
  // Positions count samples since the start and never wrap; slot = position % cap.
  std::atomic<std::uint64_t> writePos{0};  // the writer's
  std::atomic<std::uint64_t> readPos{0};   // the sound thread's
  std::atomic<std::uint64_t> flushPos{0};  // the writer's: everything before it is cancelled

  std::mutex writerMu;  // writers only; the sound thread never touches it
  std::unique_ptr<resampler> rs;
  bool readerStalled = false;
  std::uint64_t stalledAt = 0;
};

// The one voice buffer the platform's speech writes into and MixSpeech plays. Made on first use by
// a writer and never destroyed, so the sound thread can mix it until the process ends.
SpeechAudio& SpeechVoice();

}  // namespace platform
