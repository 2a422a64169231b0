#pragma once
// The signed self-update: the server's description of the latest release, its signature check,
// the version comparison, and the download and check of the installer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "online/config.h"

namespace online {

inline constexpr std::string_view notSetUp = "updates aren't set up in this build";
inline constexpr std::string_view badSignature = "the update's signature doesn't match: it wasn't installed";
inline constexpr std::string_view badDetails = "the update's details don't make sense";
inline constexpr std::string_view badDownload = "the download didn't match the signed update, so it wasn't installed";
inline constexpr int64_t maxSetupBytes = 200 * 1024 * 1024;
inline constexpr size_t updateReplyLimit = 65536;

// The game's server when the settings name none, and the releases' public key (Base64), both set
// when the game is built; an empty key switches updates off.
std::string_view DefaultServer();
std::string_view BuiltInKey();

struct Update {
  std::string Version, File;
  int64_t Size = 0;
  std::string SHA256, Notes, Sig;

  // The signed bytes: six lines joined by line feeds.
  std::string Message() const;
  // The signature first, then the details.
  std::expected<void, Error> Verify(std::string_view keyText) const;
};

// True when version a is later than b.
bool Newer(std::string_view a, std::string_view b);

// Where the update comes from and what vouches for it. The game uses the defaults; tests put in
// their own server, key and trusted certificate.
struct UpdateSource {
  std::string Server;  // empty: the default server endpoint
  std::string Key = std::string(BuiltInKey());
  std::string CAFile;
  std::chrono::milliseconds CheckTimeout{30'000};
  std::chrono::milliseconds DownloadTimeout{600'000};
};

struct updateCheck {
  Update u;  // whatever was decoded, also on failure
  bool newer = false;
  std::optional<Error> err;
};
updateCheck CheckUpdate(const UpdateSource& src, std::string_view version);

// Downloads the installer of a verified update into the folder (made private to the player) and
// returns its path once its size and digest match.
std::expected<std::filesystem::path, Error> DownloadSetup(const UpdateSource& src, const std::filesystem::path& folder,
                                                          const Update& u);
// Checks the downloaded installer again, right before it is started.
std::expected<void, Error> CheckSetup(const std::filesystem::path& path, const Update& u);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string SHA256Hex(std::string_view data);

}  // namespace online
