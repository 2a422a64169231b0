// The sound callback: the engine's 16-bit stereo from a small FIFO, split into mid and side,
// through the tone controls and the listening space, then the other lane, the cues and speech. It runs
// on the sound thread and never takes the application lock.
#include <algorithm>
#include <cstring>

#include "app/app.h"

namespace app {

namespace {
constexpr size_t fifoMax = 32768;  // samples
constexpr int64_t refillFrames = 1536;
constexpr int64_t primeFrames = 768;
}  // namespace

void App::fillBanks(std::span<int16_t> mid, std::span<int16_t> side) {
  soundState& s = snd;
  const int64_t frames = int64_t(mid.size());
  pista::Sim* now = cur.load();
  if (now != s.readLast) {
    s.readLast = now;
    s.fifo.clear();
    s.fifoStart = 0;
    s.primed = false;
  }
  auto fifoFrames = [&] { return int64_t(s.fifo.size() - s.fifoStart) / 2; };
  int64_t want = frames - fifoFrames() + refillFrames;
  if (want > 0) {
    want = std::min(want, 2 * frames + refillFrames);
    if (s.readBuf.size() < size_t(2 * want)) s.readBuf.resize(size_t(2 * want));
    int64_t n = now ? now->ReadAudioStereo(std::span(s.readBuf.data(), size_t(2 * want))) : 0;
    if (n > 0 && (s.fifo.size() - s.fifoStart) + size_t(2 * n) <= fifoMax) {
      // Played samples are dropped from the front only when there is room to gain.
      if (s.fifoStart > 0) {
        s.fifo.erase(s.fifo.begin(), s.fifo.begin() + int64_t(s.fifoStart));
        s.fifoStart = 0;
      }
      s.fifo.insert(s.fifo.end(), s.readBuf.begin(), s.readBuf.begin() + 2 * n);
    }
  }
  if (!s.primed && fifoFrames() >= frames + primeFrames) s.primed = true;
  int64_t n = s.primed ? std::min(frames, fifoFrames()) : 0;
  const int16_t* f = s.fifo.data() + s.fifoStart;
  for (int64_t i = 0; i < n; i++) {
    int32_t L = f[2 * i], R = f[2 * i + 1];
    if (s.fade < 1) s.fade = std::min(1.0, s.fade + 1.0 / 132);
    mid[size_t(i)] = int16_t(double((L + R) / 2) * s.fade);
    side[size_t(i)] = int16_t(double((L - R) / 2) * s.fade);
  }
  s.fifoStart += size_t(2 * n);
  if (s.fifoStart == s.fifo.size()) {
    s.fifo.clear();
    s.fifoStart = 0;
  }
  if (n > 0) s.tail = mid[size_t(n - 1)];
  if (n < frames) {
    // A gap decays from the last sample instead of clicking; a swap of instance is no gap.
    if (s.primed && now) audioGaps.fetch_add(1);
    s.primed = false;
    s.fade = 0;
    for (int64_t i = n; i < frames; i++) {
      s.tail *= 0.995;
      mid[size_t(i)] = int16_t(s.tail);
      side[size_t(i)] = 0;
    }
  }
}

void App::fillStereo(std::span<float> out) {
  const size_t frames = out.size() / 2;
  if (snd.midBank.size() != frames) {
    snd.midBank.assign(frames, 0);
    snd.sideBank.assign(frames, 0);
    snd.scratch.assign(out.size(), 0);
  }
  fillBanks(snd.midBank, snd.sideBank);
  if (replayOn.load()) {
    std::fill(snd.midBank.begin(), snd.midBank.end(), 0);
    std::fill(snd.sideBank.begin(), snd.sideBank.end(), 0);
  }
  if (tone) tone->Process(snd.midBank);
  if (toneSide) toneSide->Process(snd.sideBank);
  if (amb) {
    amb->ProcessInterleavedBanks(snd.midBank, snd.sideBank, out, snd.scratch);
  } else {
    for (size_t i = 0; i < frames; i++) {
      out[2 * i] = float(snd.midBank[i] + snd.sideBank[i]) / 32768.f;
      out[2 * i + 1] = float(snd.midBank[i] - snd.sideBank[i]) / 32768.f;
    }
  }
  mixOpponent(out);
  if (cue) cue->mix(out);
  // The game's own voice when no screen reader speaks for it.
  platform::MixSpeech(out);
}

void App::soundThread() {
  bool saidNoSound = false;
  for (;;) {
    auto played = platform::PlayStereo(44100, [this](std::span<float> out) { fillStereo(out); });
    if (stopping.load()) return;
    bool neverOpened = !played && played.error().message == "no sound output device";
    if (neverOpened) {
      if (!saidNoSound) speak("No sound. " + played.error().message);
      saidNoSound = true;
    } else {
      // The device went away while playing: note it, say it once per loss, and keep trying.
      soundStopped.store(true);
      event("sound device lost" + (played ? std::string() : ": " + played.error().message));
      speak("The sound stopped: the sound device went away. It comes back when the device does.");
      saidNoSound = true;
    }
    // Never spin: a missing device is asked for again every few seconds.
    for (int i = 0; i < 30 && !stopping.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (stopping.load()) return;
  }
}

}  // namespace app
