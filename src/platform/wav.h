#pragma once
// 16-bit PCM WAV files, for the headless sound output and for tests that let people listen.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace platform {

struct WavWriter {
  WavWriter() = default;
  ~WavWriter() { Close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int rate, int channels);
  // Appends samples; the header is kept up to date so the file plays at any moment.
  void Write(std::span<const std::int16_t> samples);
  void Close();
  bool IsOpen() const { return file != nullptr; }

 private:
  void patchSizes();
  std::FILE* file = nullptr;
  std::uint32_t dataBytes = 0;
};

// A whole interleaved float buffer as a WAV file (samples in -1..1).
bool WriteWav(const std::string& path, std::span<const float> samples, int rate, int channels = 2);

}  // namespace platform
