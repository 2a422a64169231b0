/*
 * Checks how an identifier such as "orvel:x.mr" becomes a file path, and how the engine folders
 * become one list with names a player can tell apart. SourcePath splits the source from the
 * relative path and refuses what would leave that source's folder, by its text or through a link.
 * Engines walks the folders and gives each entry its identifier, name and path. The tables at the
 * end supply the names and the exclusions. Path tests build temporary folders, while the full
 * listing runs over the fixture tree.
 */
#include "vuveru/engine_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.h"

namespace vuveru {
namespace {

namespace fs = std::filesystem;
using testing::tempDir;
using testing::writeBytes;

// Two string literals joined by the compiler, so VANTORY_FIXTURES has to be defined as a quoted
// string.
const fs::path fixtureEngines = VANTORY_FIXTURES "/engines";

TEST(SourcePath, JoinsKnownSourcesAndRefusesEscapes) {
  tempDir dir;
  const fs::path engines = dir.path / "engines";
  struct pathCase {
    const char* id;
    std::string want;  // a path, or the error message
    bool ok;
  };
  // None of these files exist, so an accepted identifier promises a path and not a file. Two dots
  // are refused even inside a name such as a..b.mr, while a single dot folder is kept as written.
  // The path is judged before the source: "foo:../x.mr" is a bad engine, but "foo:x.mr" an unknown
  // one. Source names are case-sensitive.
  const pathCase cases[] = {
      {"orvel:454_race_cam.mr", (engines / "orvel/454_race_cam.mr").string(), true},
      {"builtin:chevrolet/chev_truck_454.mr", (engines / "builtin/chevrolet/chev_truck_454.mr").string(), true},
      {"builtin:a/./b.mr", (engines / "builtin/a/./b.mr").string(), true},
      {"orvel:../x.mr", R"(bad engine "orvel:../x.mr")", false},
      {"builtin:chevrolet/../../orvel/x.mr", R"(bad engine "builtin:chevrolet/../../orvel/x.mr")", false},
      {"builtin:a..b.mr", R"(bad engine "builtin:a..b.mr")", false},
      {"orvel:/etc/passwd", R"(bad engine "orvel:/etc/passwd")", false},
      {"orvel:\\x.mr", R"(bad engine "orvel:\\x.mr")", false},
      {"orvel:", R"(bad engine "orvel:")", false},
      {"foo:../x.mr", R"(bad engine "foo:../x.mr")", false},
      {"foo:x.mr", R"(unknown engine "foo:x.mr")", false},
      {"x.mr", R"(unknown engine "x.mr")", false},
      {"Orvel:x.mr", R"(unknown engine "Orvel:x.mr")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = SourcePath(engines, c.id);
    ASSERT_EQ(bool(r), c.ok) << (r ? *r : r.error().msg);
    EXPECT_EQ(r ? *r : r.error().msg, c.want);
  }
  // Odd but harmless characters stay inside the folder; a NUL would cut the path short.
  EXPECT_TRUE(SourcePath(engines, "orvel:a\"b\n.mr"));
  // The length 11 has to be given, because a string built from the bare literal would end at the
  // NUL and lose ".mr". The message shows the byte as \x00 so that it stays readable.
  EXPECT_EQ(SourcePath(engines, std::string("orvel:x\0.mr", 11)).error().msg, "bad engine \"orvel:x\\x00.mr\"");
}

TEST(SourcePath, LinksMayNotLeadOutOfTheSourceFolder) {
  tempDir dir;
  const fs::path engines = dir.path / "engines";
  const fs::path outside = dir.path / "outside";
  writeBytes(outside / "secret.mr", "x");
  writeBytes(engines / "orvel/real.mr", "x");
  // The orvel folder must already exist for the link to be made, which writing real.mr just above
  // takes care of.
  fs::create_directory_symlink(outside, engines / "orvel/link");
  EXPECT_TRUE(SourcePath(engines, "orvel:real.mr"));
  // Nothing in this text looks wrong and the file exists, so the escape shows only when the link
  // is resolved.
  auto escaped = SourcePath(engines, "orvel:link/secret.mr");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().msg, R"(bad engine "orvel:link/secret.mr")");

  // A stock folder that is itself a link to the simulator's copy is fine.
  fs::create_directory_symlink(outside, engines / "builtin");
  auto stock = SourcePath(engines, "builtin:secret.mr");
  ASSERT_TRUE(stock) << stock.error().msg;
  // The answer keeps the path through the link rather than the place it points to.
  EXPECT_EQ(*stock, (engines / "builtin/secret.mr").string());
}

TEST(Engines, ListsOwnThenOrvelThenStockEnginesWithDistinctNames) {
  const auto list = Engines(fixtureEngines);
  const auto orvel = [&](const char* f) { return (fixtureEngines / "orvel" / f).string(); };
  const auto stock = [&](const char* f) { return (fixtureEngines / "builtin" / f).string(); };
  // Own engines keep their table's order, so stock cam comes before mild cam; the others follow by
  // path. Engines that share a name get their folder added, as with the two V8s. The twins share a
  // folder too, so the file name is added as well: 01_big_twin.mr loses its number and gives "big
  // twin".
  const std::vector<EngineInfo> want = {
      {"orvel:454_stock_cam.mr", "454 stock cam", orvel("454_stock_cam.mr")},
      {"orvel:454_mild_cam.mr", "454 mild cam", orvel("454_mild_cam.mr")},
      // copy_of_stock.mr repeats the stock cam file; broken, no_engine and only_main offer no engine.
      {"orvel:blank_name.mr", "Blank name", orvel("blank_name.mr")},
      {"orvel:extra_engine.mr", "Big, V8 Special", orvel("extra_engine.mr")},
      {"orvel:max_rpm_demo.mr", "Max RPM demo", orvel("max_rpm_demo.mr")},
      // dup/a_copy.mr repeats chevrolet/v8.mr and kohler is left out.
      {"builtin:chevrolet/v8.mr", "V8 from chevrolet", stock("chevrolet/v8.mr")},
      {"builtin:ford/v8.mr", "V8 from ford", stock("ford/v8.mr")},
      {"builtin:notes.mr.d/solo.mr", "Solo Four", stock("notes.mr.d/solo.mr")},
      {"builtin:rvl-video-2/03_2jz.mr", "Kaito 3.0 Straight Six", stock("rvl-video-2/03_2jz.mr")},
      {"builtin:x-y/one/01_big_twin.mr", "Twin from x y one, big twin", stock("x-y/one/01_big_twin.mr")},
      {"builtin:x-y/one/02_small_twin.mr", "Twin from x y one, small twin", stock("x-y/one/02_small_twin.mr")},
  };
  // Stops the test on a different length, since the loop would otherwise index past the end of a
  // shorter list.
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].ID);
    EXPECT_EQ(list[i], want[i]);
  }
}

TEST(Engines, StockFolderBehindALinkKeepsTheLinkPath) {
  tempDir dir;
  const fs::path engines = dir.path / "engines";
  fs::create_directories(engines);
  // A relative link target is resolved from the folder that holds the link, so the fixture path
  // must be made absolute to work from the temporary folder.
  fs::create_directory_symlink(fs::absolute(fixtureEngines / "builtin"), engines / "builtin");
  const auto list = Engines(engines);
  // There is no orvel folder here, which is no error: the list simply starts with the six stock
  // engines.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].ID, "builtin:chevrolet/v8.mr");
  EXPECT_EQ(list[0].Path, (engines / "builtin/chevrolet/v8.mr").string());
  EXPECT_TRUE(Engines(dir.path / "nowhere").empty());
}

TEST(Engines, TablesHoldTheShippedEntries) {
  // An assert rather than an expect, because the next lines index entry 4.
  ASSERT_EQ(ownEngines().size(), 5u);
  EXPECT_EQ(ownEngines()[4].file, "454_race_headers.mr");
  EXPECT_EQ(ownEngines()[4].name, "454 race cam open headers");
  EXPECT_EQ(engineExclusions().size(), 9u);
  // Exclusions are looked up by the whole identifier, source prefix included, not by file path.
  EXPECT_TRUE(engineExclusions().contains("builtin:chevrolet/engine_03_for_e1.mr"));
  EXPECT_EQ(engineDisplayName("builtin:chevrolet/chev_truck_454.mr"), "Thunderhead 454 Workhorse");
  EXPECT_EQ(engineDisplayName("builtin:0-drag/starfire283.mr"), "");
}

}  // namespace
}  // namespace vuveru
