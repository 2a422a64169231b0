// A child program for the platform tests.
//   probe keys TITLE     opens the key window and prints one line per key record
//   probe segv FILE      crashes on a worker thread with the crash file FILE open
//   probe throw FILE     throws an exception nobody catches on a worker thread
//   probe play BLOCKS    plays a ramp through the desktop sound output, then exits
//   probe close WINDOW   asks the X window to close, as a window manager's close button does
//   probe window TITLE   maps a bare X window and waits: another window to take the focus, which
//                        (unlike a window of our own) never takes it back by itself
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/crash.h"
#include "platform/platform.h"

namespace {

int keys(const char* title) {
  platform::Use(platform::Backend::Desktop);
  platform::SetTitle(title);
  platform::SetQuitHandler([] {
    std::printf("quit\n");
    std::fflush(stdout);
    std::_Exit(0);
  });
  platform::KeyQueue q(64);
  std::thread reader([&] {
    platform::ReadKeys(q);
    q.Close();
  });
  while (auto k = q.Take()) {
    std::printf("key %d %#x %d %d %d %d\n", k->Down, k->VK, k->Char, k->Shift, k->Ctrl, k->Repeat);
    std::fflush(stdout);
  }
  reader.join();
  std::printf("end\n");
  std::fflush(stdout);
  return 3;
}

std::atomic<bool> parked{false};

void parkedThread() {
  pthread_setname_np(pthread_self(), "probe-parked");
  parked = true;
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

extern "C" __attribute__((noinline)) void probeCrashHere(volatile int* p) { *p = 42; }

__attribute__((noinline)) void probeThrowHere() { throw std::runtime_error("probe failure"); }

int play(const char* blocks) {
  platform::Use(platform::Backend::Desktop);
  const long wanted = std::strtol(blocks, nullptr, 10);
  long made = 0;
  auto r = platform::PlayStereo(44100, [&](std::span<float> block) {
    if (made == wanted) {
      // Everything queued so far has reached the device by the time the next block is asked for.
      std::printf("played %ld\n", made);
      std::fflush(stdout);
      std::_Exit(0);
    }
    for (std::size_t i = 0; i < block.size(); i += 2) {
      const long frame = made * 1024 + static_cast<long>(i / 2);
      block[i] = static_cast<float>(frame % 1000) / 1000.0f;
      block[i + 1] = -block[i];
    }
    ++made;
  });
  std::printf("%s\n", r ? "returned" : r.error().message.c_str());
  return 7;
}

int crash(const char* file, bool segv) {
  if (!platform::OpenCrashFile(file, "\r\n=== probe started ===\r\n")) return 4;
  std::thread(parkedThread).detach();
  while (!parked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread worker([segv] {
    pthread_setname_np(pthread_self(), "probe-worker");
    if (segv) probeCrashHere(reinterpret_cast<volatile int*>(16));  // not null: a sanitizer would stop first
    else probeThrowHere();
  });
  worker.join();
  return 0;
}

}  // namespace

// Xlib's macros (KeyPress among them) would clash with the platform names above.
#ifdef PROBE_X11
#include <X11/Xlib.h>
#endif

namespace {

int closeWindow(const char* id) {
#ifdef PROBE_X11
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 5;
  Window w = std::strtoul(id, nullptr, 0);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XCloseDisplay(d);
  return 0;
#else
  (void)id;
  return 6;
#endif
}

int bareWindow(const char* title) {
#ifdef PROBE_X11
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 5;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XStoreName(d, w, title);
  XMapWindow(d, w);
  XFlush(d);
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
  }
#else
  (void)title;
  return 6;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "keys") == 0) return keys(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "segv") == 0) return crash(argv[2], true);
  if (argc == 3 && std::strcmp(argv[1], "throw") == 0) return crash(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "play") == 0) return play(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return closeWindow(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "window") == 0) return bareWindow(argv[2]);
  std::fprintf(stderr, "usage: probe keys TITLE | segv FILE | throw FILE | close WINDOW | window TITLE\n");
  return 2;
}
