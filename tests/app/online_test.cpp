// Cloud backup and restoring a backup in the running game, against the loopback stand-in of the
// game's server, on the game's hand-moved clock.
#include <sys/stat.h>

#include "game_fixture.h"
#include "../online/test_server.h"
#include "career/career.h"
#include "online/archive.h"
#include "app/files.h"
#include "ecu/tune_file.h"
#include "vuveru/car_file.h"
#include "vuveru/catalog.h"

namespace {

using nlohmann::json;

struct OnlineGame : Game {
  // A reference to a shared server, not one per fixture: a second OnlineGame built with fresh
  // false finds the backups that the first one left there.
  TestServer& s = server();
  // fresh: the server forgets every player and backup first.
  explicit OnlineGame(bool fresh = true) {
    if (fresh) s.reset();
    // Set here so that it is in place before a test calls start(). The lambda holds this, so the
    // fixture must stay where it was built.
    adjust = [this](app::Options& o) {
      o.server = s.https();
      o.serverCA = s.cert;
      // The start's update check goes to the stand-in too, never out.
      o.update.Server = s.https();
      o.update.CAFile = s.cert;
    };
  }
  fs::path careerDir() const { return dataDir() / "career"; }

  // A new career in memory and on disk, with its car file, as starting one leaves it.
  void newCareer(const std::string& car = "Nova (career)") {
    std::lock_guard l(a->mu);
    a->cr.c = std::make_shared<career::Career>(career::New(career::Now(), "Test Track", car, ""));
    // A failed ASSERT in a helper returns from the helper alone; the test that called it runs on,
    // already marked as failed.
    ASSERT_TRUE(career::Save(career::Path(a->dir), *a->cr.c));
    fs::create_directories(careerDir() / "cars");
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before a
    // backup can read them. Binary mode keeps them exact.
    std::ofstream(careerDir() / "cars" / (car + ".json"), std::ios::binary) << "{\"Name\": \"" << car << "\"}";
  }
  void careerSave() {
    std::lock_guard l(a->mu);
    a->saveCareer();
  }
  // The game's clock moves on by whole beats of the backup timer.
  void beats(int n) {
    // One beat at a time, not one long jump: the timer gets its look at each 5 second mark, so
    // beats(4) is 20 game seconds with four looks.
    for (int i = 0; i < n; i++) {
      clock->advance(5s);
      a->timers.runDue();
      // The timer's thread looks at once; give it that look before the next beat.
      std::this_thread::sleep_for(20ms);
      // An upload started in this beat must end before the clock moves on, or its result would be
      // stamped with a later game time.
      waitFor([&] { return !a->ol.running; });
    }
  }
  // Builds the menu afresh on each call, so labels and values show the state of that moment. A
  // label that isn't there fails the test and gives back an empty item.
  menu::Item onlineItem(const std::string& label) {
    std::lock_guard l(a->mu);
    auto m = a->onlineMenu();
    int i = m.find(label);
    EXPECT_GE(i, 0) << label;
    return i >= 0 ? m.Items[size_t(i)] : menu::Item{};
  }
  // The lookup takes and releases the lock before this method takes it again, so the two never
  // nest. The item's action then runs with the lock held.
  void choose(const std::string& label) {
    auto item = onlineItem(label);
    std::lock_guard l(a->mu);
    item.Do();
  }
  // Registration from the Online menu, through the first backup.
  void turnOn() {
    choose("Turn on cloud backup");
    // The spoken result is the sign that the first backup went through, so a test that goes on
    // from here can count on one upload.
    ASSERT_TRUE(saidContaining("Backed up: ", 15s));
  }
  // Picks from the server's log by method and by the start of the path. The prefix "/v1/backups"
  // also fits "/v1/backups/latest", so it takes the method to tell an upload from a download.
  std::vector<json> requests(const std::string& method, const std::string& pathPrefix) {
    std::vector<json> out;
    for (const auto& r : s.log())
      if (r["method"] == method && r["path"].get<std::string>().rfind(pathPrefix, 0) == 0) out.push_back(r);
    return out;
  }
  size_t uploads() { return requests("POST", "/v1/backups").size(); }
  // Waits for at least n uploads in all, not n more; callers pass the earlier count plus one.
  bool waitUploads(size_t n) {
    // Real time, because the game's clock stands still unless a test moves it and a limit on that
    // clock would never run out.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (uploads() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    // The server can log a request before the game has dealt with the answer, so the count alone
    // isn't enough: running must drop too.
    return uploads() >= n && waitFor([&] { return !a->ol.running; });
  }
  // Empty while backup is off, since the settings exist only once a registration or a restore has
  // made them.
  std::string code() {
    std::lock_guard l(a->mu);
    return a->ol.cfg ? a->ol.cfg->Code() : "";
  }
};

// Reads bytes as they are. A file that can't be opened gives an empty string rather than an error,
// so comparing with non-empty text also catches a missing file.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Masks off the file type and keeps the permission bits: a plain file with mode 0100600 gives
// 0600. The zeroed struct makes a missing file read as 0, which no check here accepts.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Every file under the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Names are relative to the folder and use forward slashes, so snapshots of two different
  // folders can be compared with ==. Empty folders don't show up in it.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).generic_string()] = fileText(e.path());
  return out;
}

}  // namespace

TEST(CloudBackup, TurningItOnSavesTheCodeSpeaksItAndMakesTheFirstBackup) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  EXPECT_EQ(g.onlineItem("Turn on cloud backup").Label, "Turn on cloud backup");
  // Marks where the console stood, so the search for the key further down covers just what
  // registration and the first backup print.
  const size_t printedBefore = g.console().size();
  g.turnOn();
  const std::string code = g.code();
  // 32 letters and numbers with 7 separators between eight groups of four: 32 + 7 = 39.
  ASSERT_EQ(code.size(), 39u);
  EXPECT_TRUE(g.saidContaining("Turning on cloud backup."));
  EXPECT_TRUE(g.saidContaining("Cloud backup is on. Your restore code is " + online::Spoken(code) +
                               ". It's saved in the file restore code dot t x t in the game's career folder; keep a copy "
                               "somewhere safe. Making the first backup now."));
  // The two files are the career and its one car. The settings and the restore code already lie in
  // the same folder but are not counted, as the archive's list at the end of the test confirms.
  EXPECT_TRUE(g.saidContaining("Backed up: 10,000 dollars, Nova (career), Test Track, 2 files."));
  // The key is spoken, never printed.
  std::string key;
  {
    std::lock_guard l(g.a->mu);
    key = g.a->ol.cfg->Key;
  }
  for (const auto& line : g.consoleSince(printedBefore)) EXPECT_EQ(line.find(key), std::string::npos) << line;

  // Saves are written in the background, so the files can't be read until the queue is empty.
  ASSERT_TRUE(app::waitForSaves(5s));
  const fs::path cfgPath = g.careerDir() / "online.json", codePath = g.careerDir() / "restore code.txt";
  // Readable and writable by the owner alone: whoever has the code can fetch the backups.
  EXPECT_EQ(modeOf(cfgPath), 0600u);
  EXPECT_EQ(modeOf(codePath), 0600u);
  EXPECT_EQ(fileText(codePath), online::RestoreCodeText(code));
  const std::string cfgText = fileText(cfgPath);
  // Collects where each key stands in the text, to check the order of writing. A missing key gives
  // npos, the largest value: in the middle it breaks the sorting, and at the end the check on
  // back() catches it.
  std::vector<size_t> at;
  for (const char* k : {"\"server\"", "\"id\"", "\"key\"", "\"since\"", "\"last_backup\""}) at.push_back(cfgText.find(k));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << cfgText;
  auto loaded = online::LoadConfig(cfgPath.string());
  EXPECT_FALSE(loaded.err);
  EXPECT_EQ(loaded.cfg.Server, g.s.https());
  EXPECT_EQ(loaded.cfg.Code(), code);
  EXPECT_NE(loaded.cfg.Last, online::Time{}) << "the first backup's time is kept";

  // Registration, the backup with its summary, then the statistics.
  std::vector<json> log;
  for (const auto& r : g.s.log())
    if (r["path"] != "/v1/update") log.push_back(r);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], "/v1/players");
  EXPECT_EQ(log[1]["path"], "/v1/backups");
  EXPECT_EQ(log[1]["headers"]["X-Vtry-Summary"], "10,000 dollars, Nova (career), Test Track");
  EXPECT_EQ(log[1]["headers"]["Content-Type"], "application/gzip");
  EXPECT_EQ(log[2]["path"], "/v1/stats");
  // The log keeps bodies in base64, so they are decoded before comparing. The whole text is
  // compared, which pins down key order and spacing as well.
  EXPECT_EQ(base64Decode(log[2]["body"]), R"({"earned":0,"event_wins":0})");
  // Archive names start at the data folder, not the career folder, which lets one archive also
  // carry tunes and ghosts.
  EXPECT_EQ(online::Files(base64Decode(log[1]["body"])).value(),
            (std::vector<std::string>{"career/career.json", "career/cars/Nova (career).json"}));

  // The menu now has the registered items; the status reads the backup just made.
  EXPECT_EQ(g.onlineItem("Back up now").Value(), "last backup just now");
  // With no name set, the first four characters of the code stand in for one.
  EXPECT_EQ(g.onlineItem("Your racing name").Value(), "not set: the boards call you Racer " + code.substr(0, 4));
  g.choose("Your restore code");
  EXPECT_TRUE(g.saidContaining("Your restore code: " + online::Spoken(code) +
                               ". It's also in the file restore code dot t x t, in the career folder."));
}

TEST(CloudBackup, ARefusedRegistrationLeavesBackupOff) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  // next() scripts the answer to one coming request, so it is set right before the action that
  // sends that request.
  g.s.next({{"status", 503}, {"body", ""}});
  g.choose("Turn on cloud backup");
  EXPECT_TRUE(g.saidContaining("Cloud backup couldn't be turned on: the server said: 503 Service Unavailable.", 10s));
  // Held for the remaining checks, as backupWords() reads the shared state. No settings in memory
  // and none on disk means that a later start won't find a half-made registration.
  std::lock_guard l(g.a->mu);
  EXPECT_FALSE(g.a->ol.cfg);
  EXPECT_EQ(g.a->backupWords(), "off");
  EXPECT_FALSE(fs::exists(g.careerDir() / "online.json"));
}

TEST(CloudBackup, SavesWithinTwentySecondsMakeOneBackupAndAFailedOneIsTriedAgainInFiveMinutes) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  g.turnOn();
  const size_t first = g.requests("POST", "/v1/backups").size();
  ASSERT_EQ(first, 1u);
  // Saves fall at seconds 0 to 9 and leave the clock at 10. One beat brings it to 15, short of the
  // 20 second mark; three more bring it to 30, past it.
  for (int i = 0; i < 10; i++) {
    g.careerSave();
    g.clock->advance(1s);
    g.a->timers.runDue();
  }
  // The first save armed the backup for 20 seconds on; the later ones changed nothing.
  g.beats(1);
  EXPECT_EQ(g.requests("POST", "/v1/backups").size(), first);
  g.beats(3);
  ASSERT_TRUE(g.waitUploads(first + 1));
  // Another 60 seconds on the game's clock, enough for a second backup to show itself if the other
  // saves had left one armed.
  g.beats(12);
  EXPECT_EQ(g.requests("POST", "/v1/backups").size(), first + 1) << "one backup for the ten saves";

  // An automatic backup that fails says nothing and comes back five minutes later.
  g.s.next({{"status", 503}, {"body", ""}});
  g.careerSave();
  // 25 seconds: past the 20 second delay, so the upload has been tried and has failed, at second
  // 20 or 25.
  g.beats(5);
  {
    std::lock_guard l(g.a->mu);
    EXPECT_EQ(g.a->backupWords(), "the last try failed: the server said: 503 Service Unavailable");
  }
  EXPECT_EQ(g.countSaid("The backup didn't go through"), 0);
  const size_t afterFail = g.requests("POST", "/v1/backups").size();
  // 58 beats are 290 seconds. Counted from the failure that makes 290 or 295, still under 300; the
  // two beats after the check bring it to 300 or 305.
  g.beats(58);
  EXPECT_EQ(g.requests("POST", "/v1/backups").size(), afterFail) << "not before five minutes";
  g.beats(2);
  ASSERT_TRUE(g.waitUploads(afterFail + 1));
  // A success must clear the old error, or the menu would go on showing the last try as failed.
  ASSERT_TRUE(g.waitFor([&] { return g.a->ol.lastErr.empty(); }));

  // One the player asks for that fails is spoken and waits for the next save.
  g.s.next({{"status", 503}, {"body", ""}});
  g.choose("Back up now");
  EXPECT_TRUE(g.saidContaining(
      "The backup didn't go through: the server said: 503 Service Unavailable. The game tries again in the background.",
      10s));
  const size_t afterAsked = g.requests("POST", "/v1/backups").size();
  // 350 seconds, well past the five minutes after which an automatic backup would have come back.
  g.beats(70);
  EXPECT_EQ(g.requests("POST", "/v1/backups").size(), afterAsked);
}

// Covers the choice of files: the career folder less its private and temporary files, then the
// tunes and ghosts of each car in the career.
TEST(CloudBackup, TheBackupHoldsTheCareerAndEachCarsTunesAndGhostsOnce) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer("Red");
  {
    std::lock_guard l(g.a->mu);
    // This car exists in memory alone, so its tunes and ghosts can be found only through the
    // career's car list. Its name starts with "Red ", so matching ghosts by that prefix would put
    // its runs under the first car as well.
    g.a->cr.c->Cars.push_back({.Name = "Red Two"});
  }
  const fs::path d = g.dataDir();
  // Writes a file that holds its own relative path, making the folders as needed.
  auto put = [&](const fs::path& rel) {
    fs::create_directories((d / rel).parent_path());
    std::ofstream(d / rel, std::ios::binary) << rel.generic_string();
  };
  // Near misses beside real hits. "Online.JSON" and "notes.TMP" show that the exclusions ignore
  // case, "Red best.txt" has no distance after the name, "Redder" is a longer name and not the
  // car, and cars/Red.json lies outside the career folder.
  for (const char* f : {"career/Online.JSON", "career/notes.TMP", "career/a.restoring", "career/restore code.txt",
                        "career/sub/notes.txt", "career/a.txt", "ghosts/Red 1320.txt", "ghosts/Red 660.txt",
                        "ghosts/Red Two 1320.txt", "ghosts/Redder 1320.txt", "ghosts/Red 1320.txt.tmp",
                        "ghosts/Red best.txt", "cars/Red.json"})
    put(f);
  std::vector<std::string> names;
  std::string tunesRed, tunesTwo;
  {
    std::lock_guard l(g.a->mu);
    // The folder comes from the same function the game uses, so the test needn't know how a car's
    // name turns into a folder name.
    tunesRed = ecu::Dir(d / "tunes", "Red").lexically_relative(d).generic_string();
    tunesTwo = ecu::Dir(d / "tunes", "Red Two").lexically_relative(d).generic_string();
  }
  put(tunesRed + "/street.tune");
  put(tunesTwo + "/race.tune");
  {
    std::lock_guard l(g.a->mu);
    names = g.a->backupFiles();
  }
  // Order counts: the career folder sorted by name, then car by car in the career's order, tunes
  // before ghosts. Pack keeps that order, as the last check shows.
  const std::vector<std::string> want = {"career/a.txt",
                                         "career/career.json",
                                         "career/cars/Red.json",
                                         "career/sub/notes.txt",
                                         tunesRed + "/street.tune",
                                         "ghosts/Red 1320.txt",
                                         "ghosts/Red 660.txt",
                                         tunesTwo + "/race.tune",
                                         "ghosts/Red Two 1320.txt"};
  EXPECT_EQ(names, want);
  auto packed = online::Pack(d, names);
  ASSERT_TRUE(packed);
  EXPECT_EQ(online::Files(*packed).value(), want);
}

TEST(CloudBackup, ABackupNeverPacksAHalfWrittenSave) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  // Two bodies of different letters and lengths: a cut-off file or a mix of the two equals
  // neither, so a torn read can't pass for a whole one.
  const std::string a(300'000, 'a'), b(200'000, 'b');
  // Puts one of the two known bodies in place first. Otherwise an early pack could find the real
  // career there and be counted as torn.
  app::saveLater({career::Path(g.dataDir()).string(), b, false});
  ASSERT_TRUE(app::waitForSaves(5s));
  std::atomic<bool> done{false};
  // Keeps replacing the career file, b and a by turns, while the main thread packs. Waiting after
  // each save lets it reach the disk before the next is queued.
  std::thread saves([&] {
    for (int i = 0; !done; i++) {
      app::saveLater({career::Path(g.dataDir()).string(), i % 2 ? a : b, false});
      app::waitForSaves(1s);
    }
  });
  std::vector<std::string> names;
  {
    std::lock_guard l(g.a->mu);
    names = g.a->backupFiles();
  }
  int torn = 0;
  for (int i = 0; i < 60; i++) {
    // Packs without holding the game's lock, so nothing but the way files are saved and read keeps
    // the two threads apart.
    auto packed = online::Pack(g.dataDir(), names);
    ASSERT_TRUE(packed);
    (void)online::walk(*packed, [&](const std::string& name, const std::string& data) -> std::expected<void, online::Error> {
      // Counts in place of asserting inside the callback; other entries in the archive are passed
      // over.
      if (name == "career/career.json" && data != a && data != b) torn++;
      return {};
    });
  }
  done = true;
  // The thread uses this test's locals by reference, so it has to end before they go.
  saves.join();
  EXPECT_EQ(torn, 0);
}

// Pairs sit on both sides of each change of unit. 119 seconds is cut to one minute, not rounded to
// two; hours run to 47 and days begin at 48, so 71 hours is still 2 days. A time ahead of now
// reads as "just now".
TEST(CloudBackup, AgoWordsCutDownToWholeUnits) {
  const std::pair<std::chrono::seconds, std::string> cases[] = {
      {-5s, "just now"},       {59s, "just now"},          {60s, "a minute ago"},    {119s, "a minute ago"},
      {59min, "59 minutes ago"}, {61min, "an hour ago"},   {47h, "47 hours ago"},    {48h, "2 days ago"},
      {71h, "2 days ago"},     {72h, "3 days ago"}};
  for (const auto& [d, want] : cases) EXPECT_EQ(app::agoWords(d), want) << d.count();
}

namespace {

// The restore's dated folders of the old career.
std::vector<fs::path> setAside(const fs::path& dataDir) {
  // Folders come in no set order, so callers check the count before they use the first one.
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dataDir))
    if (e.path().filename().string().rfind("career before restore ", 0) == 0) out.push_back(e.path());
  return out;
}

// The top menu's item with the label.
menu::Item topItem(OnlineGame& g, const std::string& label) {
  // Returns a copy: the reference into the menu holds only under the lock, and the caller uses the
  // item after the lock is released.
  std::lock_guard l(g.a->mu);
  const auto& m = g.a->nav->top().m;
  int i = m.find(label);
  EXPECT_GE(i, 0) << label << " in " << m.Title;
  return i >= 0 ? m.Items[size_t(i)] : menu::Item{};
}

}  // namespace

TEST(Restore, ABackupFromTheListComesBackWholeAndTheOldCareerIsKept) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  fs::create_directories(g.dataDir() / "ghosts");
  const fs::path ghost = g.dataDir() / "ghosts" / (vuveru::SafeName("Nova (career)") + " 1320.txt");
  std::ofstream(ghost, std::ios::binary) << "ghost as backed up";
  g.turnOn();
  ASSERT_TRUE(app::waitForSaves(5s));
  // Taken from disk, so it also holds the settings and the restore code, which the archive leaves
  // out. Comparing with it later shows that a restore carries those two over unchanged.
  const auto backedUp = snapshot(g.careerDir());
  // The career goes on after the backup; the restore brings the backed-up one back.
  std::ofstream(g.careerDir() / "career.json", std::ios::binary) << "{\"Money\": 5}";
  // A file the archive doesn't have: it must be gone afterwards, which shows that the career
  // folder is replaced and not merged.
  std::ofstream(g.careerDir() / "later.txt", std::ios::binary) << "made after the backup";
  std::ofstream(ghost, std::ios::binary) << "a later ghost";
  const auto before = snapshot(g.careerDir());

  g.choose("Restore a backup");
  EXPECT_TRUE(g.saidContaining("Getting your backups."));
  // The list comes from the server in the background, so the menu opens some time after the
  // choice.
  ASSERT_TRUE(g.waitFor([&] { return g.a->nav->Title() == "Your backups"; }));
  std::string label, intro;
  {
    std::lock_guard l(g.a->mu);
    ASSERT_EQ(g.a->nav->top().m.Items.size(), 1u);
    label = g.a->nav->top().m.Items[0].Label;
    intro = g.a->nav->top().m.Intro;
  }
  EXPECT_EQ(intro, "1 backups, newest first. Enter restores one.");
  EXPECT_TRUE(label.ends_with(": 10,000 dollars, Nova (career), Test Track")) << label;
  {
    // The item is fetched first, since topItem takes the lock itself; only then is the lock taken
    // to open its submenu.
    auto item = topItem(g, label);
    std::lock_guard l(g.a->mu);
    g.a->nav->Open(item.Open);
  }
  auto yes = topItem(g, "Yes, restore it");
  EXPECT_EQ(yes.Help, "Your career on this computer is replaced; what's here now is kept in the folder career before "
                      "restore.");
  {
    std::lock_guard l(g.a->mu);
    yes.Do();
  }
  EXPECT_TRUE(g.saidContaining("Restoring."));
  ASSERT_TRUE(g.saidContaining("Restored: 10,000 dollars in the bank. Your car: Nova (career).", 15s));
  EXPECT_TRUE(g.saidContaining(" Choose Career, Continue to drive."));
  ASSERT_TRUE(app::waitForSaves(5s));

  // Not const, because operator[] adds a missing name with empty text. A file that wasn't restored
  // then shows up as a difference.
  auto now = snapshot(g.careerDir());
  for (const auto& [name, data] : backedUp) EXPECT_EQ(now[name], data) << name;
  EXPECT_FALSE(fs::exists(g.careerDir() / "later.txt"));
  // Ghosts lie outside the career folder, so the backed-up one is written over the later one in
  // its place.
  EXPECT_EQ(fileText(ghost), "ghost as backed up");
  auto aside = setAside(g.dataDir());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(snapshot(aside[0]), before);
  // "career before restore " is 22 characters long, so what follows is the date and time: 10 for
  // the date, a blank, 6 for the time, 17 in all.
  const std::string stamp = aside[0].filename().string().substr(22);
  EXPECT_EQ(stamp.size(), 17u) << stamp;  // "2026-12-27 160502"
  // The restore's working folder must not be left behind.
  EXPECT_FALSE(fs::exists(g.dataDir() / "career restoring"));
  std::lock_guard l(g.a->mu);
  // The backup list and the question are closed, leaving the main menu alone on the stack.
  EXPECT_EQ(g.a->nav->Depth(), 1);
  EXPECT_EQ(g.a->nav->Title(), "Main menu");
  EXPECT_TRUE(g.a->inMenu);
  ASSERT_TRUE(g.a->cr.c);
  // The backed-up 10,000, not the 5 written to career.json after the backup.
  EXPECT_EQ(g.a->cr.c->Money, 10'000);
}

TEST(Restore, ATypedCodeRestoresTheNewestBackupOnAnotherComputer) {
  std::string code;
  std::map<std::string, std::string> backedUp;
  {
    // The first computer's game ends with this block, before the second starts; its code and files
    // are copied out to outlive it.
    OnlineGame first;
    ASSERT_EQ(first.start(), std::nullopt);
    first.newCareer();
    first.turnOn();
    code = first.code();
    ASSERT_TRUE(app::waitForSaves(5s));
    backedUp = snapshot(first.careerDir());
  }
  OnlineGame g(false);  // the server keeps the first computer's backups
  ASSERT_EQ(g.start(), std::nullopt);
  // Fills the entry's buffer directly instead of sending keys. The lock is released on return, so
  // the Enter that follows can be handled by the game.
  auto typeCode = [&](const std::string& text) {
    std::lock_guard l(g.a->mu);
    g.a->restoreWithCode();
    ASSERT_TRUE(g.a->entry && g.a->entry->text);
    EXPECT_EQ(g.a->entry->max, 48);
    g.a->entry->buf = text;
  };
  // Eight letters; the blank between them isn't counted.
  typeCode("ABCD EFGH");
  g.tap(13);
  EXPECT_TRUE(g.saidContaining("That isn't a restore code: it needs 32 letters and numbers, and I got 8. Try again from "
                               "the Career menu."));
  // Case, blanks and dashes don't matter.
  std::string typed = code;
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (auto& c : typed) c = char(std::tolower(static_cast<unsigned char>(c)));
  typeCode(typed);
  g.tap(13);
  EXPECT_TRUE(g.saidContaining("Looking for that career."));
  ASSERT_TRUE(g.saidContaining("Restored: 10,000 dollars in the bank.", 15s));
  EXPECT_EQ(g.requests("GET", "/v1/backups/").back()["path"], "/v1/backups/latest");
  ASSERT_TRUE(app::waitForSaves(5s));
  auto now = snapshot(g.careerDir());
  // The two files skipped here aren't in the archive; the restore writes them for this computer.
  // The settings may differ in their times, so they are checked by the code they load with.
  for (const auto& [name, data] : backedUp)
    if (name != "online.json" && name != "restore code.txt") {
      EXPECT_EQ(now[name], data) << name;
    }
  EXPECT_EQ(setAside(g.dataDir()).size(), 0u) << "no career was here to move";
  EXPECT_EQ(online::LoadConfig((g.careerDir() / "online.json").string()).cfg.Code(), code);
  EXPECT_EQ(fileText(g.careerDir() / "restore code.txt"), online::RestoreCodeText(code));
  EXPECT_EQ(g.onlineItem("Your racing name").Value(), "not set: the boards call you Racer " + code.substr(0, 4));
}

TEST(Restore, ABadBackupChangesNothing) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  g.turnOn();
  ASSERT_TRUE(app::waitForSaves(5s));
  // An archive made to climb out of the data folder, after a good entry.
  const fs::path src = g.tmp.path / "evil" / "in";
  fs::create_directories(src / "career");
  std::ofstream(src / "career" / "career.json", std::ios::binary) << "{}";
  std::ofstream(src.parent_path() / "x.txt", std::ios::binary) << "outside";
  // Pack takes the climbing name without complaint, so the refusal has to come from the restore.
  // The good entry in front shows that what was unpacked before the bad one isn't kept either.
  const std::string climbing = online::Pack(src, {"career/career.json", "../x.txt"}).value();
  const struct {
    std::string body, said;
  } cases[] = {
      {climbing, "The restore didn't work: the backup has a strange file name: ../x.txt. Nothing was changed."},
      {"not an archive", "The restore didn't work: the backup is damaged. Nothing was changed."},
  };
  // The whole data folder, not just the career, so a stray file beside it would be noticed too.
  const auto before = snapshot(g.dataDir());
  for (const auto& c : cases) {
    // Sent as base64 because an archive's raw bytes can't stand in a JSON string.
    g.s.next({{"body64", base64Encode(c.body)}, {"type", "application/gzip"}});
    {
      std::lock_guard l(g.a->mu);
      // The settings are copied under the lock; the thread runs after it is released, when the
      // game's own may have changed.
      online::Config copy = *g.a->ol.cfg;
      g.a->threads.emplace_back([&g, copy] { g.a->onlineRestore("latest", copy); });
    }
    EXPECT_TRUE(g.saidContaining(c.said, 10s)) << c.said;
    // The message may be spoken before the working folder is cleared away, so the snapshot waits
    // for that.
    ASSERT_TRUE(g.waitFor([&] { return !fs::exists(g.dataDir() / "career restoring"); }));
    EXPECT_EQ(snapshot(g.dataDir()), before) << c.said;
    EXPECT_TRUE(setAside(g.dataDir()).empty());
  }
  g.s.next({{"status", 401}, {"body", ""}});
  {
    std::lock_guard l(g.a->mu);
    online::Config copy = *g.a->ol.cfg;
    g.a->threads.emplace_back([&g, copy] { g.a->onlineRestore("latest", copy); });
  }
  EXPECT_TRUE(g.saidContaining(
      "The restore didn't work: the server doesn't know this restore code. Nothing was changed.", 10s));
}

TEST(Leaderboards, ACareerPassGoesToTheBoardsAndANewBestIsSpokenSixSecondsLater) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  g.turnOn();
  const auto& model = vuveru::Catalog().front();
  {
    std::lock_guard l(g.a->mu);
    g.a->spec->Model = model.Name;
    // Gives the 660 feet, an eighth of a mile, in the request expected below.
    g.a->strip.track = 2;
    g.a->strip.venue = "";
    // Free play sends nothing.
    g.a->careerBoardPass(10.5, 130.25);
  }
  // A request would go out in the background, so it gets some real time to appear before the log
  // is checked for none.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(g.requests("POST", "/v1/times").empty());
  g.s.next({{"body", R"({"Improved": [{"key": "eighth", "title": "Eighth mile", "rank": 3, "count": 40},
                                      {"key": "class/x", "title": "Street class", "rank": 1, "count": 7}]})"}});
  // Counted before the pass: the extra timer shows that the answer has arrived and the
  // announcement is set. Moving the clock sooner would shift the moment the six seconds start
  // from.
  const size_t pending = g.a->timers.pending();
  {
    std::lock_guard l(g.a->mu);
    g.a->cr.on = true;
    g.a->careerBoardPass(10.5, 130.25);
  }
  ASSERT_TRUE(g.waitFor([&] { return g.a->timers.pending() > pending; }));
  auto sent = g.requests("POST", "/v1/times");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(base64Decode(sent[0]["body"]),
            R"({"et":10.5,"mph":130.25,"rt":0.0,"car":")" + model.Name + R"(","class":")" + model.Class +
                R"(","track":")" + tracks::Find("").track.Name + R"(","feet":660})");
  const std::string best = "New personal best on the leaderboards: Eighth mile, number 3 of 40; Street class, number 1 of 7.";
  // 5.9 seconds and still silent; the next 100 ms make it 6.0 and the words come.
  g.clock->advance(5900ms);
  g.a->timers.runDue();
  EXPECT_FALSE(g.saidContaining(best, 200ms));
  g.clock->advance(100ms);
  g.a->timers.runDue();
  EXPECT_TRUE(g.saidContaining(best));
}

TEST(Leaderboards, TheBoardMenusListRacersAndShowThePlayersRow) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  g.turnOn();
  auto labels = [&] {
    std::lock_guard l(g.a->mu);
    std::vector<std::string> out;
    for (const auto& i : g.a->nav->top().m.Items) out.push_back(i.Label);
    return out;
  };
  // Goes back to the main menu first. A "Leaderboards" menu still open from the last call would
  // satisfy the wait below before the new answer came.
  auto openBoards = [&](const json& boards) {
    {
      std::lock_guard l(g.a->mu);
      while (g.a->nav->Depth() > 1) g.a->nav->Back();
    }
    g.s.next({{"body", boards.dump()}});
    g.choose("Leaderboards");
    EXPECT_TRUE(g.waitFor([&] { return g.a->nav->Title() == "Leaderboards"; }));
  };
  // The board with a count of 0 gets no line, and a count of 1 reads "racer" in place of "racers".
  openBoards(json::array({{{"key", "empty"}, {"title", "Nobody yet"}, {"count", 0}},
                          {{"key", "earnings"}, {"title", "Career earnings"}, {"count", 1}},
                          {{"key", "track/Test Track"}, {"title", "Test Track"}, {"count", 12}}}));
  EXPECT_TRUE(g.saidContaining("Getting the leaderboards."));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Career earnings, 1 racer", "Test Track, 12 racers"}));
  openBoards(json::array({{{"key", "empty"}, {"title", "Nobody yet"}, {"count", 0}}}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"No times yet. Finish a career pass and it goes on the boards."}));

  // Carries the fields of every kind of board, so the labels show which ones the game picks. The
  // times have extra digits to show rounding: 9.87654 becomes 9.877 and 140.126 becomes 140.13.
  auto row = [](int rank, bool you) {
    return json{{"rank", rank}, {"name", you ? "Me" : "R" + std::to_string(rank)}, {"you", you}, {"et", 9.87654},
                {"mph", 140.126}, {"car", "Nova"}, {"track", "Test Track"}, {"money", 12500}, {"wins", 3}};
  };
  // Sends ranks 1 to 10 and the player's own row separately. The board's answer is scripted after
  // openBoards has used up the list's, so the two can't be swapped.
  auto showBoard = [&](const std::string& key, int youRank) {
    json rows = json::array();
    for (int i = 1; i <= 10; i++) rows.push_back(row(i, i == youRank));
    openBoards(json::array({{{"key", key}, {"title", "The board"}, {"count", 30}}}));
    g.s.next({{"body", json{{"key", key}, {"title", "The board"}, {"count", 30}, {"rows", rows}, {"you", row(youRank, true)}}.dump()}});
    auto item = topItem(g, "The board, 30 racers");
    {
      std::lock_guard l(g.a->mu);
      item.Do();
    }
    EXPECT_TRUE(g.waitFor([&] { return g.a->nav->Title() == "The board"; }));
    std::lock_guard l(g.a->mu);
    return g.a->nav->top().m;
  };
  auto far = showBoard("quarter", 25);
  EXPECT_EQ(far.Intro, "30 racers. You're number 25.");
  // Rank 25 isn't among the ten rows, so the player's row is added as an eleventh.
  ASSERT_EQ(far.Items.size(), 11u);
  EXPECT_EQ(far.Items[0].Label, "1. R1: 9.877 at 140.13, Nova, Test Track");
  EXPECT_EQ(far.Items[10].Label, "25. Me, you: 9.877 at 140.13, Nova, Test Track");
  auto near = showBoard("track/Test Track", 3);
  // Rank 3 is already in the rows and isn't added again. On a track's own board the label leaves
  // the track out.
  ASSERT_EQ(near.Items.size(), 10u);
  EXPECT_EQ(near.Items[2].Label, "3. Me, you: 9.877 at 140.13, Nova");
  auto money = showBoard("earnings", 2);
  EXPECT_EQ(money.Items[0].Label, "1. R1: 12,500 dollars, 3 event wins");

  // Error text in the answer's body is what gets spoken; the empty 503 answers in the tests above
  // fall back to the status line.
  g.s.next({{"status", 500}, {"body", R"({"error": "boards are resting"})"}});
  g.choose("Leaderboards");
  EXPECT_TRUE(g.saidContaining("Couldn't get the leaderboards: the server said: boards are resting.", 10s));
}

TEST(Leaderboards, TheRacingNameIsTypedAndTheServersAnswerKept) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  g.turnOn();
  auto typeName = [&](const std::string& text) {
    g.choose("Your racing name");
    std::lock_guard l(g.a->mu);
    ASSERT_TRUE(g.a->entry && g.a->entry->text);
    EXPECT_EQ(g.a->entry->max, 20);
    g.a->entry->buf = text;
  };
  // Blanks count as no name, and the game says so without a server answer being scripted.
  typeName("   ");
  g.tap(13);
  EXPECT_TRUE(g.saidContaining("Type your racing name, then Enter. Escape cancels."));
  EXPECT_TRUE(g.saidContaining("No name typed. Nothing changed."));
  // The short name does go out: the length rule spoken here is the server's.
  g.s.next({{"status", 400}, {"body", R"({"error": "a racing name needs 3 to 20 characters"})"}});
  typeName("Ab");
  g.tap(13);
  EXPECT_TRUE(g.saidContaining("That name didn't work: the server said: a racing name needs 3 to 20 characters.", 10s));
  typeName(" Fast Eddie ");
  g.tap(13);
  EXPECT_TRUE(g.saidContaining("Your racing name is Fast Eddie.", 10s));
  // The name is sent as typed, blanks included. The trimmed form in the menu and in the file is
  // the one the server answered with.
  EXPECT_EQ(base64Decode(g.requests("POST", "/v1/name").back()["body"]), R"({"name":" Fast Eddie "})");
  EXPECT_EQ(g.onlineItem("Your racing name").Value(), "Fast Eddie");
  ASSERT_TRUE(app::waitForSaves(5s));
  EXPECT_EQ(online::LoadConfig((g.careerDir() / "online.json").string()).cfg.Name, "Fast Eddie");
}

TEST(CloudBackup, TheCareerEntryReadsTheSettingsAndANewCareerTurnsBackupOff) {
  OnlineGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.newCareer();
  g.turnOn();
  const std::string code = g.code();
  ASSERT_TRUE(app::waitForSaves(5s));
  // Held to the end of the test, so the background saves are waited for first and no helper that
  // takes the lock is used below.
  std::lock_guard l(g.a->mu);
  // Clears memory the way a newly started game would have it, leaving the files on disk as the one
  // source for the career entry to read.
  g.a->ol.cfg.reset();
  g.a->cr.c.reset();
  (void)g.a->careerEntry();
  ASSERT_TRUE(g.a->ol.cfg);
  EXPECT_EQ(g.a->ol.cfg->Code(), code);
  // Just the start of the words is compared, since how long ago it was isn't the point here.
  EXPECT_EQ(g.a->backupWords().rfind("last backup ", 0), 0u) << g.a->backupWords();
  // A career save arms the next backup.
  g.a->saveCareer();
  // A default time point means that no backup is armed.
  EXPECT_NE(g.a->ol.due, app::Clock::time_point{});
  // The restore code belongs to the old career, so starting another drops the settings and its
  // saves can't follow the old one's backups.
  g.a->startCareer(*career::StartingCars().front(), tracks::List().front());
  EXPECT_FALSE(g.a->ol.cfg);
  EXPECT_EQ(g.a->backupWords(), "off");
}
