/*
 * Streams 16-bit samples to disk behind a 44-byte header whose two size fields are rewritten after
 * each append. Open writes the header with zero sizes and has patchSizes fill them, Write appends
 * and calls it again, so Close has only the handle to release. WriteWav runs that sequence once
 * over a float buffer and leaves the closing to the writer's destructor.
 */
#include "platform/wav.h"

#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Low byte first whatever the host's order, as WAV requires: 0x1234 is stored as 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
  Close();
  file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, static_cast<std::uint16_t>(channels));
  put32(h + 24, static_cast<std::uint32_t>(rate));
  put32(h + 28, static_cast<std::uint32_t>(rate * channels * 2));
  put16(h + 32, static_cast<std::uint16_t>(channels * 2));
  put16(h + 34, 16);
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  dataBytes = 0;
  std::fwrite(h, 1, sizeof h, file);
  patchSizes();
  return true;
}

void WavWriter::Write(std::span<const std::int16_t> samples) {
  if (file == nullptr || samples.empty()) return;
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  dataBytes += static_cast<std::uint32_t>(bytes.size());
  patchSizes();
}

// The size at offset 4 leaves out its own 8 leading bytes, so it is 36 header bytes plus the data;
// the one at 40 is the data alone. Ten samples give 56 and 20.
void WavWriter::patchSizes() {
  std::uint8_t b[4];
  long end = std::ftell(file);
  put32(b, 36 + dataBytes);
  std::fseek(file, 4, SEEK_SET);
  std::fwrite(b, 1, 4, file);
  put32(b, dataBytes);
  std::fseek(file, 40, SEEK_SET);
  std::fwrite(b, 1, 4, file);
  // Without this return to the end, the next Write would land at offset 44, over the first
  // samples.
  std::fseek(file, end, SEEK_SET);
  std::fflush(file);
}

void WavWriter::Close() {
  if (file == nullptr) return;
  std::fclose(file);
  file = nullptr;
}

bool WriteWav(const std::string& path, std::span<const float> samples, int rate, int channels) {
  WavWriter w;
  if (!w.Open(path, rate, channels)) return false;
  std::vector<std::int16_t> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = ToPCM16(samples[i]);
  w.Write(pcm);
  return true;
}

}  // namespace platform
