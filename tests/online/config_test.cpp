/*
 * Pins the text forms of the restore code and of the settings file. The code is 32 characters, an
 * ID of 8 followed by a Key of 24; the tests take it from typed text to these two fields, and from
 * the fields to written text and back. The settings tests compare Bytes() character for character,
 * then load the result through LoadConfig, which hands back an error and a config side by side.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.h"
#include "online/config.h"

using namespace online;

TEST(RestoreCode, ParseCodeReadsWhatPlayersType) {
  const std::string id = "0123ABCD", key = "EFGHJKMNPQRSTVWXYZ456789";
  // Spaces, hyphens and letter case do not matter, but a letter outside the alphabet is not
  // skipped: the U case has a complete code of 32 characters before it and is still refused.
  struct Case {
    std::string typed;
    bool ok;
  } cases[] = {
      {"0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-6789", true},
      {"0123abcdefghjkmnpqrstvwxyz456789", true},
      {"  0 1 2 3 - a b c d efgh-jkmn pqrs--tvwx yz45 6789 ", true},
      {"O123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-6789", true},   // O reads as 0
      {"0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-6789U", false},  // U is not in the alphabet
      {"0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-678.", false},
      {"0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-678'", false},
      {"0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-678", false},    // 31
      {"0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-67899", false},  // 33
      {"", false},
  };
  for (const auto& c : cases) {
    auto p = ParseCode(c.typed);
    EXPECT_EQ(p.has_value(), c.ok) << c.typed;
    if (p && c.ok) {
      EXPECT_EQ(p->ID, id) << c.typed;
      EXPECT_EQ(p->Key, key) << c.typed;
    }
  }
  auto ones = ParseCode("ilIL0000-0000-0000-0000-0000-0000-0000");
  ASSERT_TRUE(ones);
  EXPECT_EQ(ones->ID, "11110000");
}

TEST(RestoreCode, WrittenAndSpokenForms) {
  Config c;
  c.ID = "0123ABCD";
  c.Key = "EFGHJKMNPQRSTVWXYZ456789";
  const std::string written = c.Code();
  EXPECT_EQ(written, "0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-6789");
  // 32 characters in groups of four need 7 hyphens.
  EXPECT_EQ(written.size(), 39u);
  EXPECT_EQ(Spoken(written), "0 1 2 3, A B C D, E F G H, J K M N, P Q R S, T V W X, Y Z 4 5, 6 7 8 9");
  auto back = ParseCode(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ID + back->Key, c.ID + c.Key);
  EXPECT_EQ(RestoreCodeText(written),
            "Vantory restore code\r\n\r\n0123-ABCD-EFGH-JKMN-PQRS-TVWX-YZ45-6789\r\n\r\nKeep this somewhere safe. "
            "With it, Career, Restore a career with a restore code brings your career back on any computer.\r\n"
            "Anyone with the code can read your career's backups, so don't share it.\r\n");
}

TEST(OnlineSettings, FileKeepsItsKeysInOrderAndRoundTrips) {
  TempDir t;
  Config c;
  c.Server = "https://example.test/";
  c.ID = "0123ABCD";
  c.Key = "EFGHJKMNPQRSTVWXYZ456789";
  // The seconds fall at 22:13:20 UTC; the offset of 3600 makes that 23:13:20+01:00, and the
  // 250,000,000 nanoseconds are written as .25, without trailing zeros.
  c.Since = career::Time{1'700'000'000, 250'000'000, 3600};
  const std::string bytes = c.Bytes();
  // Last was not set and is written as year 1, while an unset Name leaves its key out.
  EXPECT_EQ(bytes,
            "{\n \"server\": \"https://example.test/\",\n \"id\": \"0123ABCD\",\n \"key\": \"EFGHJKMNPQRSTVWXYZ456789\",\n"
            " \"since\": \"2023-11-14T23:13:20.25+01:00\",\n \"last_backup\": \"0001-01-01T00:00:00Z\"\n}");
  writeFile(t.path / "online.json", bytes);
  auto l = LoadConfig((t.path / "online.json").string());
  EXPECT_FALSE(l.err);
  EXPECT_EQ(l.cfg.ID, c.ID);
  EXPECT_EQ(l.cfg.Since, c.Since);
  EXPECT_EQ(l.cfg.Last.unixSeconds, career::zeroUnixSeconds);
  c.Name = "Ace";
  EXPECT_NE(c.Bytes().find("\"name\": \"Ace\""), std::string::npos);
}

TEST(OnlineSettings, DamagedFilesReportWhatWasDecoded) {
  TempDir t;
  EXPECT_TRUE(LoadConfig((t.path / "missing.json").string()).err);
  // The id is good and the date is not: the error is reported, yet the ID stays readable in cfg.
  writeFile(t.path / "a.json", "{\"id\": \"0123ABCD\", \"since\": \"yesterday\"}");
  auto l = LoadConfig((t.path / "a.json").string());
  EXPECT_TRUE(l.err);
  EXPECT_EQ(l.cfg.ID, "0123ABCD");
  writeFile(t.path / "b.json", "{\"id\": ");
  EXPECT_TRUE(LoadConfig((t.path / "b.json").string()).err);
}
