/*
 * Makes an Ed25519 key pair at run time and signs update descriptions with it. release() fills an
 * Update from a version and the installer's bytes and signs it through the shared signer();
 * offer() then posts the JSON from describe() and the bytes to the server. A test that changes a
 * signed field must call sign() again for the signature to hold.
 */
#pragma once
// The tests' own release signer: the game under test is handed its public half.
#include <sodium.h>

#include <stdexcept>
#include <string>

#include "online/update.h"
#include "test_server.h"

struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    // Has to come before key generation. It returns 1 when sodium is already set up, so just a
    // negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("no sodium");
    crypto_sign_keypair(pk, sk);
  }
  std::string publicKey() const { return base64Encode(std::string_view(reinterpret_cast<const char*>(pk), sizeof pk)); }
  void sign(online::Update& u) const {
    unsigned char sig[crypto_sign_BYTES];
    const std::string m = u.Message();
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(), sk);
    u.Sig = base64Encode(std::string_view(reinterpret_cast<const char*>(sig), sizeof sig));
  }
};

inline const Signer& signer() {
  static Signer s;
  return s;
}

// A signed description of these installer bytes.
inline online::Update release(const std::string& version, const std::string& bytes,
                              const std::string& notes = "Faster shifts.\nQuieter idle.") {
  online::Update u{.Version = version, .File = "Vantory Setup " + version + ".exe", .Size = int64_t(bytes.size()),
                   .SHA256 = online::SHA256Hex(bytes), .Notes = notes, .Sig = ""};
  signer().sign(u);
  return u;
}

inline nlohmann::json describe(const online::Update& u) {
  // The odd capitals and the extra key are deliberate test input: a check that succeeds on this
  // reply shows that the reader copes with both.
  return {{"Version", u.Version}, {"file", u.File}, {"SIZE", u.Size}, {"sha256", u.SHA256},
          {"notes", u.Notes},     {"sig", u.Sig},   {"extra", "ignored"}};
}

// Puts the release and its installer on the stand-in server.
inline void offer(const TestServer& s, const online::Update& u, const std::string& bytes) {
  s.control("/_update", describe(u).dump());
  s.control("/_file/" + online::PathSegment(u.File), bytes);
}
