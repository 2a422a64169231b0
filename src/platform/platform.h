#pragma once
// Everything the game asks of the operating system: the window and its keys, console lines, speech,
// the sound device, opening files, the documents folder and thread priorities. Two backends sit behind
// these free functions: the desktop (SDL2 window and audio, speech-dispatcher or espeak-ng) and the
// headless one the tests drive (see headless.h). One is chosen at start-up with Use.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "platform/queue.h"

namespace platform {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

enum class Backend { Desktop, Headless };

// Chooses the backend for the rest of the run; call before anything else here.
void Use(Backend b);
Backend Current();
// Headless when VANTORY_BACKEND is "headless", else the desktop.
Backend FromEnvironment();

// One key event. An all-zero record (VK 0) means the window lost the keyboard focus: every key counts
// as released. Repeat marks a key-down made by the keyboard's auto-repeat.
struct KeyPress {
  bool Down = false;
  std::uint16_t VK = 0;
  std::int32_t Char = 0;
  bool Shift = false;
  bool Ctrl = false;
  bool Repeat = false;
  bool operator==(const KeyPress&) const = default;
};

using KeyQueue = BoundedQueue<KeyPress>;

// The window title (the desktop window is made by ReadKeys with the title set last).
void SetTitle(std::string_view title);
// One line of console text on standard output.
void ConsoleLine(std::string_view text);

// The key reader thread's body: posts every key event in order, waiting while the queue is full.
// Returns only when the window or the headless key source is gone.
void ReadKeys(KeyQueue& keys);
// What closing the window does, run on the key reader thread. Without one the process ends at once
// with status 0.
void SetQuitHandler(std::function<void()> handler);

// Opens a file, folder or address with the desktop's default program.
// Fails with "The system could not open it (error %d)".
std::expected<void, Error> OpenFile(const std::string& path);
// The user's documents folder; empty when it cannot be found.
std::string DocumentsFolder();
// The user's home folder; empty when unknown.
std::string HomeFolder();
// The path of the running program; empty when the system cannot tell.
std::string ExecutablePath();
// Waits for the player to press a key in the game's window, for a message that must be heard
// before the program ends; where no window can be had, waits the given time instead. Closing the
// window ends the process with status 1.
void WaitForKey(std::chrono::milliseconds noWindow);

// Best-effort scheduling for the whole process and for the calling thread.
void FullSpeedProcess();
void FullSpeedThread();

// Sound output at rate Hz, 16-bit stereo: fill receives 2,048 floats (1,024 interleaved frames) to
// overwrite with samples in -1..1. Runs on the calling thread and does not return once the device is
// open; fails with "no sound output device".
using FillFn = std::function<void(std::span<float>)>;
std::expected<void, Error> PlayStereo(int rate, const FillFn& fill);
inline constexpr int blockFrames = 1024;

// Sound thread: adds the speech voice, centred, to an interleaved stereo block at 44,100 Hz. Lines
// the platform synthesises itself (when no screen reader's dispatcher answers) are heard this way.
// Never waits and never allocates.
void MixSpeech(std::span<float> stereo);

// Float sample to the device's 16-bit form: clamped to -1..1, scaled by 32,767 and truncated; NaN is 0.
std::int16_t ToPCM16(float v);

struct speechReq {
  std::string text;
  bool interrupt = false;
  bool operator==(const speechReq&) const = default;
};

// The speech output: a queue of 32 requests and the thread that speaks them.
struct Speaker {
  static constexpr std::size_t capacity = 32;

  Speaker();
  ~Speaker();  // stops the speech thread (the game never does; tests do)
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Never waits; when the queue is full the oldest waiting request is dropped.
  void Say(std::string_view text, bool interrupt = true);
  std::size_t Waiting() const { return queue.Size(); }

  // The speech thread's source of requests: empty once the speaker stops.
  std::optional<speechReq> next() { return queue.Take(); }
  bool stopping() const { return queue.Closed(); }
  // An interrupting request waits: the line being spoken can stop early.
  bool interruptWaiting() const {
    return queue.AnyWaiting([](const speechReq& r) { return r.interrupt; });
  }

 private:
  void run();
  BoundedQueue<speechReq> queue{capacity};
  std::thread thread;
};

// Makes a speaker and starts its speech thread.
std::unique_ptr<Speaker> NewSpeaker();

}  // namespace platform
