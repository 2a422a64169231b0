// Single-producer single-consumer ring of 16-bit stereo frames. The stepping thread writes,
// the sound thread reads; neither waits. When the reader falls behind, the writer drops the
// oldest frames. Each frame is one 32-bit atomic, so a frame the writer overwrites while the
// reader copies it is never torn; the reader notices the drop and takes the newer frames.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace pistara::sound {

struct Ring {
  explicit Ring(uint32_t capacityPow2 = 1u << 15);

  // Producer side.
  void write(const int16_t* interleaved, uint32_t frames);
  void setLimit(uint32_t frames);  // most frames kept waiting; capacity when 0

  // Consumer side: at most frames frames, interleaved left/right; returns frames read.
  uint32_t readStereo(int16_t* out, uint32_t frames);
  uint32_t readMono(int16_t* out, uint32_t frames);

  uint32_t available() const;
  uint32_t capacity() const { return mask_ + 1; }

 private:
  uint32_t take(uint32_t frames, uint32_t* out);
  std::unique_ptr<std::atomic<uint32_t>[]> slots_;
  uint32_t mask_;
  std::atomic<uint32_t> limit_;
  alignas(64) std::atomic<uint64_t> read_{0};
  alignas(64) std::atomic<uint64_t> write_{0};
};

}  // namespace pistara::sound
