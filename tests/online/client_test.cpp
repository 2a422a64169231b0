#include <gtest/gtest.h>

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "online/client.h"
#include "test_server.h"

using namespace online;
using nlohmann::json;

namespace {

struct ClientTest : ::testing::Test {
  TestServer& s = server();
  void SetUp() override { s.reset(); }

  // A registered client of the secure side.
  Client registered() {
    Client c = s.client();
    auto r = c.Register();
    EXPECT_TRUE(r) << r.error().msg;
    return c;
  }
  std::string header(const json& req, const std::string& name) {
    for (auto& [k, v] : req["headers"].items())
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
  }
  bool hasHeader(const json& req, const std::string& name) {
    for (auto& [k, v] : req["headers"].items())
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
  }
};

// A port that was free a moment ago and has nothing listening on it.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST_F(ClientTest, TrailingSlashesGiveTheSameRequestLines) {
  Client c = registered();
  for (std::string suffix : {"", "/", "///"}) {
    Client d = c;
    d.cfg.Server = s.https() + suffix;
    ASSERT_TRUE(d.List());
    ASSERT_TRUE(d.GetBoard("quarter"));
  }
  auto log = s.log();
  ASSERT_EQ(log.size(), 7u);
  for (int i = 1; i < 7; i += 2) {
    EXPECT_EQ(log[i]["path"], "/v1/backups");
    EXPECT_EQ(log[i + 1]["path"], "/v1/board?key=quarter");
  }
}

TEST_F(ClientTest, RegistrationSendsNoAuthorizationAndEveryOtherRequestDoes) {
  Client c = s.client("0123ABCD", "EFGHJKMNPQRSTVWXYZ456789");
  ASSERT_TRUE(c.Register());
  EXPECT_TRUE(ValidID(c.cfg.ID));
  EXPECT_TRUE(ValidKey(c.cfg.Key));
  EXPECT_NE(c.cfg.Since.unixSeconds, career::zeroUnixSeconds);
  ASSERT_TRUE(c.List());
  ASSERT_TRUE(c.Boards());
  ASSERT_TRUE(c.SendStats({.Earned = 5, .EventWins = 1}));
  Client anonymous = s.client();
  ASSERT_TRUE(anonymous.Boards());
  auto log = s.log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0]["path"], "/v1/players");
  EXPECT_FALSE(hasHeader(log[0], "Authorization"));
  EXPECT_EQ(header(log[0], "User-Agent"), "Vantory");
  for (int i = 1; i <= 3; i++) EXPECT_EQ(header(log[i], "Authorization"), "Vtry " + c.cfg.ID + " " + c.cfg.Key);
  EXPECT_FALSE(hasHeader(log[4], "Authorization"));
  EXPECT_EQ(header(log[3], "Content-Type"), "application/json");
  EXPECT_EQ(base64Decode(log[3]["body"]), R"({"earned":5,"event_wins":1})");
}

TEST_F(ClientTest, RegistrationRepliesAreChecked) {
  struct Case {
    json reply;
    bool ok;
  } cases[] = {
      {{{"id", "0123ABCD"}, {"key", "EFGHJKMNPQRSTVWXYZ456789"}}, true},
      {{{"ID", "0123ABCD"}, {"KEY", "EFGHJKMNPQRSTVWXYZ456789"}, {"extra", 1}}, true},
      {{{"id", "0123ABCD"}, {"key", ""}}, false},
      {{{"id", "0123ABCD"}}, false},
      {{{"id", "0123ABCU"}, {"key", "EFGHJKMNPQRSTVWXYZ456789"}}, false},  // U is not in the alphabet
      {{{"id", "0123ABC"}, {"key", "EFGHJKMNPQRSTVWXYZ456789"}}, false},
      {{{"id", "0123ABCD"}, {"key", "EFGHJKMNPQRSTVWXYZ45678\r"}}, false},
      {{{"id", 12345678}, {"key", "EFGHJKMNPQRSTVWXYZ456789"}}, false},
  };
  for (const auto& c : cases) {
    s.next({{"body", c.reply.dump()}});
    Client cl = s.client();
    auto r = cl.Register();
    EXPECT_EQ(r.has_value(), c.ok) << c.reply.dump();
    if (!c.ok) {
      EXPECT_EQ(r.error().msg, nonsense);
      EXPECT_TRUE(cl.cfg.ID.empty());
    }
  }
  s.next({{"body", "<html>hello</html>"}, {"type", "text/html"}});
  Client cl = s.client();
  EXPECT_EQ(cl.Register().error().msg, nonsense);
}

TEST_F(ClientTest, FailuresGiveTheFixedTexts) {
  Client c = registered();
  struct Case {
    const char* what;
    json reply;
    std::string text;
  } cases[] = {
      {"401 with a body", {{"status", 401}, {"body", R"({"error":"go away"})"}}, std::string(unknownCode)},
      {"404 with a JSON error", {{"status", 404}, {"body", R"({"error":"no such backup"})"}},
       "the server said: no such backup"},
      {"503 with an HTML body", {{"status", 503}, {"body", "<html><body>down</body></html>"}, {"type", "text/html"}},
       "the server said: 503 Service Unavailable"},
      {"JSON without error", {{"status", 500}, {"body", R"({"error":""})"}},
       "the server said: 500 Internal Server Error"},
      {"redirect elsewhere",
       {{"status", 302}, {"headers", json::array({json::array({"Location", "https://elsewhere.invalid/v1/backups"})})}},
       "the server said: 302 Found"},
      {"body cut short", {{"status", 200}, {"body", "[{\"name\":"}, {"cut", true}}, std::string(unreachable)},
  };
  for (const auto& k : cases) {
    s.next(k.reply);
    auto r = c.List();
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().msg, k.text) << k.what;
  }
  // A redirect is an answer, not an address to follow: one request per case reached the server.
  EXPECT_EQ(s.log().size(), 1 + std::size(cases));
}

TEST_F(ClientTest, NoReplyIsUnreachable) {
  Client closed = s.client();
  closed.cfg.Server = "https://127.0.0.1:" + std::to_string(closedPort());
  EXPECT_EQ(closed.Boards().error().msg, unreachable);

  Client stalled = registered();
  stalled.Timeout = std::chrono::milliseconds(300);
  s.next({{"stall", 3}, {"body", "[]"}});
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(stalled.List().error().msg, unreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));

  // The certificate is checked: without the test's own, the stand-in's self-signed one fails.
  Client systemOnly = s.client();
  systemOnly.CAFile.clear();
  EXPECT_EQ(systemOnly.Boards().error().msg, unreachable);
}

TEST_F(ClientTest, TheCodeTravelsOnlyEncryptedOrToThisComputer) {
  Client plainLoopback = registered();
  plainLoopback.cfg.Server = s.http();
  ASSERT_TRUE(plainLoopback.List());
  EXPECT_TRUE(hasHeader(s.log().back(), "Authorization"));

  Client plainRemote = plainLoopback;
  plainRemote.cfg.Server = "http://server.example.invalid";
  auto r = plainRemote.List();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().msg.find("https"), std::string::npos);

  // A settings file with something else in the code never puts it in a header.
  Client forged = plainLoopback;
  forged.cfg.Key = "EFGHJKMNPQRSTVWXYZ45678\nX";
  EXPECT_EQ(forged.List().error().msg, unknownCode);

  Client notWeb = s.client();
  notWeb.cfg.Server = "file:///etc";
  EXPECT_FALSE(notWeb.Boards());
}

TEST_F(ClientTest, BackupsGoUpAndComeBackWhole) {
  Client c = registered();
  std::string archive(300'000, '\0');
  for (size_t i = 0; i < archive.size(); i++) archive[i] = char(i * 7919 % 251);
  auto up = c.Upload(archive, "$1,500 in the bank, Büick 455, Mö\r\nX-Evil: 1 %");
  ASSERT_TRUE(up) << up.error().msg;
  EXPECT_EQ(up->Bytes, int64_t(archive.size()));
  EXPECT_NE(c.cfg.Last.unixSeconds, career::zeroUnixSeconds);
  auto sent = s.log().back();
  EXPECT_EQ(header(sent, "Content-Type"), "application/gzip");
  EXPECT_EQ(header(sent, "X-Vtry-Summary"), "$1,500 in the bank, B%C3%BCick 455, M%C3%B6X-Evil: 1 %25");
  EXPECT_FALSE(hasHeader(sent, "X-Evil"));
  // The stand-in decodes the header: the summary comes back as it was, less its line break.
  EXPECT_EQ(up->Summary, "$1,500 in the bank, Büick 455, MöX-Evil: 1 %");

  auto list = c.List();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Name, up->Name);
  EXPECT_NE((*list)[0].Name.find(' '), std::string::npos);  // the stand-in's names hold blanks
  for (const std::string& name : {std::string("latest"), up->Name}) {
    auto d = c.Download(name);
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(*d, archive);
  }
}

TEST_F(ClientTest, NamesAndKeysGoIntoTheAddressEncoded) {
  Client c = registered();
  EXPECT_EQ(c.Download("../x y/z?a#b").error().msg, "the server said: no backup named ../x y/z?a#b");
  EXPECT_EQ(s.log().back()["path"], "/v1/backups/..%2Fx%20y%2Fz%3Fa%23b");
  auto b = c.GetBoard("quarter/street & more");
  ASSERT_TRUE(b);
  EXPECT_EQ(s.log().back()["path"], "/v1/board?key=quarter%2Fstreet+%26+more");
  EXPECT_EQ(b->Key, "quarter/street & more");
  ASSERT_EQ(b->Rows.size(), 1u);
  EXPECT_TRUE(b->Rows[0].You);
  EXPECT_DOUBLE_EQ(b->Rows[0].MPH, 150.25);
  ASSERT_TRUE(b->You);
  EXPECT_EQ(b->You->Name, "Ace");
}

TEST_F(ClientTest, LeaderboardRequests) {
  Client c = registered();
  auto name = c.SetName("  Lightning  ");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "Lightning");
  auto improved = c.SendTimes({.ET = 9.876, .MPH = 140.5, .RT = 0.45, .Car = "Nova", .Class = "street",
                               .Track = "Test track", .Feet = 1320});
  ASSERT_TRUE(improved);
  ASSERT_EQ(improved->size(), 1u);
  EXPECT_EQ((*improved)[0].Rank, 1);
  EXPECT_EQ((*improved)[0].Count, 2);
  auto sent = json::parse(base64Decode(s.log().back()["body"]));
  EXPECT_EQ(sent["feet"], 1320);
  EXPECT_EQ(sent["car"], "Nova");
  auto boards = c.Boards();
  ASSERT_TRUE(boards);
  ASSERT_EQ(boards->size(), 1u);
  EXPECT_EQ((*boards)[0].Count, 2);
  // Decoding errors of these replies are the decoder's own words, not the fixed text.
  s.next({{"body", R"({"Name": 5})"}});
  auto bad = c.SetName("x");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().msg, nonsense);
  s.next({{"body", R"([{"count": "many"}])"}});
  EXPECT_FALSE(c.Boards());
  // Only the first JSON value counts.
  s.next({{"body", R"([{"key":"a"}] trailing words)"}});
  auto first = c.Boards();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0].Key, "a");
}

TEST_F(ClientTest, DownloadsStopAtTheirLimit) {
  Client c = registered();
  std::string big(downloadLimit + 1000, 'x');
  s.next({{"body64", base64Encode(big)}, {"type", "application/gzip"}});
  auto d = c.Download("latest");
  ASSERT_TRUE(d) << d.error().msg;
  EXPECT_EQ(d->size(), downloadLimit);
  // An error reply is read only up to its own limit: a long one still gives its status line.
  s.next({{"status", 500}, {"body", std::string(10'000, ' ') + R"({"error":"late"})"}});
  EXPECT_EQ(c.List().error().msg, "the server said: 500 Internal Server Error");
}

TEST_F(ClientTest, BackgroundRequestsRunSideBySide) {
  Client c = registered();
  std::vector<std::jthread> tasks;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; i++)
    tasks.emplace_back([&, i] {
      Client mine = c;
      if (i % 2 ? bool(mine.List()) : bool(mine.Boards())) ok++;
    });
  tasks.clear();
  EXPECT_EQ(ok.load(), 4);
}
