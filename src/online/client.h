#pragma once
// The game's side of its server's HTTP interface under /v1/. One client is made for one action,
// from a copy of the online settings; it keeps nothing from one request to the next.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/config.h"

namespace online {

// The fixed error texts the screens embed in spoken sentences.
inline constexpr std::string_view unreachable = "the game's server can't be reached; check the internet connection";
inline constexpr std::string_view unknownCode = "the server doesn't know this restore code";
inline constexpr std::string_view nonsense = "the server's answer didn't make sense";

inline constexpr size_t errorBodyLimit = 4096;
inline constexpr size_t downloadLimit = 16 * 1024 * 1024;

struct Backup {
  std::string Name;
  Time When;
  int64_t Bytes = 0;
  std::string Summary;
};
struct Stats {
  int64_t Earned = 0;
  int64_t EventWins = 0;
};
struct Pass {
  double ET = 0, MPH = 0, RT = 0;
  std::string Car, Class, Track;
  int64_t Feet = 0;
};
struct Improved {
  std::string Key, Title;
  int64_t Rank = 0, Count = 0;
};
struct BoardInfo {
  std::string Key, Title;
  int64_t Count = 0;
};
struct Row {
  int64_t Rank = 0;
  std::string Name;
  bool You = false;
  double ET = 0, MPH = 0;
  std::string Car, Track, When;
  int64_t Money = 0, Wins = 0;
};
struct Board {
  std::string Key, Title;
  int64_t Count = 0;
  std::vector<Row> Rows;
  std::optional<Row> You;
};

// A reply below status 300. Its body went to the sink the request was given, or is in Body.
struct Response {
  long Status = 0;
  std::string StatusLine;  // "200 OK"
  std::string Body;
};
// Takes the body as it arrives; false stops reading (the reply counts as read).
using BodySink = std::function<bool(std::string_view)>;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Client {
  Config cfg;
  // Covers the whole exchange, the reply's body included.
  std::chrono::milliseconds Timeout{30'000};
  // Certificates to trust besides the system's; empty: the system's alone.
  std::string CAFile;

  // Named for the request it sends ("do" is taken by the language). The body, when given, is sent
  // as is; at most limit bytes of the reply body are kept in Body.
  std::expected<Response, Error> Do(std::string_view method, std::string_view path,
                                    const std::optional<std::string>& body, const Headers& extra,
                                    size_t limit = downloadLimit) const;
  // The same, handing the reply body to the sink instead of keeping it.
  std::expected<Response, Error> Do(std::string_view method, std::string_view path,
                                    const std::optional<std::string>& body, const Headers& extra,
                                    const BodySink& sink) const;

  // Sends the value as compact JSON; the reply body, when wanted, comes back in the response.
  std::expected<Response, Error> postJSON(std::string_view path, const std::string& compactJSON) const;

  // On success the client's ID, key and Since are set.
  std::expected<void, Error> Register();
  // Sets Last to now on success.
  std::expected<Backup, Error> Upload(const std::string& archive, std::string_view summary);
  std::expected<std::vector<Backup>, Error> List() const;
  // "latest" names the player's newest backup.
  std::expected<std::string, Error> Download(std::string_view name) const;
  std::expected<void, Error> SendStats(const Stats& s) const;
  std::expected<std::string, Error> SetName(std::string_view name) const;
  std::expected<std::vector<Improved>, Error> SendTimes(const Pass& p) const;
  std::expected<std::vector<BoardInfo>, Error> Boards() const;
  std::expected<Board, Error> GetBoard(std::string_view key) const;
};

// The summary as a header carries it: no control characters, bytes beyond ASCII (and "%") as %XX.
std::string SummaryHeader(std::string_view summary);
// One path segment: everything but letters, digits and "-._~" as %XX.
std::string PathSegment(std::string_view s);
// A URL query value: blank as "+", reserved characters as %XX.
std::string QueryValue(std::string_view s);

}  // namespace online
