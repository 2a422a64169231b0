// The other lane's sound on the sound thread: pulled from its instance, made mono, buffered
// against the output's block and placed through its positional source. No lock of the
// application is taken; the lane is reached only through its shared slots, whose small locks
// are held just long enough to copy a pointer.
#include <algorithm>

#include "app/app.h"

namespace app {

namespace {
constexpr size_t bufferMax = 16384;  // mono samples
constexpr int64_t refillFrames = 1536;
constexpr int64_t primeFrames = 768;
}  // namespace

void laneAudio::clear() {
  aRes.clear();
  aReady = false;
}

void laneAudio::mix(const reader& read, std::span<float> out, spatial::Source* src, bool center) {
  const int64_t n = int64_t(out.size() / 2);
  int64_t want = n - int64_t(aRes.size()) + refillFrames;
  if (want > 0) {
    want = std::min(want, 2 * n + refillFrames);
    if (aRead.size() < size_t(2 * want)) aRead.resize(size_t(2 * want));
    const int64_t got = std::clamp<int64_t>(read(std::span(aRead.data(), size_t(2 * want))), 0, want);
    for (int64_t i = 0; i < got && aRes.size() < bufferMax; i++)
      aRes.push_back(float((int32_t(aRead[size_t(2 * i)]) + int32_t(aRead[size_t(2 * i + 1)])) * 0x1.0p-16));
  }
  if (!aReady && int64_t(aRes.size()) >= n + primeFrames) aReady = true;
  if (!aReady) return;
  aMono.assign(size_t(n), 0.f);
  const int64_t have = std::min(n, int64_t(aRes.size()));
  std::copy(aRes.begin(), aRes.begin() + have, aMono.begin());
  aRes.erase(aRes.begin(), aRes.begin() + have);
  // A short read: the lane rebuffers before it is heard again.
  if (have < n) aReady = false;
  if (center) {
    for (int64_t i = 0; i < n; i++) {
      out[size_t(2 * i)] += aMono[size_t(i)];
      out[size_t(2 * i + 1)] += aMono[size_t(i)];
    }
  } else if (src) {
    src->Process(aMono, out, 1);
  }
}

void opponent::mix(std::span<float> out) {
  std::shared_ptr<pista::Sim> s = cur.load();
  if (!s) return;
  if (s != aSim) {
    // A new instance starts from an empty buffer and a source that starts from silence.
    aSim = s;
    audio.clear();
    if (src) src->Reset();
  }
  // A closed instance reads nothing.
  audio.mix([&](std::span<int16_t> b) { return int64_t(s->ReadAudioStereo(b)); }, out, src.get(), center);
}

void App::mixOpponent(std::span<float> out) {
  if (auto o = oppAudio.load()) o->mix(out);
  if (auto r = replayAudio.load())
    for (const auto& lane : r->lanes)
      if (lane) lane->mix(out);
}

}  // namespace app
