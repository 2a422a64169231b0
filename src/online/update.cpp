/*
 * Fetches a signed update description, downloads the setup program it names and checks the file.
 * CheckUpdate decodes the description and compares versions only after Update::Verify has accepted
 * the signature. DownloadSetup streams the program into a ".part" file while hashing it, and
 * renames it once size and digest match. CheckSetup makes the same match on a file already on
 * disk. Neither of these two verifies the signature, so they must be given an Update that
 * CheckUpdate returned without an error.
 */
#include "online/update.h"

#include <fmt/format.h>
#include <sodium.h>

#include <regex>
#include <vector>

#include "online/client.h"
#include "online/wire.h"
#include "platform/safe_files.h"

#ifndef VANTORY_DEFAULT_SERVER
#define VANTORY_DEFAULT_SERVER ""
#endif
#ifndef VANTORY_UPDATE_KEY
#define VANTORY_UPDATE_KEY ""
#endif

namespace online {

namespace {

std::unexpected<Error> fail(std::string_view msg) { return std::unexpected(Error{std::string(msg)}); }

// The whole name, so it can hold no folder.
const std::regex& installerPattern() {
  static const std::regex re("^Vantory Setup [0-9.]+\\.exe$");
  return re;
}

// sodium_init returns 1 when the library is already set up, so only a negative result is a
// failure. The static runs it once, even with several threads.
bool sodiumReady() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Standard Base64 with padding; none when it doesn't decode whole.
std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  // Four characters hold three bytes, with three to spare: 88 characters give room for 69 bytes,
  // enough for a 64-byte signature.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  // Given an end pointer, libsodium stops at the first character it can't read and reports no
  // error for it, so the end has to be compared with the text's own.
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// Small letters, and the digests are compared as text, so a description with capitals in its
// SHA256 wouldn't match.
std::string hex(const unsigned char* d, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += fmt::format("{:02x}", d[i]);
  return s;
}

// Text that isn't a plain number counts as 0, as does a number too large to hold.
int64_t part(std::string_view s) {
  if (s.empty()) return 0;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    // Tested before multiplying, so v * 10 + 9 still fits.
    if (v > (INT64_MAX - 9) / 10) return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// An empty text gives one empty part. The parts are views into s, which must outlive them.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    size_t dot = s.find('.', from);
    out.push_back(s.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) return out;
    from = dot + 1;
  }
}

Client clientFor(const UpdateSource& src, std::chrono::milliseconds timeout) {
  Client c;
  // Never the player's registration: the update is the same for everyone.
  c.cfg.Server = src.Server.empty() ? std::string(DefaultServer()) : src.Server;
  c.Timeout = timeout;
  c.CAFile = src.CAFile;
  return c;
}

}  // namespace

std::string_view DefaultServer() { return VANTORY_DEFAULT_SERVER; }
std::string_view BuiltInKey() { return VANTORY_UPDATE_KEY; }

std::string SHA256Hex(std::string_view data) {
  sodiumReady();
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hex(d, sizeof d);
}

// These are the exact bytes the signature covers. Changing the order, the first line or a line
// break would make existing signatures fail.
std::string Update::Message() const {
  return fmt::format("Vantory update\n{}\n{}\n{}\n{}\n{}", Version, File, Size, SHA256, Notes);
}

std::expected<void, Error> Update::Verify(std::string_view keyText) const {
  if (!sodiumReady()) return fail(notSetUp);
  auto key = base64(keyText);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) return fail(notSetUp);
  auto sig = base64(Sig);
  // The verify call takes no lengths for signature and key, so both sizes must be right before it
  // runs.
  if (!sig || sig->size() != crypto_sign_BYTES) return fail(badSignature);
  const std::string msg = Message();
  if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                  key->data()) != 0)
    return fail(badSignature);
  if (!std::regex_match(File, installerPattern()) || Size < 1 || Size > maxSetupBytes || SHA256.size() != 64)
    return fail(badDetails);
  return {};
}

bool Newer(std::string_view a, std::string_view b) {
  auto pa = split(a), pb = split(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); i++) {
    // Missing parts count as 0, so "1.2" and "1.2.0" are equal. Parts compare as numbers, so
    // "1.10" is newer than "1.9".
    int64_t x = i < pa.size() ? part(pa[i]) : 0, y = i < pb.size() ? part(pb[i]) : 0;
    if (x != y) return x > y;
  }
  return false;
}

updateCheck CheckUpdate(const UpdateSource& src, std::string_view version) {
  updateCheck r;
  if (src.Key.empty()) {
    r.err = Error{std::string(notSetUp)};
    return r;
  }
  auto reply = clientFor(src, src.CheckTimeout).Do("GET", "/v1/update", std::nullopt, {}, updateReplyLimit);
  if (!reply) {
    r.err = reply.error();
    return r;
  }
  try {
    auto v = wire::first(reply->Body);
    wire::needObject(v);
    wire::get(v, "version", r.u.Version);
    wire::get(v, "file", r.u.File);
    wire::get(v, "size", r.u.Size);
    wire::get(v, "sha256", r.u.SHA256);
    wire::get(v, "notes", r.u.Notes);
    wire::get(v, "sig", r.u.Sig);
  } catch (const std::exception&) {
    r.err = Error{std::string(nonsense)};
    return r;
  }
  // The fields of r.u are already filled when this fails, so callers have to look at err before
  // using them.
  if (auto v = r.u.Verify(src.Key); !v) {
    r.err = v.error();
    return r;
  }
  r.newer = Newer(r.u.Version, version);
  return r;
}

std::expected<std::filesystem::path, Error> DownloadSetup(const UpdateSource& src, const std::filesystem::path& folder,
                                                          const Update& u) {
  // Only a verified description's name reaches the disk.
  if (!std::regex_match(u.File, installerPattern()) || u.Size < 1 || u.Size > maxSetupBytes) return fail(badDetails);
  if (auto f = platform::PrivateFolder(folder); !f) return fail(f.error().message);
  const auto target = folder / u.File;
  const auto partial = folder / (u.File + ".part");
  std::error_code ec;
  std::filesystem::remove(partial, ec);  // removes a link itself, never what it points to
  auto file = platform::CreateExclusive(partial);
  if (!file) return fail(file.error().message);

  sodiumReady();
  crypto_hash_sha256_state digest;
  crypto_hash_sha256_init(&digest);
  // One byte past the promised size is enough to show that a reply is too long. For a Size of
  // 1000, copying stops at 1001 bytes and the size check below refuses the file.
  const uint64_t most = uint64_t(u.Size) + 1;
  uint64_t copied = 0;
  bool writeFailed = false;
  platform::NewFile& out = *file;
  BodySink sink = [&](std::string_view chunk) {
    // The sink returns false once copied reaches most, so the subtraction can't wrap.
    chunk = chunk.substr(0, size_t(std::min<uint64_t>(chunk.size(), most - copied)));
    if (!out.Write(chunk)) {
      writeFailed = true;
      return false;
    }
    crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    copied += chunk.size();
    return copied < most;
  };
  auto reply = clientFor(src, src.DownloadTimeout).Do("GET", "/v1/update/" + PathSegment(u.File), std::nullopt, {}, sink);
  // Closed before it is removed, because Windows can refuse to delete an open file.
  auto drop = [&] {
    out.Close();
    std::filesystem::remove(partial, ec);
  };
  if (!reply) {
    drop();
    // A reply that ended mid-copy is a copy that failed.
    return fail(reply.error().msg);
  }
  // Do counts a sink that stops as a good reply, so a failed write shows only in this flag.
  if (writeFailed) {
    drop();
    return fail(unreachable);
  }
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&digest, d);
  if (copied != uint64_t(u.Size) || hex(d, sizeof d) != u.SHA256) {
    drop();
    return fail(badDownload);
  }
  // Runnable only now that it is the signed file.
  if (auto fin = out.Finish(0700); !fin) {
    std::filesystem::remove(partial, ec);
    return fail(fin.error().message);
  }
  std::filesystem::remove(target, ec);
  // Both names are in the same folder, so nothing is copied. The call sets ec afresh, so a failed
  // removal of the old target matters only if the rename fails too.
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return fail(ec.message());
  }
  return target;
}

std::expected<void, Error> CheckSetup(const std::filesystem::path& path, const Update& u) {
  // Raising a negative Size to 0 keeps it from turning into a huge limit when made unsigned. The
  // mode tested below is the one DownloadSetup passes to Finish.
  auto f = platform::ReadNoFollow(path, uint64_t(std::max<int64_t>(u.Size, 0)));
  if (!f || !f->regular || !f->mine || f->mode != 0700 || int64_t(f->data.size()) != u.Size ||
      SHA256Hex(f->data) != u.SHA256)
    return fail(badDownload);
  return {};
}

}  // namespace online
