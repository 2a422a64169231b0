#pragma once
// espeak-ng as the platform's own voice: each line is synthesised on the speech thread into the
// speech voice buffer (speech_audio.h), which the game's sound output plays. The library is loaded
// at run time, so the game runs without it.
#include "platform/platform.h"

namespace platform::detail {

// Loads espeak-ng the first time; false when the library or its voice data is missing.
bool EspeakReady();
// Synthesises one line, cancelling what is queued first when it interrupts. Gives up on the rest
// of the line as soon as the speaker stops or an interrupting line waits behind it.
bool EspeakSpeak(const speechReq& r, Speaker& sp);

}  // namespace platform::detail
