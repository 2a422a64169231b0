#include "platform/espeak_voice.h"

#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "platform/dynamic_library.h"
#include "platform/speech_audio.h"

namespace platform::detail {
namespace {

struct espeakLib {
  // espeak keeps one global state; speakers on different threads take turns.
  std::mutex mu;
  bool tried = false;
  bool ready = false;
  int rateHz = 0;
  decltype(&espeak_Synth) synth = nullptr;
};

espeakLib& lib() {
  static espeakLib l;
  return l;
}

template <typename F>
F sym(const DynamicLibrary& d, const char* name) {
  return reinterpret_cast<F>(d.Symbol(name));
}

// The line being synthesised; set only while the library lock is held.
struct synthLine {
  SpeechAudio::Line* line;
  Speaker* speaker;
  int rateHz;
};
synthLine* current = nullptr;

int onSamples(short* wav, int count, espeak_EVENT*) {
  if (current == nullptr) return 1;
  if (wav != nullptr && count > 0)
    current->line->Add(std::span<const std::int16_t>(wav, static_cast<std::size_t>(count)), current->rateHz);
  return current->speaker->stopping() || current->speaker->interruptWaiting() ? 1 : 0;
}

void loadLocked(espeakLib& l) {
  if (l.tried) return;
  l.tried = true;
  auto d = OpenLibrary("libespeak-ng.so.1");
  if (!d) return;
  auto init = sym<decltype(&espeak_Initialize)>(*d, "espeak_Initialize");
  auto setCallback = sym<decltype(&espeak_SetSynthCallback)>(*d, "espeak_SetSynthCallback");
  l.synth = sym<decltype(l.synth)>(*d, "espeak_Synth");
  if (!init || !setCallback || !l.synth) return;
  // Synchronous retrieval: the samples come back to this thread, and no sound device of espeak's own
  // is opened. Missing voice data must fail here, not end the game.
  l.rateHz = init(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (l.rateHz <= 0) return;
  setCallback(onSamples);
  l.ready = true;
}

}  // namespace

bool EspeakReady() {
  auto& l = lib();
  std::lock_guard lock(l.mu);
  loadLocked(l);
  return l.ready;
}

bool EspeakSpeak(const speechReq& r, Speaker& sp) {
  auto& l = lib();
  std::lock_guard lock(l.mu);
  loadLocked(l);
  if (!l.ready) return false;
  auto line = SpeechVoice().StartLine(r.interrupt);
  synthLine now{&line, &sp, l.rateHz};
  current = &now;
  const espeak_ERROR e =
      l.synth(r.text.c_str(), r.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  current = nullptr;
  return e == EE_OK;
}

}  // namespace platform::detail
