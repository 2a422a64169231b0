#pragma once
// The headless backend's controls for tests: keys go in, speech, console lines, opened files and sound
// come out. Everything here is safe to call from any thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::headless {

// Forgets everything recorded and every option, and cancels queued speech audio; a running
// PlayStereo returns.
void Reset();

// The key ReadKeys delivers next, in posting order.
void PostKey(const KeyPress& k);
// ReadKeys returns once every posted key is delivered.
void EndKeys();

// Every request the voice has started speaking, in order.
std::vector<speechReq> Spoken();
// Waits until at least count requests were synthesised into the speech voice (with
// AudioOptions::synthesiseSpeech); false at the timeout.
bool WaitSynthesised(std::size_t count, std::chrono::milliseconds timeout);
// While held, the voice stays busy with the request it has taken.
void HoldSpeech(bool hold);
// Waits until at least count requests were spoken; false at the timeout.
bool WaitSpoken(std::size_t count, std::chrono::milliseconds timeout);

std::vector<std::string> ConsoleLines();
std::string Title();

std::vector<std::string> OpenedFiles();
// Later OpenFile calls fail with this code; 0 makes them succeed again.
void FailOpen(int code);

// Scheduling requests, which the headless backend only counts.
int FullSpeedThreadCalls();

struct AudioOptions {
  // True: a block every 1,024 / rate seconds. False: blocks only when PullAudio asks.
  bool realTime = true;
  // When not empty, every block is also appended to this WAV file.
  std::string wavPath;
  // Frames kept in memory for Audio(); later ones are not kept.
  std::size_t keepFrames = 44100 * 60;
  // Also synthesises every spoken line with espeak-ng into the speech voice, so it is heard in
  // the output of a sound callback that calls MixSpeech. Off: speech is text only, and cheap.
  bool synthesiseSpeech = false;
};
void SetAudio(const AudioOptions& o);
// Manual clock: has the sound thread make this many blocks and waits for them; returns how many were
// made before the timeout.
std::size_t PullAudio(std::size_t blocks, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The interleaved 16-bit frames made so far, and how many blocks.
std::vector<std::int16_t> Audio();
std::size_t AudioBlocks();
// Waits until PlayStereo runs; false at the timeout.
bool WaitAudioRunning(std::chrono::milliseconds timeout);
// A running PlayStereo returns.
void StopAudio();

}  // namespace platform::headless
