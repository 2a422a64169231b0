// The desktop backend: an SDL2 window for the keys, SDL2 audio, xdg-open and nice levels.
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/keymap.h"
#include "platform/sdl_init.h"

extern char** environ;

namespace platform::detail {

void desktopRunSpeech(Speaker& sp);  // desktop_speech.cpp

namespace {

// SDL's subsystems start from two threads (the key reader and the sound thread).
std::mutex sdlInitMu;

bool initSDL(Uint32 flags) {
  std::lock_guard lock(sdlInitMu);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  return SDL_InitSubSystem(flags) == 0;
}

std::atomic<bool> titleChanged{false};

void desktopSetTitle(std::string_view) { titleChanged.store(true); }

std::mutex consoleMu;

void desktopConsoleLine(std::string_view text) {
  std::lock_guard lock(consoleMu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void paint(SDL_Window* w) {
  if (SDL_Surface* s = SDL_GetWindowSurface(w)) {
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    SDL_UpdateWindowSurface(w);
  }
}

// The first UTF-16 unit of a text event (an astral character gives its high surrogate).
std::int32_t firstUnit(const char* s) {
  auto b = reinterpret_cast<const unsigned char*>(s);
  std::uint32_t cp = 0;
  if (b[0] < 0x80) cp = b[0];
  else if ((b[0] & 0xE0) == 0xC0 && b[1]) cp = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
  else if ((b[0] & 0xF0) == 0xE0 && b[1] && b[2]) cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
  else if ((b[0] & 0xF8) == 0xF0 && b[1] && b[2] && b[3])
    cp = ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
  if (cp >= 0x10000) return static_cast<std::int32_t>(0xD800 + ((cp - 0x10000) >> 10));
  return static_cast<std::int32_t>(cp);
}

void desktopReadKeys(KeyQueue& keys) {
  if (!initSDL(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "No window for the keys: %s\n", SDL_GetError());
    return;
  }
  // Without a display SDL falls back to a window nobody can type into.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool asked = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!asked && driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    std::fprintf(stderr, "No window for the keys: no display\n");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  titleChanged.store(false);
  SDL_Window* win = SDL_CreateWindow(currentTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640,
                                     360, SDL_WINDOW_SHOWN);
  if (win == nullptr) {
    std::fprintf(stderr, "No window for the keys: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  const Uint32 winID = SDL_GetWindowID(win);
  SDL_StartTextInput();
  paint(win);

  // The character each held key made, so its key-up carries it too.
  std::array<std::int32_t, SDL_NUM_SCANCODES> charOf{};

  for (;;) {
    if (titleChanged.exchange(false)) SDL_SetWindowTitle(win, currentTitle().c_str());
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, 100) == 0) continue;
    switch (ev.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (ev.key.windowID != winID) break;
        const SDL_Keysym& ks = ev.key.keysym;
        KeyPress k;
        k.Down = ev.type == SDL_KEYDOWN;
        k.VK = VirtualKey(ks.sym, ks.scancode, (ks.mod & KMOD_NUM) != 0);
        k.Shift = (ks.mod & KMOD_SHIFT) != 0;
        k.Ctrl = (ks.mod & KMOD_CTRL) != 0;
        k.Repeat = k.Down && ev.key.repeat != 0;
        const auto sc = static_cast<std::size_t>(ks.scancode) < charOf.size() ? ks.scancode : 0;
        if (k.Down) {
          k.Char = ControlChar(k.VK, k.Ctrl);
          // The text a key makes is queued right behind its key-down.
          SDL_Event text;
          if (SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
              text.type == SDL_TEXTINPUT) {
            SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
            if (k.Char == 0) k.Char = firstUnit(text.text.text);
          }
          charOf[sc] = k.Char;
        } else {
          k.Char = charOf[sc];
          charOf[sc] = 0;
        }
        if (k.VK == 0) break;
        if (!keys.Post(k)) return;
        break;
      }
      case SDL_WINDOWEVENT:
        if (ev.window.windowID != winID) break;
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          charOf.fill(0);
          if (!keys.Post(KeyPress{})) return;
        } else if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          runQuitHandler();
        } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
          paint(win);
        }
        break;
      default:
        break;
    }
  }
}

// xdg-open runs without a shell, the path being its only argument. It normally hands the file on and
// ends at once; one that keeps running (a handler that waits) counts as opened and is reaped later.
std::expected<void, Error> desktopOpenFile(const std::string& path) {
  std::string arg = path;
  if (!arg.empty() && arg[0] == '-') arg = "./" + arg;  // never read as an option
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string prog = "xdg-open";
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return std::unexpected(Error{openFailure(rc)});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      if (WIFEXITED(status)) return std::unexpected(Error{openFailure(WEXITSTATUS(status))});
      return std::unexpected(Error{openFailure(128 + WTERMSIG(status))});
    }
    if (r < 0) return {};  // someone else reaps children: nothing more to learn
    if (std::chrono::steady_clock::now() >= deadline) {
      std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Raising priority needs privileges most players lack; failures are ignored.
void desktopFullSpeedProcess() { setpriority(PRIO_PROCESS, 0, -5); }

void desktopFullSpeedThread() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

std::expected<void, Error> desktopPlayStereo(int rate, const FillFn& fill) {
  desktopFullSpeedThread();
  if (!initSDL(SDL_INIT_AUDIO)) return std::unexpected(Error{"no sound output device"});
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = blockFrames;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) return std::unexpected(Error{"no sound output device"});

  constexpr Uint32 blockBytes = blockFrames * 2 * sizeof(std::int16_t);
  constexpr Uint32 queuedBlocks = 4;
  std::vector<float> block(blockFrames * 2);
  std::vector<std::int16_t> pcm(blockFrames * 2);
  auto queueOne = [&] {
    fill(block);
    for (std::size_t i = 0; i < block.size(); ++i) pcm[i] = ToPCM16(block[i]);
    SDL_QueueAudio(dev, pcm.data(), blockBytes);
  };
  for (Uint32 i = 0; i < queuedBlocks; ++i) queueOne();
  SDL_PauseAudioDevice(dev, 0);
  for (;;) {
    // A device that was unplugged stops; the caller decides when to try again.
    if (SDL_GetAudioDeviceStatus(dev) == SDL_AUDIO_STOPPED) {
      SDL_CloseAudioDevice(dev);
      return std::unexpected(Error{"the sound device went away"});
    }
    while (SDL_GetQueuedAudioSize(dev) < queuedBlocks * blockBytes) queueOne();
    // A quarter of a block: refills well before the device runs dry.
    std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * blockFrames / 4 / rate));
  }
}

}  // namespace

const Ops desktopOps = {
    desktopSetTitle,        desktopConsoleLine,      desktopReadKeys,   desktopOpenFile,
    documentsFolderFromEnvironment, desktopFullSpeedProcess, desktopFullSpeedThread,
    desktopPlayStereo,      desktopRunSpeech,
};

}  // namespace platform::detail

namespace platform {

bool InitSDLSubsystem(std::uint32_t flags, const std::vector<std::pair<std::string, std::string>>& hints) {
  {
    std::lock_guard lock(detail::sdlInitMu);
    for (const auto& [name, value] : hints) SDL_SetHint(name.c_str(), value.c_str());
  }
  return detail::initSDL(flags);
}

void QuitSDLSubsystem(std::uint32_t flags) {
  std::lock_guard lock(detail::sdlInitMu);
  SDL_QuitSubSystem(flags);
}

}  // namespace platform
