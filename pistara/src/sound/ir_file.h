// Impulse-response files: mono WAV at the convolution rate. Everything read from a file
// is checked before use; a bad file is an error value with a short message, never a crash.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pistara::sound {

inline constexpr int kImpulseResponseRate = 44100;
// Ten seconds: far longer than any exhaust, short enough that a wrong file cannot eat memory.
inline constexpr size_t kMaxImpulseResponseSamples = 10 * 44100;

// The samples of a WAV image: PCM 16, 24 or 32 bit, or float 32 or 64 bit, plain or
// extensible header, at 44,100 Hz. Several channels are averaged into one.
std::expected<std::vector<float>, std::string> decodeImpulseResponse(std::span<const uint8_t> bytes);

// Reads and decodes the file; the message starts with the file's name.
std::expected<std::vector<float>, std::string> loadImpulseResponse(const std::string& path);

// A mono 32-bit float WAV image of the samples (the format of our recordings).
std::vector<uint8_t> encodeFloatWav(std::span<const float> samples, int sampleRate = kImpulseResponseRate);

}  // namespace pistara::sound
