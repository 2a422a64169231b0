// The racing record in the game: "racing.txt" read at start-up and written back after a pass.
#include <gtest/gtest.h>

#include "app/files.h"
#include "game_fixture.h"

namespace {

const std::string header =
    "# Vantory: dial-ins, the computer racers' times, and your race record. Safe to delete.\r\n";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

// A new player: no file and an empty record; what runs after every pass writes one.
TEST(RacingRecordFile, ANewPlayerStartsEmptyAndTheSaveAfterAPassWritesTheFile) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  fs::path file = g.dataDir() / "racing.txt";
  {
    std::lock_guard l(g.a->mu);
    EXPECT_EQ(g.a->racing.wins, 0);
    EXPECT_TRUE(g.a->racing.vals.empty());
    EXPECT_FALSE(fs::exists(file));
    g.a->noteRun();
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(slurp(file), header + "wins=0\r\nlosses=0\r\n");
}

// What start-up reads comes back out, unknown lines too; a save that cannot be written leaves the
// old file whole.
TEST(RacingRecordFile, StartUpLoadsItAndASaveKeepsWhatItDoesNotKnow) {
  Game g;
  fs::path file = g.dataDir() / "racing.txt";
  const std::string before = header + "wins=3\r\nlosses=1\r\nfuture|thing=a b \r\ndial|Old=Car|660=6.51\r\n";
  put(file, before);
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    EXPECT_EQ(g.a->racing.wins, 3);
    EXPECT_EQ(g.a->racing.losses, 1);
    EXPECT_DOUBLE_EQ(g.a->racing.dial("Old", 660), 0) << "the key was cut at its first =";
    g.a->racing.wins++;
    g.a->racing.setDial("New=Car\r\n", 1320, 9.5);
    // The writer's temporary file cannot be made where a folder stands.
    fs::create_directory(file.string() + ".tmp");
    g.a->saveRacing();
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(slurp(file), before);

  fs::remove(file.string() + ".tmp");
  {
    std::lock_guard l(g.a->mu);
    g.a->saveRacing();
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(slurp(file), header +
                             "wins=4\r\nlosses=1\r\ndial|New-Car  |1320=9.50\r\ndial|Old=Car|660=6.51\r\n"
                             "future|thing=a b \r\n");
}
