/*
 * Forwards each platform call to the function table of the chosen backend, and holds what both
 * backends share: the window title, the quit handler and the Speaker. The table is looked up again
 * on every call, so the choice has to be made before the first one. A Speaker passes lines through
 * its queue to its own thread, which runs the backend's speech loop until the queue is closed.
 */
#include "platform/platform.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/backend.h"

namespace platform {
namespace {

std::atomic<Backend> chosen{Backend::Desktop};

const detail::Ops& ops() {
  return chosen.load(std::memory_order_acquire) == Backend::Headless ? detail::headlessOps
                                                                      : detail::desktopOps;
}

std::mutex quitMu;
std::function<void()> quitHandler;

std::mutex titleMu;
std::string title = "Vantory";

}  // namespace

void Use(Backend b) { chosen.store(b, std::memory_order_release); }
Backend Current() { return chosen.load(std::memory_order_acquire); }

Backend FromEnvironment() {
  const char* v = std::getenv("VANTORY_BACKEND");
  // The match is exact and case-sensitive; an unset variable means the desktop.
  return v != nullptr && std::string_view(v) == "headless" ? Backend::Headless : Backend::Desktop;
}

void SetTitle(std::string_view t) {
  {
    // The lock ends before the backend is called, so a backend may call currentTitle from setTitle
    // without deadlocking.
    std::lock_guard lock(titleMu);
    title.assign(t);
  }
  ops().setTitle(t);
}

void ConsoleLine(std::string_view text) { ops().consoleLine(text); }
void ReadKeys(KeyQueue& keys) { ops().readKeys(keys); }

void SetQuitHandler(std::function<void()> handler) {
  std::lock_guard lock(quitMu);
  quitHandler = std::move(handler);
}

std::expected<void, Error> OpenFile(const std::string& path) { return ops().openFile(path); }
std::string DocumentsFolder() { return ops().documentsFolder(); }
void FullSpeedProcess() { ops().fullSpeedProcess(); }
void FullSpeedThread() { ops().fullSpeedThread(); }
std::expected<void, Error> PlayStereo(int rate, const FillFn& fill) { return ops().playStereo(rate, fill); }

std::int16_t ToPCM16(float v) {
  // NaN fails both comparisons below and would reach the integer cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v > 1.0f) v = 1.0f;
  if (v < -1.0f) v = -1.0f;
  // The scale is symmetric: -1 gives -32767, so -32768 is never produced, and 0.5 gives 16383.
  return static_cast<std::int16_t>(v * 32767.0f);
}

Speaker::Speaker() : thread([this] { run(); }) {}

Speaker::~Speaker() {
  // Closing wakes a speech thread blocked in next(); without it the join could wait for ever.
  queue.Close();
  if (thread.joinable()) thread.join();
}

void Speaker::Say(std::string_view text, bool interrupt) {
  queue.PostDroppingOldest(speechReq{std::string(text), interrupt});
}

void Speaker::run() {
  // The backend is fixed at start-up, before the first speaker is made.
  ops().runSpeech(*this);
}

std::unique_ptr<Speaker> NewSpeaker() { return std::make_unique<Speaker>(); }

namespace detail {

std::string openFailure(int code) { return fmt::format("The system could not open it (error {})", code); }

void runQuitHandler() {
  std::function<void()> h;
  {
    std::lock_guard lock(quitMu);
    // The handler is copied out and run unlocked, so it may itself call SetQuitHandler.
    h = quitHandler;
  }
  if (h) {
    h();
  } else {
    // Like closing a console window: the process ends, no thread is joined.
    std::quick_exit(0);
  }
}

std::string currentTitle() {
  std::lock_guard lock(titleMu);
  return title;
}

}  // namespace detail
}  // namespace platform
