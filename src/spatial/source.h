#pragma once
// A positional source: a mono sound at a moving point on flat ground around the listener, rendered to
// two ears with travel delay (so Doppler), distance gain, air absorption, head shadow and a duller
// sound from behind. Positions are feet from the listener's head: x ahead, y to the right.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace spatial {

struct posSample {
  double t = 0;  // stream position, in samples
  double x = 0, y = 0;
};

struct earParams {
  double delay = 0;  // samples
  double gain = 0;
  double airA = 0;
  double shB0 = 0, shB1 = 0, shA1 = 0;
  double shelfG = 1;
};

struct earState {
  earParams p;
  double airY = 0, shX1 = 0, shY1 = 0, shelfL = 0;
};

inline constexpr double speedOfSoundFeet = 1125;
inline constexpr double earOffsetFeet = 0.29;

struct Source {
  explicit Source(double sampleRate);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Any thread. Non-finite coordinates are ignored.
  void SetPosition(double x, double y);
  // Any thread: the next chunk starts from silence.
  void Reset();
  // Sound thread only: adds the rendered mono block into the interleaved stereo output.
  void Process(std::span<const float> mono, std::span<float> out, double gain);

  double fs;
  std::mutex mu;
  double targetX = 0, targetY = 25;
  bool havePos = false, jumpPending = false, resetPending = false;

  std::vector<float> ring;
  std::uint64_t ringMask = 0;
  std::uint64_t writePos = 0;

  std::vector<posSample> hist;
  std::size_t histHead = 0, histCount = 0;

  std::array<earState, 2> ears{};
  bool primed = false;
  double outGain = 0;
  double shelfA = 0;
  double maxDelay = 0;

  // The parameters an ear would get now, at stream time t (for tests and the chunk itself).
  earParams earTarget(double t, double earOffset) const;

 private:
  void processChunk(std::span<const float> mono, std::span<float> out, double gain);
  void pushHistory(double t, double x, double y);
  posSample posAt(double t) const;
  double readDelay(double p) const;
};

inline constexpr std::size_t historyLength = 4096;
inline constexpr std::size_t maxChunkFrames = 4096;

std::unique_ptr<Source> New(double sampleRate);

}  // namespace spatial
