/*
 * Drives the career record through its public calls and compares exact results: bytes on disk,
 * decoder messages, balances and spoken sentences. The file tests turn careers into bytes and back
 * against fixtures under VANTORY_FIXTURES, and those that write do so in directories under
 * VANTORY_BUILD_DIR that are emptied first. The money, ledger, car and spares tests change one
 * career in memory step by step, so later expectations depend on the earlier calls in the same
 * test. Two tests change the time zone of the whole process through a scope guard, which puts the
 * old one back when the test ends.
 */
#include "career/career.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "vuveru/catalog.h"
#include "career_fixture.h"

namespace career {
namespace {

using namespace testing;

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, which the byte-for-byte comparisons need. A
// file that can't be opened gives an empty string, so a missing fixture shows up as a mismatch and
// not as a read error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever was there. The stream is flushed and closed on leaving the function, so a Load
// right after it sees all the bytes. Write errors aren't reported, and the parent directory must
// already exist.
void writeFile(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

fs::path scratch(std::string_view name) {
  fs::path dir = fs::path(VANTORY_BUILD_DIR) / "career_scratch" / std::string(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Sets the process's zone for one test and puts the old one back.
struct Zone {
  // A copy, because the text getenv points to may be gone once setenv changes the variable.
  std::string old;
  // Tells an unset TZ from one set to empty text, which old alone could not.
  bool had = false;
  explicit Zone(const char* tz) {
    if (const char* o = std::getenv("TZ")) {
      old = o;
      had = true;
    }
    setenv("TZ", tz, 1);
    // setenv changes only the environment; tzset makes the C library take up the new zone.
    tzset();
  }
  // Guards may be nested: the later one is destroyed first and restores the zone of the earlier
  // one, which then restores the original.
  ~Zone() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

// Pins the written form to the byte: key order, spacing, and the start time with its quarter
// second and offset. The opening money is in the bank but doesn't count as earned.
TEST(CareerFile, NewCareerWritesTheGoldenFile) {
  const Career c = New(at("2026-12-19T17:42:05.25-05:00"), "Keystone Raceway Park", "Street Sedan (career)",
                       "Street Sedan");
  auto bytes = c.Bytes();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().msg;
  EXPECT_EQ(*bytes, readFile(fs::path(VANTORY_FIXTURES) / "new_career.json"));
  EXPECT_EQ(c.Money, 10000);
  EXPECT_EQ(c.Stats.Earned, 0);
}

// Nothing may be normalised between reading and writing: not the ampersand and angle brackets in
// the car's name, not the different offsets, not an empty list. The checks in between show that
// the values were really parsed.
TEST(CareerFile, LoadThenBytesKeepsEveryByte) {
  const fs::path fixture = fs::path(VANTORY_FIXTURES) / "event_and_bet.json";
  auto c = Load(fixture);
  ASSERT_TRUE(c.has_value()) << c.error().msg;
  ASSERT_TRUE(c->Event.has_value());
  EXPECT_EQ(c->Event->Bet, 500);
  EXPECT_EQ(c->Event->Field, List<int64_t>{4});
  EXPECT_EQ(c->Car, "Nova & Co <career>");
  EXPECT_EQ(c->Money, -35);
  EXPECT_TRUE(c->Spares.empty());
  // A list remembers whether the file said null or []. Both are empty, but they are written
  // differently.
  EXPECT_FALSE(c->Spares.null);
  ASSERT_EQ(c->Ledger.size(), 3u);
  // The offset is kept in seconds beside the instant. For -09:30 the sign covers the minutes too:
  // -(32400 + 1800) = -34200.
  EXPECT_EQ(c->Ledger[1].When.offsetSeconds, 2 * 3600);
  EXPECT_EQ(c->Ledger[1].When.nanos, 123456789);
  EXPECT_EQ(c->Ledger[2].When.offsetSeconds, -(9 * 3600 + 30 * 60));
  EXPECT_DOUBLE_EQ(c->Cars[0].Damage, 0.137);
  auto bytes = c->Bytes();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().msg;
  EXPECT_EQ(*bytes, readFile(fixture));
}

// What a file leaves out or writes as null reads as nothing, and is written back the way it was.
TEST(CareerFile, MissingAndNullKeys) {
  {
    // An unknown key such as extra is accepted, but it is gone from the next write.
    auto c = Decode(R"({"money": 5, "spares": null, "sponsors": [], "extra": {"x": 1}})");
    ASSERT_TRUE(c.has_value()) << c.error().msg;
    EXPECT_EQ(c->Money, 5);
    EXPECT_TRUE(c->Spares.empty());
    EXPECT_FALSE(c->Event.has_value());
    EXPECT_TRUE(c->Cars.empty());
    EXPECT_EQ(c->Started, Time{});
    auto bytes = c->Bytes();
    ASSERT_TRUE(bytes.has_value());
    // A missing start time reads as the zero Time and is then written out as the first instant of
    // year 1, while a missing event stays out of the file.
    EXPECT_NE(bytes->find("\"started\": \"0001-01-01T00:00:00Z\""), std::string::npos);
    EXPECT_NE(bytes->find("\"spares\": null"), std::string::npos);
    EXPECT_NE(bytes->find("\"sponsors\": []"), std::string::npos);
    EXPECT_EQ(bytes->find("extra"), std::string::npos);
    EXPECT_EQ(bytes->find("\"event\""), std::string::npos);
  }
  {
    // Test and tune: no bet to write, and a field that was never set.
    auto c = Decode(R"({"event": {"kind": "test and tune", "track": "Home", "bet": 0}})");
    ASSERT_TRUE(c.has_value()) << c.error().msg;
    ASSERT_TRUE(c->Event.has_value());
    auto bytes = c->Bytes();
    ASSERT_TRUE(bytes.has_value());
    // A bet of 0 drops its key, but a field list that was never set keeps its key with null.
    EXPECT_EQ(bytes->find("\"bet\""), std::string::npos);
    EXPECT_NE(bytes->find("\"field\": null"), std::string::npos);
  }
}

// A damaged or half-written file is an error the caller can tell from a missing one, with the
// decoder's own message kept.
TEST(CareerFile, DamagedFilesAreDecodeErrors) {
  // The cut of a single byte is an error only if it takes the closing brace, so the golden file
  // must end without a newline.
  const std::string golden = readFile(fs::path(VANTORY_FIXTURES) / "new_career.json");
  // The messages carry the path to the bad value, with list places counted from 0: ledger[1].when
  // belongs to the second entry. 9223372036854775808 is one more than an int64_t can hold and is
  // refused, not wrapped.
  const struct {
    std::string bytes;
    const char* msg;
  } cases[] = {
      {"", "career file: unexpected end of JSON input"},
      {golden.substr(0, golden.size() / 2), "career file: unexpected end of JSON input"},
      {golden.substr(0, golden.size() - 1), "career file: unexpected end of JSON input"},
      {"null", "career file: not a career record"},
      {"[1, 2]", "career file: not a career record"},
      {"{\"money\": \"lots\"}", "career file: money: not a whole number"},
      {"{\"money\": 1.5}", "career file: money: not a whole number"},
      {"{\"money\": 9223372036854775808}", "career file: money: not a whole number"},
      {"{\"cars\": {}}", "career file: cars: not a list"},
      {"{\"cars\": [{\"damage\": \"none\"}]}", "career file: cars[0].damage: not a number"},
      {"{\"ledger\": [{}, {\"when\": \"yesterday\"}]}", "career file: ledger[1].when: bad time stamp \"yesterday\""},
      {"{\"ledger\": [{\"when\": \"2026-02-30T00:00:00Z\"}]}",
       "career file: ledger[0].when: bad time stamp \"2026-02-30T00:00:00Z\""},
      {"{\"stats\": []}", "career file: stats: not an object"},
      {"{\"sponsors\": [\"hometown\", 3]}", "career file: sponsors[1]: not a text"},
      {"{\"event\": {\"out\": 1}}", "career file: event.out: not true or false"},
      {"{\"event\": {\"field\": [1, 2.5]}}", "career file: event.field[1]: not a whole number"},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.bytes;
    EXPECT_EQ(r.error().kind, Error::decode) << c.bytes;
    EXPECT_EQ(r.error().msg, c.msg) << c.bytes;
    // cause is the message without its prefix, so the two have to stay in step.
    EXPECT_EQ("career file: " + r.error().cause, r.error().msg);
  }
}

// A caller that took a damaged file for a missing one could start a new career over it, so the two
// differ both in kind and in the missing flag.
TEST(CareerFile, LoadKeepsADamagedFileAndTellsItFromAMissingOne) {
  const fs::path dir = scratch("damaged");
  const fs::path path = Path(dir);
  EXPECT_EQ(path, dir / "career" / "career.json");
  EXPECT_EQ(CarsDir(dir), dir / "career" / "cars");

  auto missing = Load(path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Error::read);
  EXPECT_TRUE(missing.error().missing);

  // scratch makes only dir itself, and an ofstream creates no directories, so the career directory
  // must exist before the write.
  fs::create_directories(path.parent_path());
  const std::string half = "{\n \"version\": 1,\n \"money\": 123";
  writeFile(path, half);
  auto damaged = Load(path);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind, Error::decode);
  EXPECT_FALSE(damaged.error().missing);
  // A failed Load leaves the bytes in place, so the file can still be rescued.
  EXPECT_EQ(readFile(path), half);
}

// A save that can't finish leaves the old career as it was.
TEST(CareerFile, SaveReplacesTheFileWholeOrNotAtAll) {
  const fs::path dir = scratch("save");
  const fs::path path = Path(dir);
  Career c = New(at("2026-05-01T10:00:00+01:00"), "Home", "Car", "Model");
  // The career directory doesn't exist yet at this point, so Save has to create it.
  ASSERT_TRUE(Save(path, c).has_value());
  const std::string first = readFile(path);
  EXPECT_EQ(first, c.Bytes().value());

  c.Earn(at("2026-05-01T11:00:00+01:00"), "Signed with Hometown Auto Parts", 100);
  // The name must match the one Save uses, or nothing is blocked. A directory can't be opened as a
  // file, so Save fails before it would replace the career.
  fs::create_directory(path.string() + ".tmp");  // the temporary file can't be made
  auto blocked = Save(path, c);
  EXPECT_FALSE(blocked.has_value());
  EXPECT_EQ(readFile(path), first);

  fs::remove(path.string() + ".tmp");
  // The refused save left c as it was, so this retry writes the 100 dollars earned in between.
  ASSERT_TRUE(Save(path, c).has_value());
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  auto back = Load(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c);
}

// Bytes has to fail here, since JSON has no NaN and a time stamp has only four digits for its
// year. Otherwise a save could produce a file that Load then refuses.
TEST(CareerFile, AValueTheFileCantHoldIsAnEncodingError) {
  Career c = New(at("2026-05-01T10:00:00Z"), "Home", "Car", "Model");
  c.Cars[0].Damage = std::nan("");
  EXPECT_FALSE(c.Bytes().has_value());
  // Mended first, so that the second failure can only come from the time.
  c.Cars[0].Damage = 0;
  c.Ledger[0].When.unixSeconds = 253402300800;  // the year 10000
  EXPECT_FALSE(c.Bytes().has_value());
}

TEST(TimeStamps, WriteAndRead) {
  // Writing brings a stamp to one form: trailing zeros of the fraction go, at most nine digits
  // stay, and +00:00 becomes Z. The 1969 row lies half a second before the epoch and must keep its
  // fraction. Reading wants a T, an offset with a colon, a date that exists and nothing after the
  // end, so 29 February passes for 2024 and fails for 2025.
  const struct {
    const char* in;
    const char* out;  // nullptr: not a time stamp
  } cases[] = {
      {"2026-12-19T17:42:05.25-05:00", "2026-12-19T17:42:05.25-05:00"},
      {"2026-12-19T17:42:05.250000000-05:00", "2026-12-19T17:42:05.25-05:00"},
      {"2026-12-19T17:42:05.1234567891+00:00", "2026-12-19T17:42:05.123456789Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z"},
      {"2026-07-05T00:00:00+14:00", "2026-07-05T00:00:00+14:00"},
      {"2026-07-05T00:00:00", nullptr},
      {"2026-07-05 00:00:00Z", nullptr},
      {"2026-07-05T24:00:00Z", nullptr},
      {"2026-13-05T00:00:00Z", nullptr},
      {"2025-02-29T00:00:00Z", nullptr},
      {"2026-07-05T00:00:00.Z", nullptr},
      {"2026-07-05T00:00:00+0200", nullptr},
      {"2026-07-05T00:00:00Zjunk", nullptr},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.in);
    if (!c.out) {
      EXPECT_FALSE(t.has_value()) << c.in;
      continue;
    }
    ASSERT_TRUE(t.has_value()) << c.in;
    EXPECT_EQ(FormatTime(*t).value_or("?"), c.out) << c.in;
  }
  // The same instant in two zones.
  EXPECT_EQ(at("2026-07-04T23:30:00+02:00").unixSeconds, at("2026-07-04T21:30:00Z").unixSeconds);
}

TEST(TimeStamps, TheLocalZoneIsTheOneInForceAtThatMoment) {
  Zone z("America/New_York");
  // New York is five hours behind UTC in January and four in July, so the offset must be looked up
  // for the instant given, not for the day the test runs.
  const Time winter = InLocalZone(at("2026-01-15T12:00:00Z").unixSeconds, 0);
  const Time summer = InLocalZone(at("2026-07-15T12:00:00Z").unixSeconds, 7);
  EXPECT_EQ(winter.offsetSeconds, -5 * 3600);
  EXPECT_EQ(summer.offsetSeconds, -4 * 3600);
  // Noon UTC less four hours is 08:00, and 7 nanoseconds keep their eight leading zeros.
  EXPECT_EQ(FormatTime(summer).value_or("?"), "2026-07-15T08:00:00.000000007-04:00");
  Zone east("XYZ-3");  // three hours east of UTC, no summer time
  // In this form of TZ a minus sign means east of Greenwich. With no summer time the offset is the
  // same on whatever day the test runs.
  EXPECT_EQ(Now().offsetSeconds, 3 * 3600);
}

TEST(Ledger, KeepsTheNewestEntriesUpToItsCap) {
  Career c;
  const Time t = at("2026-01-01T00:00:00Z");
  // The ledger starts empty, so 501 entries are one over the cap of 500 and push out entry 1
  // alone.
  for (int i = 1; i <= 501; ++i) c.add(t, "entry " + std::to_string(i), i);
  ASSERT_EQ(c.Ledger.size(), ledgerCap);
  EXPECT_EQ(c.Ledger[0].Text, "entry 2");
  EXPECT_EQ(c.Ledger.back().Text, "entry 501");
  // The sum is 125,751. Adding up the ledger instead would give one dollar less, because entry 1
  // is gone.
  EXPECT_EQ(c.Money, 501 * 502 / 2);  // every entry moved money, dropped or not
  // An amount of 0 still makes an entry through add, unlike Earn and Spend. Of 1200 entries the
  // last 500 stay, beginning with 701.
  for (int i = 502; i <= 1200; ++i) c.add(t, "entry " + std::to_string(i), 0);
  EXPECT_EQ(c.Ledger.size(), ledgerCap);
  EXPECT_EQ(c.Ledger[0].Text, "entry 701");
}

TEST(Money, EveryChangeWritesOneEntry) {
  const Time t = at("2026-01-01T09:00:00-06:00");
  Career c = New(t, "Home", "Car", "Model");

  // Exactly the balance is enough.
  ASSERT_TRUE(c.Spend(t, "Travel to Far", 10000).has_value());
  EXPECT_EQ(c.Money, 0);
  // New has already written the opening money as the first entry, so the travel is the second.
  ASSERT_EQ(c.Ledger.size(), 2u);
  EXPECT_EQ(c.Ledger.back(), (Entry{t, "Travel to Far", -10000}));

  // Nothing to spend writes nothing.
  ASSERT_TRUE(c.Spend(t, "Nothing", 0).has_value());
  // A negative price succeeds like a price of 0 and must not turn into a credit.
  ASSERT_TRUE(c.Spend(t, "Nothing", -5).has_value());
  EXPECT_EQ(c.Ledger.size(), 2u);

  // Too little money is refused whole.
  const Career before = c;
  // One dollar against an empty bank is the smallest possible refusal. Comparing with the copy
  // also catches an entry written before the balance was checked.
  auto refused = c.Spend(t, "Engine repair", 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::notEnoughMoney);
  EXPECT_EQ(refused.error().msg, "not enough money");
  EXPECT_EQ(c, before);

  // Running costs are taken anyway.
  c.Charge(t, "Fuel 0.4 gallons and tire wear", 9);
  EXPECT_EQ(c.Money, -9);
  EXPECT_EQ(c.Ledger.back().Amount, -9);
  EXPECT_TRUE(c.Status().starts_with("minus 9 dollars in the bank."));

  // Winnings count as earned; money added directly does not.
  c.Earn(t, "Won the bracket race at Home", 600);
  c.Earn(t, "Nothing", 0);
  c.add(t, "Sold used cam: Big", 613);
  // -9 + 600 + 613 = 1204. The ledger then holds the opening money, travel, fuel, the win and the
  // cam, since earning 0 left no line.
  EXPECT_EQ(c.Money, 1204);
  EXPECT_EQ(c.Stats.Earned, 600);
  EXPECT_EQ(c.Ledger.size(), 5u);

  // The balance adds up from the ledger.
  int64_t sum = 0;
  // This holds only while the ledger is below its cap and nobody sets Money directly.
  for (const auto& e : c.Ledger) sum += e.Amount;
  EXPECT_EQ(sum, c.Money);
}

TEST(Status, SpokenStatus) {
  const Time t = at("2026-01-01T09:00:00Z");
  // This local hides the fixture's function of the same name. Each changed case below starts from
  // its own copy of it.
  const Career fresh = New(t, "Keystone Raceway Park", "Street Sedan (career)", "Street Sedan");
  const struct {
    const char* what;
    Career c;
    const char* status;
  } cases[] = {
      {"new", fresh,
       "10,000 dollars in the bank. Your car: Street Sedan (career). At your home track, Keystone Raceway Park. "
       "Record: 0 events, 0 won; rounds 0 won, 0 lost."},
      {"away, damaged, grudges, bests, sponsors",
       [&] {
         Career c = fresh;
         c.Money = 1234567;
         c.Venue = "Lone Star Dragway";
         // 34.5 percent, spoken as 35.
         c.Cars[0].Damage = 0.345;
         // The values go in by position, so reordering the fields of Stats could change this case
         // without a compile error. From the second on they are spoken as 7 rounds won, 4 lost, 5
         // events, 1 won, and grudge races 2 won, 1 lost; 11.4321 and 7.0006 are rounded to
         // thousandths.
         c.Stats = Stats{30, 7, 4, 5, 1, 2, 1, 11.4321, 7.0006, 0};
         // A sponsor the game doesn't know is skipped. When no known one is left, as in the next
         // case, the whole sentence goes.
         c.Sponsors = {"hometown", "nobody", "quartermile"};
         return c;
       }(),
       "1,234,567 dollars in the bank. Your car: Street Sedan (career). Engine damage 35 percent. At Lone Star "
       "Dragway; your home track is Keystone Raceway Park. Record: 5 events, 1 won; rounds 7 won, 4 lost; grudge "
       "races 2 won, 1 lost. Best quarter mile 11.432. Best eighth mile 7.001. Sponsors: Hometown Auto Parts, "
       "Quarter Mile Speed Shop."},
      {"damage just under the mark, one grudge loss, an unknown sponsor only",
       [&] {
         Career c = fresh;
         // Damage of 0.01 isn't spoken, while a single grudge loss is enough to bring in the
         // grudge races.
         c.Cars[0].Damage = 0.01;
         c.Stats.GrudgeLoss = 1;
         c.Stats.BestEighth = 6.4;
         c.Sponsors = {"nobody"};
         return c;
       }(),
       "10,000 dollars in the bank. Your car: Street Sedan (career). At your home track, Keystone Raceway Park. "
       "Record: 0 events, 0 won; rounds 0 won, 0 lost; grudge races 0 won, 1 lost. Best eighth mile 6.400."},
      {"the named car is missing: the first car speaks for it",
       [&] {
         Career c = fresh;
         c.Car = "Sold car";
         // The name comes from Car even when no such car exists, but the damage comes from the
         // first car. It isn't capped at 100 percent.
         c.Cars[0].Damage = 1.5;
         return c;
       }(),
       "10,000 dollars in the bank. Your car: Sold car. Engine damage 150 percent. At your home track, Keystone "
       "Raceway Park. Record: 0 events, 0 won; rounds 0 won, 0 lost."},
      {"no cars",
       [&] {
         Career c = fresh;
         // With no car to ask, the damage is left out and the stored name is still spoken.
         c.Cars = {};
         c.Money = 0;
         return c;
       }(),
       "0 dollars in the bank. Your car: Street Sedan (career). At your home track, Keystone Raceway Park. Record: "
       "0 events, 0 won; rounds 0 won, 0 lost."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.c.Status(), c.status) << c.what;
}

TEST(Ledger, SpokenLinesShowTheClockTheEntryWasMadeOn) {
  // The computer's own zone must not move the times.
  Zone z("America/Los_Angeles");
  Career c;
  // None of the four offsets is that of Los Angeles, so a conversion to local time would move the
  // hours. The stamps also test the edges of the 12-hour clock: 00:05 is 12:05 AM, 12:30 stays PM,
  // and 23:59:59.9 isn't rounded into the next day.
  c.add(at("2026-03-01T00:05:00Z"), "Starting money", 10000);
  c.add(at("2026-07-04T23:59:59.9+02:00"), "Fuel 1.5 gallons and tire wear", -12);
  c.add(at("2026-07-05T12:30:00-09:30"), "Returned a part", 0);
  c.add(at("2026-11-09T13:07:00+05:45"), "Won the bracket race at Home", 1250);
  const std::vector<std::string> all = {
      "Nov 9 1:07 PM: Won the bracket race at Home, plus 1,250 dollars",
      "Jul 5 12:30 PM: Returned a part, plus 0 dollars",
      "Jul 4 11:59 PM: Fuel 1.5 gallons and tire wear, minus 12 dollars",
      "Mar 1 12:05 AM: Starting money, plus 10,000 dollars",
  };
  // Lines come newest first, the reverse of the ledger. A limit above the number of entries gives
  // them all, and zero or less gives none.
  EXPECT_EQ(c.LedgerLines(60), all);
  EXPECT_EQ(c.LedgerLines(2), std::vector<std::string>(all.begin(), all.begin() + 2));
  EXPECT_TRUE(c.LedgerLines(0).empty());
  EXPECT_TRUE(c.LedgerLines(-1).empty());
}

TEST(Cars, CurrentCarFallsBackToTheFirst) {
  Career c = New(at("2026-01-01T00:00:00Z"), "Home", "A", "Model");
  c.Cars.push_back(Car{"B", "Model", 0, 0});
  c.Car = "B";
  ASSERT_NE(c.CurrentCar(), nullptr);
  EXPECT_EQ(c.CurrentCar()->Name, "B");
  c.Car = "gone";
  EXPECT_EQ(c.CurrentCar()->Name, "A");
  // The pointer leads into Cars and isn't a copy, so the change shows in the career. Fetch it
  // again after the list changes.
  c.CurrentCar()->Passes = 3;
  EXPECT_EQ(c.Cars[0].Passes, 3);
  c.Cars = {};
  // With no cars there is nothing to fall back to, so callers have to check for null.
  EXPECT_EQ(c.CurrentCar(), nullptr);
}

TEST(Spares, TakeSpareTakesTheOldestMatch) {
  Career c = New(at("2026-01-01T00:00:00Z"), "Home", "A", "Model");
  c.AddSpare({"Cam", "Big", 1225, "A"});
  c.AddSpare({"Cam", "Big", 1225, "B"});
  c.AddSpare({"Cam", "Big", 999, "A"});
  c.AddSpare({"Heads", "Ported", 3200, "A"});
  // Step, option and car must all match, letter case included.
  EXPECT_FALSE(c.TakeSpare("Cam", "big", "A"));
  EXPECT_TRUE(c.TakeSpare("Cam", "Big", "A"));
  ASSERT_EQ(c.Spares.size(), 3u);
  EXPECT_EQ(c.Spares[0].Car, "B");
  // The first call took the match bought for 1225 and left the one for 999, and the others kept
  // their order.
  EXPECT_EQ(c.Spares[1].Paid, 999);
  EXPECT_EQ(c.Spares[2].Step, "Heads");
  // An emptied shelf is written as an empty list, not as none.
  EXPECT_TRUE(c.TakeSpare("Cam", "Big", "A"));
  EXPECT_TRUE(c.TakeSpare("Cam", "Big", "B"));
  EXPECT_TRUE(c.TakeSpare("Heads", "Ported", "A"));
  EXPECT_FALSE(c.TakeSpare("Heads", "Ported", "A"));
  EXPECT_NE(c.Bytes().value().find("\"spares\": [],"), std::string::npos);
}

TEST(Spares, SellValueIsHalfRoundedUp) {
  // Half of 125 is 62.5, which gives 63. A part with no price, or a negative one, is worth 0.
  const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {-40, 0}, {1, 1}, {3, 2}, {4, 2}, {125, 63}, {1225, 613}};
  for (auto [paid, value] : cases) EXPECT_EQ((Spare{"Cam", "Big", paid, "A"}).SellValue(), value) << paid;
}

TEST(Cars, StartingCarsAreTheStreetClassByName) {
  const auto cars = StartingCars();
  size_t street = 0;
  // Adds 1 for each match. Counting from the catalog keeps the test right when street cars are
  // added.
  for (const auto& m : vuveru::Catalog()) street += m.Class == "Street";
  EXPECT_EQ(cars.size(), street);
  // With a single car the order check below would compare nothing.
  EXPECT_GT(cars.size(), 1u);
  for (size_t i = 0; i < cars.size(); ++i) {
    EXPECT_EQ(cars[i]->Class, "Street");
    if (i > 0) {
      EXPECT_LE(cars[i - 1]->Name, cars[i]->Name);
    }
  }
}

}  // namespace
}  // namespace career
