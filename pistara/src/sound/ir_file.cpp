/*
 * Turns wav files into mono float samples for the convolution, and writes mono float samples back
 * out as a wav. loadImpulseResponse reads the file into memory and passes the bytes to
 * decodeImpulseResponse, which walks the chunks, checks the format and averages the channels.
 * Failures come back as messages, to which the loader adds the file name. encodeFloatWav builds a
 * 32-bit float layout that the decoder can read.
 */
#include "sound/ir_file.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>

namespace pistara::sound {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// With this tag the real sample kind stands further on in the format chunk.
constexpr uint16_t kFormatExtensible = 0xFFFE;
// A file bigger than this cannot hold an impulse response we accept.
constexpr size_t kMaxFileBytes = 64u << 20;

// Building values byte by byte works at any alignment and on any host byte order.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

// Expects a format and width the decoder has already accepted, so the default case is 32-bit PCM
// and the last lines are 64-bit float.
float sampleAt(const uint8_t* p, uint16_t format, uint16_t bits) {
  if (format == kFormatPcm) {
    switch (bits) {
      case 16: return float(int16_t(le16(p))) / 32768.0f;
      case 24: {
        // The three bytes go into the top of the word, and the shift down carries the sign: FF FF
        // FF becomes -256, then -1.
        int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v) / 8388608.0f;
      }
      default: return float(double(int32_t(le32(p))) / 2147483648.0);
    }
  }
  if (bits == 32) return std::bit_cast<float>(le32(p));
  uint64_t v = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
  return float(std::bit_cast<double>(v));
}

}  // namespace

std::expected<std::vector<float>, std::string> decodeImpulseResponse(std::span<const uint8_t> bytes) {
  const uint8_t* b = bytes.data();
  const size_t n = bytes.size();
  // The length test comes first, so neither comparison reads past a short or empty input.
  if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return std::unexpected("not a wav file");

  bool haveFormat = false;
  uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t dataBytes = 0;
  // Chunks are walked by their own sizes, each checked against what is left of the file.
  size_t pos = 12;
  while (pos + 8 <= n) {
    const uint8_t* chunk = b + pos;
    const size_t size = le32(chunk + 4);
    const size_t body = pos + 8;
    // The loop condition guarantees body <= n, so the subtraction cannot wrap, whatever size the
    // chunk claims.
    if (size > n - body) {
      if (std::memcmp(chunk, "data", 4) == 0) return std::unexpected("wav data is cut short");
      return std::unexpected("wav chunk runs past the end of the file");
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return std::unexpected("wav format chunk too short");
      const uint8_t* f = b + body;
      format = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      blockAlign = le16(f + 12);
      bits = le16(f + 14);
      if (format == kFormatExtensible) {
        if (size < 40) return std::unexpected("wav extensible format chunk too short");
        format = le16(f + 24);  // the sub-format's first two bytes name the sample kind
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !data) {
      data = b + body;
      dataBytes = size;
    }
    // Chunks are padded to an even length: a size of 5 advances by 6. If the pad byte is missing
    // at the end of the file, the loop simply stops.
    pos = body + size + (size & 1);
  }
  if (!haveFormat) return std::unexpected("wav file has no format chunk");
  if (!data) return std::unexpected("wav file has no data");

  const bool pcm = format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
  const bool flt = format == kFormatFloat && (bits == 32 || bits == 64);
  if (!pcm && !flt) return std::unexpected("unsupported wav sample format (" + std::to_string(format) + ", " +
                                           std::to_string(bits) + " bit)");
  if (channels == 0 || channels > 8) return std::unexpected("unsupported wav channel count " + std::to_string(channels));
  // Never zero, since the checks above leave at least one channel and 16 bits; the division below
  // relies on it. Stereo at 24 bits gives 6.
  const size_t frameBytes = size_t(channels) * (bits / 8);
  if (blockAlign != frameBytes) return std::unexpected("wav block size does not match its format");
  if (rate != uint32_t(kImpulseResponseRate))
    return std::unexpected("impulse response is " + std::to_string(rate) + " Hz, not 44100");

  // Rounds down, so an incomplete last frame is dropped: 10 bytes in frames of 4 give 2 frames.
  const size_t frames = dataBytes / frameBytes;
  if (frames == 0) return std::unexpected("impulse response is empty");
  if (frames > kMaxImpulseResponseSamples) return std::unexpected("impulse response is longer than 10 seconds");

  std::vector<float> out(frames);
  const size_t width = bits / 8;
  bool audible = false;
  for (size_t i = 0; i < frames; ++i) {
    // Channels are averaged into one: 0.5 and -0.1 give 0.2. Channels that cancel exactly count as
    // silence below.
    double sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += sampleAt(data + i * frameBytes + c * width, format, bits);
    const float v = float(sum / channels);
    // Testing the average is enough, because a NaN or infinity in any channel leaves the sum
    // non-finite.
    if (!std::isfinite(v)) return std::unexpected("impulse response holds a sample that is not a number");
    audible = audible || v != 0.0f;
    out[i] = v;
  }
  if (!audible) return std::unexpected("impulse response is silent");
  return out;
}

std::expected<std::vector<float>, std::string> loadImpulseResponse(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Opening at the end makes tellg return the file size, which is checked before any memory is
  // allocated for it.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::unexpected(name + ": cannot open the impulse response");
  const std::streamoff size = in.tellg();
  if (size < 0) return std::unexpected(name + ": cannot read the impulse response");
  if (size_t(size) > kMaxFileBytes) return std::unexpected(name + ": impulse response file is too large");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
    return std::unexpected(name + ": cannot read the impulse response");
  auto samples = decodeImpulseResponse(bytes);
  if (!samples) return std::unexpected(name + ": " + samples.error());
  return samples;
}

std::vector<uint8_t> encodeFloatWav(std::span<const float> samples, int sampleRate) {
  const uint32_t dataBytes = uint32_t(samples.size() * 4);
  std::vector<uint8_t> out;
  out.reserve(58 + dataBytes);
  putTag(out, "RIFF");
  // Counts everything after this field, 50 + dataBytes; the tag and the field itself bring the
  // file to 58 + dataBytes. For 100 samples that is 450 here and 458 bytes in all.
  put32(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
  putTag(out, "WAVE");
  // Float samples carry the extended format chunk (with its empty extra part) and a fact chunk.
  putTag(out, "fmt ");
  put32(out, 18);
  put16(out, kFormatFloat);
  put16(out, 1);
  put32(out, uint32_t(sampleRate));
  // Bytes per second, then bytes per frame: one channel of 4 bytes, so 44100 Hz gives 176400. The
  // decoder refuses a frame size that disagrees with the channels and bits.
  put32(out, uint32_t(sampleRate) * 4);
  put16(out, 4);
  put16(out, 32);
  put16(out, 0);
  putTag(out, "fact");
  put32(out, 4);
  put32(out, uint32_t(samples.size()));
  putTag(out, "data");
  put32(out, dataBytes);
  // The raw bits are stored, so the samples are written without rounding. Four bytes each keep the
  // chunk even, and no pad byte is needed.
  for (float s : samples) put32(out, std::bit_cast<uint32_t>(s));
  return out;
}

}  // namespace pistara::sound
