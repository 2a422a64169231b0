/*
 * Packs each stereo frame into one 32-bit slot and keeps two frame counts that only grow, masked
 * to a slot index on use. The writer trims its input, advances the read count if room is short,
 * fills the slots and then publishes the write count. Both read calls drain through take, which
 * copies first and claims afterwards by compare-exchange.
 */
#include "sound/ring.h"

#include <algorithm>

namespace pistara::sound {

// The capacity must be a power of two because the mask stands in for a modulo: 8 slots give mask
// 7, so frame 13 lands in slot 5.
Ring::Ring(uint32_t capacityPow2)
    : slots_(new std::atomic<uint32_t>[capacityPow2]), mask_(capacityPow2 - 1), limit_(capacityPow2) {
  for (uint32_t i = 0; i < capacityPow2; ++i) slots_[i].store(0, std::memory_order_relaxed);
}

void Ring::setLimit(uint32_t frames) {
  limit_.store(frames == 0 ? capacity() : std::clamp(frames, 1u, capacity()), std::memory_order_relaxed);
}

void Ring::write(const int16_t* in, uint32_t frames) {
  const uint32_t limit = limit_.load(std::memory_order_relaxed);
  if (frames > limit) {  // only the newest fit
    in += size_t(frames - limit) * 2;
    frames = limit;
  }
  uint64_t w = write_.load(std::memory_order_relaxed);
  // Make room first: move the reader past the oldest frames before overwriting them.
  uint64_t r = read_.load(std::memory_order_acquire);
  // With limit 4, write count 10, read count 7 and 3 new frames, 6 would wait, so the reader moves
  // to 9. A failed exchange reloads r, and the loop ends if the reader has made the room itself.
  while (w + frames - r > limit) {
    uint64_t want = w + frames - limit;
    if (read_.compare_exchange_weak(r, want, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  for (uint32_t i = 0; i < frames; ++i) {
    uint32_t v = uint32_t(uint16_t(in[2 * i])) | (uint32_t(uint16_t(in[2 * i + 1])) << 16);
    slots_[(w + i) & mask_].store(v, std::memory_order_relaxed);
  }
  // Release order makes the filled slots visible to a reader that acquires this count.
  write_.store(w + frames, std::memory_order_release);
}

uint32_t Ring::take(uint32_t frames, uint32_t* out) {
  for (;;) {
    uint64_t r = read_.load(std::memory_order_acquire);
    uint64_t w = write_.load(std::memory_order_acquire);
    uint32_t n = uint32_t(std::min<uint64_t>(frames, w > r ? w - r : 0));
    for (uint32_t i = 0; i < n; ++i) out[i] = slots_[(r + i) & mask_].load(std::memory_order_relaxed);
    // Claim them; if the writer dropped frames meanwhile, what was copied may be newer
    // than its place says, so start over from the new oldest frame.
    if (read_.compare_exchange_strong(r, r + n, std::memory_order_acq_rel, std::memory_order_acquire)) return n;
  }
}

uint32_t Ring::readStereo(int16_t* out, uint32_t frames) {
  uint32_t buf[512];
  uint32_t done = 0;
  while (done < frames) {
    uint32_t n = take(std::min<uint32_t>(512, frames - done), buf);
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * (done + i)] = int16_t(uint16_t(buf[i] & 0xffff));
      out[2 * (done + i) + 1] = int16_t(uint16_t(buf[i] >> 16));
    }
    done += n;
    if (n == 0) break;
  }
  return done;
}

uint32_t Ring::readMono(int16_t* out, uint32_t frames) {
  uint32_t buf[512];
  uint32_t done = 0;
  while (done < frames) {
    uint32_t n = take(std::min<uint32_t>(512, frames - done), buf);
    for (uint32_t i = 0; i < n; ++i) {
      int l = int16_t(uint16_t(buf[i] & 0xffff)), r = int16_t(uint16_t(buf[i] >> 16));
      // The sum is taken as int, so two full-scale samples cannot overflow; halving truncates
      // toward zero, so -3 and -4 give -3.
      out[done + i] = int16_t((l + r) / 2);
    }
    done += n;
    if (n == 0) break;
  }
  return done;
}

uint32_t Ring::available() const {
  uint64_t r = read_.load(std::memory_order_acquire);
  uint64_t w = write_.load(std::memory_order_acquire);
  return uint32_t(w > r ? w - r : 0);
}

}  // namespace pistara::sound
