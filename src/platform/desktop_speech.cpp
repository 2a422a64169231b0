// Desktop speech: speech-dispatcher when it answers (the player's screen reader voice), else espeak-ng
// through the game's own sound output, else nothing more than the console line the game has printed.
// Both libraries are loaded at run time so the game runs without them.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <libspeechd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/espeak_voice.h"
#include "platform/speech_audio.h"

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
  decltype(&spd_get_default_address) address = nullptr;
  decltype(&SPDConnectionAddress__free) freeAddress = nullptr;
  SPDConnection* conn = nullptr;
  std::chrono::steady_clock::time_point nextTry{};

  void load() {
    lib = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    open = sym<decltype(open)>(lib, "spd_open2");
    close = sym<decltype(close)>(lib, "spd_close");
    say = sym<decltype(say)>(lib, "spd_say");
    cancel = sym<decltype(cancel)>(lib, "spd_cancel");
    address = sym<decltype(address)>(lib, "spd_get_default_address");
    freeAddress = sym<decltype(freeAddress)>(lib, "SPDConnectionAddress__free");
    if (!open || !close || !say || !cancel || !address || !freeAddress) lib = nullptr;
  }

  bool connect() {
    if (conn != nullptr) return true;
    if (lib == nullptr) return false;
    // A dispatcher that is not there is asked again now and then, not for every line.
    auto now = std::chrono::steady_clock::now();
    if (now < nextTry) return false;
    nextTry = now + std::chrono::seconds(10);
    char* err = nullptr;
    SPDConnectionAddress* where = address(&err);
    std::free(err);
    if (where == nullptr) return false;
    // The library starts a dispatcher for the usual address; one given by address is someone
    // else's to start, and a socket that is not there is not knocked on.
    const bool given = std::getenv("SPEECHD_ADDRESS") != nullptr;
    if (given && where->method == SPD_METHOD_UNIX_SOCKET &&
        (where->unix_socket_name == nullptr || access(where->unix_socket_name, F_OK) != 0)) {
      freeAddress(where);
      return false;
    }
    // Its failure message is dropped: the fallback voice speaks instead.
    err = nullptr;
    conn = open("vantory", "speech", nullptr, SPD_MODE_THREADED, where, given ? 0 : 1, &err);
    std::free(err);
    freeAddress(where);
    if (conn != nullptr) nextTry = {};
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
  bool espeakSpoke = false;
  while (auto r = sp.next()) {
    if (spd.speak(*r)) {
      // The dispatcher came (back): silence the other voice so the two never talk at once.
      if (espeakSpoke) SpeechVoice().Cancel();
      espeakSpoke = false;
      continue;
    }
    if (EspeakSpeak(*r, sp)) espeakSpoke = true;
  }
  spd.drop();
}

}  // namespace platform::detail
