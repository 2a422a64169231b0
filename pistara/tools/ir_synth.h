// Our recorded exhausts, synthesised: each of the ten recordings of the impulse-response
// library is the response of a modelled exhaust system (header, pipes, mufflers, tail, the
// ground in front of the microphone) to one flow impulse at the exhaust port.
//
// The synthesis is deterministic to the bit: it uses only +, -, *, /, sqrt and its own
// exp, log and sine, one seeded generator per recording, and is compiled without
// floating-point contraction, so the checked-in files can be rebuilt and compared.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pistara::tools {

struct RecordingInfo {
  const char* member;      // the library member, and the file name without ".wav"
  const char* spokenName;  // what the player hears
  const char* what;        // the exhaust it stands for
};

// The ten recordings, in the library's order.
const std::vector<RecordingInfo>& recordings();

// The recording's samples at 44,100 Hz, scaled to unit energy. Empty for an unknown member.
std::vector<float> synthesiseRecording(std::string_view member);

// The bytes of the recording's file (mono 32-bit float WAV at 44,100 Hz).
std::vector<uint8_t> recordingFile(std::string_view member);

// Deterministic elementary functions (exposed for the tests).
double detExp(double x);
double detLog(double x);
double detSin(double x);
double detCos(double x);

}  // namespace pistara::tools
