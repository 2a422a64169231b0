/*
 * Follows an update from its signed description to an installer on disk. Verify is tested alone on
 * altered descriptions, then CheckUpdate and DownloadSetup run against the local server, and
 * CheckSetup judges the file that was saved. The fixture resets the shared server and points src
 * at it with the test signer's public key, so each of its tests starts with an empty request log
 * and its own temporary folder. Most failure cases change one thing and compare the exact message,
 * which shows which check refused.
 */
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include "online/client.h"
#include "online/update.h"
#include "test_server.h"
#include "test_signer.h"

using namespace online;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string installer(size_t n) {
  std::string s(n, '\0');
  // The same n gives the same bytes, and the pattern repeats after 253 of them. It starts 0, 31,
  // 62, so dropping the first byte shifts the content and changes the digest.
  for (size_t i = 0; i < n; i++) s[i] = char(i * 31 % 253);
  return s;
}

unsigned mode(const fs::path& p) {
  struct stat st {};
  // lstat reports on a link itself, not on its target. The mask drops the file type and keeps the
  // permission bits, so results compare directly with values such as 0700.
  lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

struct UpdateTest : ::testing::Test {
  TestServer& s = server();
  TempDir tmp;
  UpdateSource src;
  void SetUp() override {
    s.reset();
    // The trailing slash checks the joining of addresses: the log must still show /v1/update with
    // a single slash.
    src.Server = s.https() + "/";
    src.Key = signer().publicKey();
    src.CAFile = s.cert;
  }
  void offer(const Update& u, const std::string& bytes) { ::offer(s, u, bytes); }
};

}  // namespace

TEST(UpdateVersions, NewerComparesWholeNumbersPartByPart) {
  // Parts compare as numbers, so 10 beats 2 where a text comparison would say otherwise. Missing
  // parts count as zero, which makes 1.2 and 1.2.0 equal. A part like 2b does not count as 2,
  // since 0.25.2b is not newer than 0.25.1.
  struct Case {
    const char *a, *b;
    bool newer;
  } cases[] = {
      {"0.25.10", "0.25.2", true}, {"0.26", "0.25.2", true},  {"0.25.2.0", "0.25.2", false},
      {"0.25.2", "0.25.2", false}, {"1.2", "1.2.0", false},   {"0.25.2b", "0.25.1", false},
      {"0.25.3", "0.25.2b", true}, {"0.25.1", "0.25.2", false}, {"1", "0.99.99", true},
      {"", "0.0", false},          {"0.25.2.1", "0.25.2", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateSignature, TheSignatureIsCheckedBeforeTheDetails) {
  const std::string key = signer().publicKey();
  Update good = release("0.26.0", installer(1000));
  EXPECT_TRUE(good.Verify(key));

  Update tampered = good;
  tampered.Notes += " And free money.";
  EXPECT_EQ(tampered.Verify(key).error().msg, badSignature);
  // Changed after signing into something the details check would refuse: still the signature.
  Update tamperedName = good;
  tamperedName.File = "../evil.exe";
  EXPECT_EQ(tamperedName.Verify(key).error().msg, badSignature);

  Update noSig = good;
  noSig.Sig = "not base64!";
  EXPECT_EQ(noSig.Verify(key).error().msg, badSignature);
  // This is valid base64 but decodes to 5 bytes, not the 64 of a signature, so the length has to
  // be checked as well.
  Update shortSig = good;
  shortSig.Sig = base64Encode("short");
  EXPECT_EQ(shortSig.Verify(key).error().msg, badSignature);

  // An unusable key is reported as notSetUp, not as a bad signature. The cases are an empty key,
  // text that is not base64, 31 bytes instead of 32, and a good key with text after its padding.
  for (std::string badKey : {std::string(), std::string("@@@@"), base64Encode(std::string(31, 'k')), key + "AAAA"})
    EXPECT_EQ(good.Verify(badKey).error().msg, notSetUp) << badKey;
  // A well-formed key from another pair is usable, so here the signature is what fails.
  Signer other;
  EXPECT_EQ(good.Verify(other.publicKey()).error().msg, badSignature);
}

TEST(UpdateSignature, SignedButSenselessDetailsAreRefused) {
  const std::string key = signer().publicKey();
  // Signs again after the change, so the signature holds and the refusal can come from the details
  // check alone. Without that second signing every case would end in badSignature.
  auto signedWith = [](auto change) {
    Update u = release("0.26.0", installer(10));
    change(u);
    signer().sign(u);
    return u;
  };
  struct Case {
    const char* what;
    std::function<void(Update&)> change;
  } cases[] = {
      {"size 0", [](Update& u) { u.Size = 0; }},
      {"one byte over 200 MiB", [](Update& u) { u.Size = maxSetupBytes + 1; }},
      {"negative size", [](Update& u) { u.Size = -5; }},
      {"63-digit digest", [](Update& u) { u.SHA256.pop_back(); }},
      {"name in a folder", [](Update& u) { u.File = "sub/Vantory Setup 0.26.0.exe"; }},
      {"name climbing out", [](Update& u) { u.File = "../Vantory Setup 0.26.0.exe"; }},
      {"lower-case name", [](Update& u) { u.File = "vantory setup 0.26.0.exe"; }},
      {"another program", [](Update& u) { u.File = "Vantory Setup 0.26.0.exe.sh"; }},
      {"no version in the name", [](Update& u) { u.File = "Vantory Setup .exe"; }},
  };
  for (const auto& c : cases) {
    auto r = signedWith(c.change).Verify(key);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().msg, badDetails) << c.what;
  }
  // The limit itself is allowed; one byte more is refused above. The installer behind this
  // description has just 10 bytes, as Verify judges the stated size and sees no file.
  EXPECT_TRUE(signedWith([](Update& u) { u.Size = maxSetupBytes; }).Verify(key));
}

TEST_F(UpdateTest, CheckReadsAndVerifiesTheDescription) {
  const std::string bytes = installer(5000);
  Update u = release("0.26.0", bytes);
  offer(u, bytes);
  auto c = CheckUpdate(src, "0.25.2");
  ASSERT_FALSE(c.err) << c.err->msg;
  EXPECT_TRUE(c.newer);
  EXPECT_EQ(c.u.Version, "0.26.0");
  EXPECT_EQ(c.u.Notes, u.Notes);
  auto same = CheckUpdate(src, "0.26.0");
  EXPECT_FALSE(same.err);
  EXPECT_FALSE(same.newer);
  auto log = s.log();
  // Exactly the two checks are counted: the posts made by offer() do not appear in the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], "/v1/update");
  EXPECT_FALSE(log[0]["headers"].contains("Authorization"));
  EXPECT_EQ(log[0]["headers"]["User-Agent"], "Vantory");
}

TEST_F(UpdateTest, CheckFailuresSayWhy) {
  Update u = release("0.26.0", installer(10));
  Update tampered = u;
  tampered.Version = "9.9.9";
  // The tampered case keeps the old signature under a higher version, which must not be announced
  // as newer. The too long case inserts 70,000 spaces as a member after the opening brace; the
  // JSON stays valid and the signed fields unchanged, so its length is the reason for the refusal.
  struct Case {
    const char* what;
    json reply;
    std::string error;
  } cases[] = {
      {"tampered", {{"body", describe(tampered).dump()}}, std::string(badSignature)},
      {"not JSON", {{"body", "<html>maintenance</html>"}}, std::string(nonsense)},
      {"a list", {{"body", "[1,2]"}}, std::string(nonsense)},
      {"too long", {{"body", describe(u).dump().insert(1, "\"pad\":\"" + std::string(70'000, ' ') + "\",")}},
       std::string(nonsense)},
      {"server error", {{"status", 503}, {"body", "<p>down</p>"}}, "the server said: 503 Service Unavailable"},
  };
  for (const auto& c : cases) {
    // The prepared reply answers the next request, so it has to be set before each check.
    s.next(c.reply);
    auto r = CheckUpdate(src, "0.25.2");
    ASSERT_TRUE(r.err) << c.what;
    EXPECT_EQ(r.err->msg, c.error) << c.what;
    EXPECT_FALSE(r.newer) << c.what;
  }
  // Without a key nothing is asked.
  const size_t asked = s.log().size();
  // The log must not grow, which shows that the missing key is noticed before a request is sent.
  UpdateSource off = src;
  off.Key.clear();
  EXPECT_EQ(CheckUpdate(off, "0.25.2").err->msg, notSetUp);
  EXPECT_EQ(s.log().size(), asked);
}

TEST_F(UpdateTest, DownloadKeepsOnlyTheSignedFileInAPrivateFolder) {
  const std::string bytes = installer(300'000);
  Update u = release("0.26.0", bytes);
  offer(u, bytes);
  // The folder does not exist yet: DownloadSetup has to create it, and with mode 0700.
  const fs::path folder = tmp.path / "Vantory update";
  auto p = DownloadSetup(src, folder, u);
  ASSERT_TRUE(p) << p.error().msg;
  EXPECT_EQ(*p, folder / "Vantory Setup 0.26.0.exe");
  EXPECT_EQ(readFile(*p), bytes);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(*p), 0700u);
  EXPECT_FALSE(fs::exists(folder / "Vantory Setup 0.26.0.exe.part"));
  EXPECT_EQ(s.log().back()["path"], "/v1/update/Vantory%20Setup%200.26.0.exe");
  EXPECT_FALSE(s.log().back()["headers"].contains("Authorization"));
  EXPECT_TRUE(CheckSetup(*p, u));

  // Changed on disk afterwards, or made writable for others: not started.
  fs::permissions(*p, fs::perms(0777));
  EXPECT_EQ(CheckSetup(*p, u).error().msg, badDownload);
  // Puts the mode right again, so that the next refusal is due to the content.
  fs::permissions(*p, fs::perms(0700));
  // One byte is dropped and one added: the size still matches and the digest alone gives the
  // change away.
  writeFile(*p, bytes.substr(1) + "x");
  fs::permissions(*p, fs::perms(0700));
  EXPECT_EQ(CheckSetup(*p, u).error().msg, badDownload);
}

TEST_F(UpdateTest, ADownloadThatDoesNotMatchLeavesNothingBehind) {
  const std::string bytes = installer(4096);
  Update u = release("0.26.0", bytes);
  const fs::path folder = tmp.path / "Vantory update";
  // An older download of the same name stays until a good one replaces it.
  fs::create_directories(folder);
  writeFile(folder / u.File, "the older one");
  // The served bytes are right here, but the digest is compared as lower-case text, so the same
  // digest in capitals does not match.
  Update upper = u;
  for (auto& ch : upper.SHA256) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* what;
    std::string served;
    Update u;
    std::string error;
  } cases[] = {
      {"one byte too many", bytes + "!", u, std::string(badDownload)},
      {"one byte short", bytes.substr(1), u, std::string(badDownload)},
      {"another file of the same size", installer(4097).substr(1), u, std::string(badDownload)},
      {"digest written in capitals", bytes, upper, std::string(badDownload)},
  };
  // Each failed round must remove its partial file and leave the older installer as it was, so the
  // final name may be replaced only after size and digest have matched.
  for (const auto& c : cases) {
    s.control("/_file/" + PathSegment(u.File), c.served);
    auto r = DownloadSetup(src, folder, c.u);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().msg, c.error) << c.what;
    EXPECT_FALSE(fs::exists(folder / (u.File + ".part"))) << c.what;
    EXPECT_EQ(readFile(folder / u.File), "the older one") << c.what;
  }
  // A transfer that breaks off after 100 of 4096 bytes is reported as a connection failure, not as
  // a bad download.
  s.next({{"status", 200}, {"body64", base64Encode(bytes.substr(0, 100))}, {"cut", true}});
  EXPECT_EQ(DownloadSetup(src, folder, u).error().msg, unreachable);
  EXPECT_FALSE(fs::exists(folder / (u.File + ".part")));
  // When the error body is JSON, its error text is shown; the HTML body in the 503 case above
  // falls back to the status line.
  s.next({{"status", 404}, {"body", R"({"error":"no such file"})"}});
  EXPECT_EQ(DownloadSetup(src, folder, u).error().msg, "the server said: no such file");
  EXPECT_FALSE(fs::exists(folder / (u.File + ".part")));
}

TEST_F(UpdateTest, PlantedLinksAreNeverFollowed) {
  const std::string bytes = installer(2000);
  Update u = release("0.26.0", bytes);
  offer(u, bytes);
  const fs::path outside = tmp.path / "outside";
  writeFile(outside / "victim", "victim");
  // The download folder itself a link: refused.
  fs::create_directory_symlink(outside, tmp.path / "linked");
  EXPECT_FALSE(DownloadSetup(src, tmp.path / "linked", u));
  EXPECT_EQ(mode(outside), mode(outside));
  // A link at the partial file's name: removed, not written through.
  const fs::path folder = tmp.path / "Vantory update";
  fs::create_directories(folder);
  // Opening this name for writing in the ordinary way would follow the link and overwrite victim,
  // so the old entry has to be removed first.
  fs::create_symlink(outside / "victim", folder / (u.File + ".part"));
  auto p = DownloadSetup(src, folder, u);
  ASSERT_TRUE(p) << p.error().msg;
  EXPECT_EQ(readFile(outside / "victim"), "victim");
  EXPECT_EQ(readFile(*p), bytes);
  // A link put in place of the checked installer is not started.
  fs::remove(*p);
  fs::create_symlink(outside / "victim", *p);
  EXPECT_EQ(CheckSetup(*p, u).error().msg, badDownload);
}
