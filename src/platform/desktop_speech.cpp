// Desktop speech: speech-dispatcher when it answers, else espeak-ng's own voice, else nothing more than
// the console line the game has printed. Both libraries are loaded at run time so the game runs
// without them.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <espeak-ng/speak_lib.h>
#include <libspeechd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"

namespace platform::detail {
namespace {

template <typename F>
F sym(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

struct speechDispatcher {
  void* lib = nullptr;
  decltype(&spd_open2) open = nullptr;
  decltype(&spd_close) close = nullptr;
  decltype(&spd_say) say = nullptr;
  decltype(&spd_cancel) cancel = nullptr;
  SPDConnection* conn = nullptr;
  std::chrono::steady_clock::time_point nextTry{};

  void load() {
    lib = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    open = sym<decltype(open)>(lib, "spd_open2");
    close = sym<decltype(close)>(lib, "spd_close");
    say = sym<decltype(say)>(lib, "spd_say");
    cancel = sym<decltype(cancel)>(lib, "spd_cancel");
    if (!open || !close || !say || !cancel) lib = nullptr;
  }

  bool connect() {
    if (conn != nullptr) return true;
    if (lib == nullptr) return false;
    // A dispatcher that is not there is asked again now and then, not for every line.
    auto now = std::chrono::steady_clock::now();
    if (now < nextTry) return false;
    char* err = nullptr;
    conn = open("vantory", "speech", nullptr, SPD_MODE_THREADED, nullptr, 1, &err);
    std::free(err);
    if (conn == nullptr) nextTry = now + std::chrono::seconds(10);
    return conn != nullptr;
  }

  void drop() {
    if (conn != nullptr) close(conn);
    conn = nullptr;
  }

  bool speak(const speechReq& r) {
    // A connection that broke (the dispatcher restarted) is made again once for the same line.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!connect()) return false;
      if (r.interrupt) cancel(conn);
      if (say(conn, SPD_TEXT, r.text.c_str()) >= 0) return true;
      drop();
      nextTry = {};
    }
    return false;
  }
};

struct espeakVoice {
  void* lib = nullptr;
  decltype(&espeak_Synth) synth = nullptr;
  decltype(&espeak_Cancel) cancel = nullptr;
  bool ready = false;

  void load() {
    lib = dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    auto init = sym<decltype(&espeak_Initialize)>(lib, "espeak_Initialize");
    synth = sym<decltype(synth)>(lib, "espeak_Synth");
    cancel = sym<decltype(cancel)>(lib, "espeak_Cancel");
    if (!init || !synth || !cancel) return;
    ready = init(AUDIO_OUTPUT_PLAYBACK, 0, nullptr, 0) > 0;
  }

  bool speak(const speechReq& r) {
    if (!ready) return false;
    if (r.interrupt) cancel();
    return synth(r.text.c_str(), r.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) ==
           EE_OK;
  }
};

}  // namespace

void desktopRunSpeech(Speaker& sp) {
  // A dispatcher that went away must fail the write, not end the game; the library's own reader thread
  // is started from here and inherits this.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  speechDispatcher spd;
  spd.load();
  espeakVoice espeak;  // loaded the first time the dispatcher fails to answer
  bool espeakLoaded = false;
  bool espeakSpoke = false;
  while (auto r = sp.next()) {
    if (spd.speak(*r)) {
      // The dispatcher came (back): silence the other voice so the two never talk at once.
      if (espeakSpoke) espeak.cancel();
      espeakSpoke = false;
      continue;
    }
    if (!espeakLoaded) {
      espeak.load();
      espeakLoaded = true;
    }
    if (espeak.speak(*r)) espeakSpoke = true;
  }
  spd.drop();
}

}  // namespace platform::detail
