// The headless backend: tests post the keys, and speech, console lines, opened files and sound are
// recorded in memory (sound also into a WAV file) at the pace of a real device or on demand. Speech
// is text, and on request also espeak-ng's voice in the speech buffer.
#include "platform/headless.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/backend.h"
#include "platform/espeak_voice.h"
#include "platform/speech_audio.h"
#include "platform/wav.h"

namespace platform {
namespace {

// One mutex guards every field and one condition variable serves all the waits, so a change wakes
// everybody and each waiter rechecks its own condition.
struct headlessState {
  std::mutex mu;
  std::condition_variable changed;
  std::uint64_t generation = 0;  // moves on at every Reset

  std::deque<KeyPress> keys;
  bool keysEnded = false;

  std::vector<speechReq> spoken;
  // Counts lines handed to espeak-ng once it returns, whether or not it managed to speak them.
  std::size_t synthesised = 0;
  bool holdSpeech = false;

  std::vector<std::string> console;
  std::string title;
  std::vector<std::string> opened;
  int failCode = 0;
  int fullSpeedThreadCalls = 0;

  headless::AudioOptions audio;
  std::vector<std::int16_t> captured;
  std::size_t blocks = 0;
  std::size_t pullRequests = 0;
  bool audioRunning = false;
  // A counter, not a flag: a player compares it with the value seen at its start, so a stop ends
  // the running one and nothing needs clearing for the next.
  std::uint64_t audioStops = 0;
};

headlessState& state() {
  static headlessState s;
  return s;
}

void setTitle(std::string_view t) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.title.assign(t);
}

void consoleLine(std::string_view text) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.console.emplace_back(text);
}

void readKeys(KeyQueue& q) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  // Reset clears keysEnded too, so a reader from before it can only tell by the generation that it
  // must leave.
  const auto gen = s.generation;
  for (;;) {
    s.changed.wait(lock, [&] { return !s.keys.empty() || s.keysEnded || s.generation != gen; });
    if (s.generation != gen) return;
    if (s.keys.empty()) return;  // ended and delivered
    KeyPress k = s.keys.front();
    s.keys.pop_front();
    // Post may block for long; holding the lock meanwhile would stall PostKey, Reset and the
    // speech and sound threads.
    lock.unlock();
    bool posted = q.Post(k);  // waits while the game's queue is full, as the real reader does
    lock.lock();
    if (!posted) return;
  }
}

std::expected<void, Error> openFile(const std::string& path) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.opened.push_back(path);
  if (s.failCode != 0) return std::unexpected(Error{detail::openFailure(s.failCode)});
  return {};
}

void fullSpeedProcess() {}

void fullSpeedThread() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  ++s.fullSpeedThreadCalls;
}

std::expected<void, Error> playStereo(int rate, const FillFn& fill) {
  if (rate <= 0) rate = 44100;
  // Takes the state lock itself, so it has to run before the lock below.
  fullSpeedThread();
  auto& s = state();
  std::unique_lock lock(s.mu);
  if (s.audioRunning) return std::unexpected(Error{"no sound output device"});
  s.audioRunning = true;
  const auto stops = s.audioStops;
  // A copy, so SetAudio changes the next playback and not this one; runSpeech reads the shared
  // options for every line.
  const headless::AudioOptions opts = s.audio;
  s.changed.notify_all();
  lock.unlock();

  WavWriter wav;
  if (!opts.wavPath.empty()) wav.Open(opts.wavPath, rate, 2);
  std::vector<float> block(blockFrames * 2);
  std::vector<std::int16_t> pcm(block.size());
  // The play time of one block: 441 frames at 44100 Hz would give 10 ms.
  const auto period = std::chrono::nanoseconds(1'000'000'000LL * blockFrames / rate);
  auto next = std::chrono::steady_clock::now();

  for (;;) {
    if (opts.realTime) {
      // Sleeping until an absolute time keeps the time spent in fill from adding up as drift.
      next += period;
      std::this_thread::sleep_until(next);
      // After a long stall the pace restarts instead of racing to catch up.
      auto now = std::chrono::steady_clock::now();
      if (now - next > 4 * period) next = now;
      lock.lock();
      // Leaves with the lock held, which the change of audioRunning after the loop relies on.
      if (s.audioStops != stops) break;
      lock.unlock();
    } else {
      lock.lock();
      s.changed.wait(lock, [&] { return s.pullRequests > 0 || s.audioStops != stops; });
      if (s.audioStops != stops) break;
      // Taken before the block is made, so PullAudio watches blocks, which moves only once the
      // samples are stored.
      --s.pullRequests;
      lock.unlock();
    }
    fill(block);
    for (std::size_t i = 0; i < block.size(); ++i) pcm[i] = ToPCM16(block[i]);
    wav.Write(pcm);
    lock.lock();
    // Samples are interleaved stereo, two per frame. With keepFrames 1000 and 1600 samples kept,
    // 800 frames are there and at most 200 more go in. The WAV file and the block count go on past
    // this limit.
    if (s.captured.size() / 2 < opts.keepFrames) {
      std::size_t frames = std::min<std::size_t>(blockFrames, opts.keepFrames - s.captured.size() / 2);
      s.captured.insert(s.captured.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    }
    ++s.blocks;
    s.changed.notify_all();
    lock.unlock();
  }
  s.audioRunning = false;
  s.changed.notify_all();
  return {};
}

void runSpeech(Speaker& sp) {
  auto& s = state();
  while (auto r = sp.next()) {
    std::unique_lock lock(s.mu);
    s.spoken.push_back(*r);
    s.changed.notify_all();
    if (s.audio.synthesiseSpeech) {
      lock.unlock();
      detail::EspeakSpeak(*r, sp);
      lock.lock();
      ++s.synthesised;
      s.changed.notify_all();
    }
    // A held voice is busy saying this line; the speaker's queue fills up meanwhile.
    const auto gen = s.generation;
    // The wait is cut into 10 ms steps because stopping() has to be polled: no notify on s.changed
    // goes with it.
    while (s.holdSpeech && s.generation == gen && !sp.stopping())
      s.changed.wait_for(lock, std::chrono::milliseconds(10));
  }
}

}  // namespace

namespace detail {
// Filled by position, so the order must follow the fields of Ops. The documents folder is the real
// lookup, not a recorded one.
const Ops headlessOps = {
    setTitle,         consoleLine,     readKeys,   openFile, documentsFolderFromEnvironment,
    fullSpeedProcess, fullSpeedThread, playStereo, runSpeech,
};
}  // namespace detail

namespace headless {

void Reset() {
  SpeechVoice().Cancel();  // a line still being synthesised finishes first
  auto& s = state();
  std::lock_guard lock(s.mu);
  ++s.generation;
  s.keys.clear();
  s.keysEnded = false;
  s.spoken.clear();
  s.synthesised = 0;
  s.holdSpeech = false;
  s.console.clear();
  s.title.clear();
  s.opened.clear();
  s.failCode = 0;
  s.fullSpeedThreadCalls = 0;
  s.audio = AudioOptions{};
  s.captured.clear();
  s.blocks = 0;
  s.pullRequests = 0;
  // Ends a running player without waiting for it. audioRunning is left for that player to clear,
  // and until then a new playStereo is refused.
  ++s.audioStops;
  s.changed.notify_all();
}

void PostKey(const KeyPress& k) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.keys.push_back(k);
  s.changed.notify_all();
}

void EndKeys() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.keysEnded = true;
  s.changed.notify_all();
}

std::vector<speechReq> Spoken() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.spoken;
}

void HoldSpeech(bool hold) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.holdSpeech = hold;
  s.changed.notify_all();
}

// Counts from the last Reset, not from this call: with two lines already spoken, a count of 3
// waits for one more.
bool WaitSpoken(std::size_t count, std::chrono::milliseconds timeout) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  return s.changed.wait_for(lock, timeout, [&] { return s.spoken.size() >= count; });
}

bool WaitSynthesised(std::size_t count, std::chrono::milliseconds timeout) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  return s.changed.wait_for(lock, timeout, [&] { return s.synthesised >= count; });
}

std::vector<std::string> ConsoleLines() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.console;
}

std::string Title() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.title;
}

std::vector<std::string> OpenedFiles() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.opened;
}

// Stays in force until changed or Reset; 0 lets opening succeed again. The path is recorded either
// way.
void FailOpen(int code) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.failCode = code;
}

int FullSpeedThreadCalls() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.fullSpeedThreadCalls;
}

void SetAudio(const AudioOptions& o) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.audio = o;
}

// Returns the blocks made during the call, fewer than asked on a timeout: from 5 blocks, asking
// for 3 waits for 8 and gives 2 if only 7 are reached. Requests not yet served stay pending.
// Without a running player it returns at once, so call WaitAudioRunning first.
std::size_t PullAudio(std::size_t blocks, std::chrono::milliseconds timeout) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  const std::size_t start = s.blocks;
  s.pullRequests += blocks;
  s.changed.notify_all();
  s.changed.wait_for(lock, timeout, [&] { return s.blocks >= start + blocks || !s.audioRunning; });
  return s.blocks - start;
}

std::vector<std::int16_t> Audio() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.captured;
}

std::size_t AudioBlocks() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  return s.blocks;
}

bool WaitAudioRunning(std::chrono::milliseconds timeout) {
  auto& s = state();
  std::unique_lock lock(s.mu);
  return s.changed.wait_for(lock, timeout, [&] { return s.audioRunning; });
}

// A block already being filled is still recorded before the player leaves. Pending requests are
// dropped so that the next player does not start by serving them.
void StopAudio() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  ++s.audioStops;
  s.pullRequests = 0;
  s.changed.notify_all();
}

}  // namespace headless
}  // namespace platform
