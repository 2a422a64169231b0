// A WAV file of 16-bit stereo at the library's output rate: what the listening tool and the
// sound tests write for people to hear.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace pistara::stand {

inline bool writeWav(const std::filesystem::path& path, const std::vector<int16_t>& stereo) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = uint32_t(stereo.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(stereo.data()), std::streamsize(bytes));
  return bool(out);
}

}  // namespace pistara::stand
