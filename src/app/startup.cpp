// Start-up in the order the game depends on, the fatal exit and quitting.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/files.h"
#include "app/folders.h"
#include "app/version.h"
#include "vuveru/file_replace.h"
#include "vuveru/format_number.h"
#include "tracks/tracks.h"

namespace app {


App::App(Options o)
    : opts(std::move(o)),
      clock(opts.clock ? opts.clock : std::make_shared<Clock>()),
      rng(opts.seed ? *opts.seed : std::random_device{}()) {}

double App::now() const { return std::chrono::duration<double>(clock->now() - t0).count(); }

void App::speak(const std::string& text) {
  if (sp) sp->Say(text, true);
}

void App::say(const std::string& text) {
  platform::ConsoleLine(text);
  speak(text);
}

void App::event(const std::string& text) {
  if (log) log->event(now(), text);
}

void App::fatal(const std::string& message) {
  platform::ConsoleLine(message);
  speak(message + " Press Enter to close.");
  // A desktop start has no terminal to press Enter in: the window takes the key.
  if (opts.keyReader) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    platform::WaitForKey(std::chrono::seconds(5));
  }
  throw fatalExit{message};
}

void App::quit() {
  if (unsavedEdit && spec) {
    unsavedEdit = false;
    say(spec->Name +
        " has changes that aren't saved, and they'll be lost. Save it from the Vuveru menu, or press Enter again to "
                     "quit anyway.");
    return;
  }
  saveGameFile();
  say("Goodbye.");
  doCmd([](pista::Sim& s) { s.SetIgnition(false); });
  quitting = true;
  mu.unlock();
  // The saves and the session log reach the disk before the process ends; at most the same
  // 1.2 s the goodbye takes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  waitForSaves(std::chrono::milliseconds(1200));
  if (log) log->flush(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  std::this_thread::sleep_until(deadline);
  mu.lock();
  if (onQuit) onQuit(0);
}

std::optional<std::string> App::startUp() {
  try {
    platform::SetTitle("Vantory");
    platform::FullSpeedProcess();
    sp = platform::NewSpeaker();
    cue = spatial::newCues(44100);
    std::string exe = opts.programFolder.empty() ? platform::ExecutablePath() : std::string();
    if (opts.programFolder.empty() && exe.empty()) fatal("Cannot find the program folder.");
    prog = opts.programFolder.empty() ? std::filesystem::path(exe).parent_path() : opts.programFolder;
    dir = dataFolder(prog, UserFolders{platform::DocumentsFolder(), platform::HomeFolder()});
    carsDir = dir / "cars";
    enginesDir = prog / "engines";
    workDir = dir / "work";
    (void)vuveru::MakeFolders(carsDir);
    (void)vuveru::MakeFolders(workDir);
    t0 = clock->now();
    log = newSessionLog(dir / "logs");
    loadRacing();
    crashOutput();
    if (opts.watchdogThread) threads.emplace_back([this] { watchdog(); });
    if (auto loaded = pista::Load(prog); !loaded) fatal(loaded.error().msg);
    if (auto listed = tracks::Ready(); !listed) fatal(listed.error());

    std::unique_lock l(mu);
    loadFirstCar();
    l.unlock();

    amb = ambience::New(44100);
    int space = savedSpace();
    if (space < 0 || space >= 6) space = 0;
    amb->SetSpace(space);
    tone = ambience::NewTone(44100);
    toneSide = ambience::NewTone(44100);
    savedSound();
    tone->Set(bassDB, trebleDB);
    toneSide->Set(bassDB, trebleDB);
    if (opts.soundThread) threads.emplace_back([this] { soundThread(); });

    l.lock();
    startControls();
    startMenu();
    startUpdateCheck();
    l.unlock();
    if (opts.tickThread) threads.emplace_back([this] { loop(); });
    return std::nullopt;
  } catch (const fatalExit& f) {
    return f.message;
  }
}

int Main(Options o) {
  platform::Use(platform::FromEnvironment());
  App a(std::move(o));
  int status = -1;
  std::mutex exitMu;
  std::condition_variable exited;
  a.onQuit = [&](int code) {
    std::lock_guard l(exitMu);
    status = code;
    exited.notify_all();
  };
  if (auto fatal = a.startUp()) {
    // Other threads may still run, so no destructor may: what was written is flushed instead.
    waitForSaves(std::chrono::milliseconds(1000));
    if (a.log) a.log->flush(std::chrono::milliseconds(500));
    std::fflush(stdout);
    std::_Exit(1);
  }
  platform::KeyQueue keys(64);
  a.keyq = &keys;
  platform::SetQuitHandler([&a] {
    std::lock_guard l(a.mu);
    a.quit();
  });
  std::thread([&keys] { platform::ReadKeys(keys); }).detach();
  std::thread([&a, &keys] { a.dispatchKeys(keys); }).detach();
  std::unique_lock l(exitMu);
  exited.wait(l, [&] { return status >= 0; });
  std::fflush(stdout);
  // No thread is joined: they end with the process.
  std::_Exit(status);
}

}  // namespace app
