#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <filesystem>

#include "../support/temp_dir.h"
#include "online/archive.h"

using namespace online;
namespace fs = std::filesystem;

namespace {

struct entry {
  std::string name;
  std::string data;
  unsigned type = AE_IFREG;
  std::string link;  // a symbolic link's target
};

la_ssize_t appendTo(struct archive*, void* user, const void* buf, size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
  return la_ssize_t(n);
}

// An archive of exactly these entries, as no game would write it.
std::string craft(const std::vector<entry>& entries, bool gzip = true) {
  std::string out;
  struct archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(a, &out, nullptr, appendTo, nullptr);
  for (const auto& e : entries) {
    archive_entry* h = archive_entry_new();
    archive_entry_set_pathname(h, e.name.c_str());
    archive_entry_set_filetype(h, e.type);
    archive_entry_set_perm(h, 0644);
    if (!e.link.empty()) archive_entry_set_symlink(h, e.link.c_str());
    archive_entry_set_size(h, e.type == AE_IFREG ? la_int64_t(e.data.size()) : 0);
    archive_write_header(a, h);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(h);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// Every file and link under the folder, with its content, to see that nothing changed.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto rel = fs::relative(it->path(), root).string();
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = readFile(it->path());
    else
      out[rel] = "/";
  }
  return out;
}

}  // namespace

TEST(BackupArchive, PackedEntriesArePlainFilesOfTheGivenNames) {
  TempDir t;
  writeFile(t.path / "data/career/career.json", "{\"money\": 1500}");
  writeFile(t.path / "data/tunes/Nova/base.json", "{}");
  writeFile(t.path / "data/ghosts/Nova 1320.json", std::string(5000, 'g'));
  auto a = Pack(t.path / "data", {"career/career.json", "career/missing.json", "tunes/Nova/base.json",
                                  "ghosts/Nova 1320.json"});
  ASSERT_TRUE(a) << a.error().msg;
  writeFile(t.path / "backup.tar.gz", *a);
  const std::string listing = run("tar --numeric-owner -tvzf '" + (t.path / "backup.tar.gz").string() + "'");
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = listing.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(listing.substr(at, nl - at));
  const char* names[] = {"career/career.json", "tunes/Nova/base.json", "ghosts/Nova 1320.json"};
  const char* sizes[] = {"15", "2", "5000"};
  ASSERT_EQ(lines.size(), 3u) << listing;
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(lines[i].rfind("-rw-r--r-- 0/0", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(std::string(" ") + sizes[i] + " "), std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(names[i])) << lines[i];
  }
  auto files = Files(*a);
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, std::vector<std::string>(std::begin(names), std::end(names)));
}

TEST(BackupArchive, LongAndNonAsciiNamesComeBack) {
  TempDir t;
  const std::string longName = "career/cars/" + std::string(180, 'n') + ".json";
  const std::string accented = "career/cars/Café Crème ½-mile.json";
  writeFile(t.path / "data" / longName, "long");
  writeFile(t.path / "data" / accented, "accented");
  auto a = Pack(t.path / "data", {longName, accented});
  ASSERT_TRUE(a);
  auto files = Files(*a);
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, (std::vector<std::string>{longName, accented}));
  fs::create_directories(t.path / "back");
  ASSERT_TRUE(Unpack(*a, t.path / "back"));
  EXPECT_EQ(readFile(t.path / "back" / longName), "long");
  EXPECT_EQ(readFile(t.path / "back" / accented), "accented");
}

TEST(BackupArchive, DamagedArchivesAreToldApart) {
  TempDir t;
  writeFile(t.path / "data/career/career.json", std::string(200'000, 'c'));
  writeFile(t.path / "data/career/cars/a.json", "a");
  auto a = Pack(t.path / "data", {"career/career.json", "career/cars/a.json"});
  ASSERT_TRUE(a);
  const std::string cut = a->substr(0, a->size() / 2);
  const std::string cases[] = {cut, "not an archive at all", "", craft({{"career/x.json", "x"}}, false),
                               a->substr(0, 10)};
  fs::create_directories(t.path / "back");
  for (const auto& bad : cases) {
    auto f = Files(bad);
    ASSERT_FALSE(f) << bad.size();
    EXPECT_EQ(f.error().msg, damaged);
    EXPECT_EQ(Unpack(bad, t.path / "back").error().msg, damaged);
  }
  EXPECT_TRUE(tree(t.path / "back").empty());
}

TEST(BackupArchive, FilesPassesOverFoldersAndLinks) {
  auto a = craft({{"career", "", AE_IFDIR}, {"career/career.json", "{}"}, {"career/l", "", AE_IFLNK, "x"}});
  auto f = Files(a);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, std::vector<std::string>{"career/career.json"});
}

TEST(BackupArchive, UnpackRefusesEveryBadEntryBeforeWritingAny) {
  const std::string strange = "the backup has a strange file name: ";
  const std::string zeros(entryLimit, '\0');
  std::vector<entry> bomb;
  for (int i = 0; i < 9; i++) bomb.push_back({"career/cars/" + std::to_string(i) + ".json", zeros});
  std::vector<entry> crowd;
  for (size_t i = 0; i <= entryCountLimit; i++) crowd.push_back({"career/" + std::to_string(i), ""});
  struct Case {
    const char* what;
    std::vector<entry> entries;
    std::string error;
  } cases[] = {
      {"up and out", {{"../x", "x"}}, strange + "../x"},
      {"absolute", {{"/abs", "x"}}, strange + "/abs"},
      {"up past the top", {{"career/../../x", "x"}}, strange + "career/../../x"},
      {"a drive letter", {{"D:/x", "x"}}, strange + "D:/x"},
      {"a colon", {{"career/a:b", "x"}}, strange + "career/a:b"},
      {"a symbolic link", {{"career/link", "", AE_IFLNK, "/etc/passwd"}}, std::string(damaged)},
      {"outside the career's folders", {{"cars/Nova.json", "x"}}, strange + "cars/Nova.json"},
      {"a settings file", {{"game.txt", "x"}}, strange + "game.txt"},
      {"a folder's own name", {{"career", "x"}}, strange + "career"},
      {"an entry over the size cap", {{"career/big.json", std::string(entryLimit + 1, 'b')}}, std::string(damaged)},
      {"a decompression bomb", bomb, std::string(damaged)},
      {"too many entries", crowd, std::string(damaged)},
  };
  for (auto& c : cases) {
    TempDir t;
    writeFile(t.path / "career/career.json", "mine");
    const auto before = tree(t.path);
    // A good entry first: it must not be written either.
    std::vector<entry> entries{{"career/career.json", "theirs"}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    auto r = Unpack(craft(entries), t.path);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().msg, c.error) << c.what;
    EXPECT_EQ(tree(t.path), before) << c.what;
  }
}

TEST(BackupArchive, UnpackWritesCleanedNamesAndKeepsTheRegistration) {
  TempDir t;
  writeFile(t.path / "career/online.json", "this computer's");
  writeFile(t.path / "career/restore code.txt", "this computer's code");
  auto a = craft({{"career/./cars//Nova.json", "nova"},
                  {"tunes/Nova/../Nova/base.json", "tune"},
                  {"career/Online.JSON", "theirs"},
                  {"career/restore code.txt", "theirs"},
                  {"ghosts/Nova 1320.json", "ghost"}});
  ASSERT_TRUE(Unpack(a, t.path));
  EXPECT_EQ(tree(t.path), (std::map<std::string, std::string>{{"career", "/"},
                                                                {"career/cars", "/"},
                                                                {"career/cars/Nova.json", "nova"},
                                                                {"career/online.json", "this computer's"},
                                                                {"career/restore code.txt", "this computer's code"},
                                                                {"ghosts", "/"},
                                                                {"ghosts/Nova 1320.json", "ghost"},
                                                                {"tunes", "/"},
                                                                {"tunes/Nova", "/"},
                                                                {"tunes/Nova/base.json", "tune"}}));
}

TEST(BackupArchive, UnpackNeverWritesThroughALink) {
  TempDir t;
  const fs::path data = t.path / "data", outside = t.path / "outside";
  writeFile(outside / "career.json", "outside");
  writeFile(outside / "victim.txt", "victim");
  fs::create_directories(data / "tunes");
  // A link where a folder should be, and one where a file should be.
  fs::create_directory_symlink(outside, data / "career");
  fs::create_symlink(outside / "victim.txt", data / "tunes/base.json");
  auto r = Unpack(craft({{"career/career.json", "theirs"}}), data);
  EXPECT_FALSE(r);
  EXPECT_EQ(readFile(outside / "career.json"), "outside");
  ASSERT_TRUE(Unpack(craft({{"tunes/base.json", "theirs"}}), data));
  EXPECT_EQ(readFile(outside / "victim.txt"), "victim");
  EXPECT_FALSE(fs::is_symlink(data / "tunes/base.json"));
  EXPECT_EQ(readFile(data / "tunes/base.json"), "theirs");
}
