// The self-update in the running game, against the loopback stand-in of the game's server.
#include "game_fixture.h"
#include "../online/test_signer.h"

namespace {

// Construct the game before publishing a release: the constructor resets the server, so an offer
// made earlier would not count. The tests then call start() once the offer is in place.
struct UpdateGame : Game {
  TestServer& s = server();
  fs::path folder;
  explicit UpdateGame(bool firstStart = false) {
    s.reset();
    folder = tmp.path / "tmp" / "Vantory update";
    tutorialSeen = !firstStart;
    // The hook keeps a pointer to this object and reads folder through it when it runs, so an
    // UpdateGame must not be copied or moved before start().
    adjust = [this](app::Options& o) {
      o.update.Server = s.https();
      o.update.Key = signer().publicKey();
      o.update.CAFile = s.cert;
      o.updateFolder = folder;
    };
  }
  // Looks at the bottom menu of the stack, so an open submenu does not change the answer. It takes
  // the app's lock itself; call it without holding that lock.
  std::string firstLabel() {
    std::lock_guard l(a->mu);
    return a->nav->stack.front().m.Items.at(0).Label;
  }
  // The Help menu's "Check for updates", chosen as the player does.
  void helpCheck() {
    std::lock_guard l(a->mu);
    auto help = a->helpMenu();
    // A label that isn't found gives a negative index, which at() turns into an exception, so a
    // renamed item fails the test here.
    help.Items.at(help.find("Check for updates")).Do();
  }
  std::string helpValue() {
    std::lock_guard l(a->mu);
    auto help = a->helpMenu();
    return help.Items.at(help.find("Check for updates")).Value();
  }
};

// An installer that writes down how it was started, then ends.
std::string recordingInstaller(const fs::path& record) {
  // The arguments are written one to a line into a ".tmp" file that is then renamed. A test
  // polling for the record therefore can't read it half written. The quotes are needed because the
  // path has a space in it.
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
         record.string() + "'\n";
}

}  // namespace

TEST(Update, ANewPlayersGameFindsInstallsAndRestartsIntoTheUpdate) {
  UpdateGame g(true);
  const fs::path record = g.tmp.path / "installer saw.txt";
  const std::string bytes = recordingInstaller(record);
  const auto u = release("0.26.0", bytes, "Quicker trees.");
  offer(g.s, u, bytes);
  ASSERT_EQ(g.start(), std::nullopt);
  int status = -1;
  g.a->onQuit = [&](int st) { status = st; };
  EXPECT_NE(g.firstLabel(), "Install the update to version 0.26.0");
  // Nothing is asked before two seconds have passed.
  g.ticks(100);
  // Real time, not ticks: a request sent too early from another thread gets the chance to reach
  // the server's log before it is counted.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(g.s.log().size(), 0u);
  // These bring the total to 130 ticks, enough for the start's check to go out.
  g.ticks(30);
  ASSERT_TRUE(g.waitFor([&] { return g.a->up.avail != nullptr; }));
  EXPECT_TRUE(g.saidContaining("Version 0.26.0 of Vantory is ready to install. Quicker trees. To install it: Install the "
                               "update, first in the main menu, or Help, Check for updates."));
  EXPECT_EQ(g.firstLabel(), "Install the update to version 0.26.0");
  EXPECT_EQ(g.helpValue(), "version 0.26.0 is ready to install");
  {
    std::lock_guard l(g.a->mu);
    // A copy, so its Do can be called twice even if the first press changes the menu it came from.
    auto item = g.a->nav->stack.front().m.Items.at(0);
    EXPECT_EQ(item.Help, "Quicker trees. About 0 megabytes. The game closes, the update installs, and the game starts "
                         "again. Your cars, career and settings aren't touched.");
    g.a->unsavedEdit = true;  // the install doesn't stop at the unsaved-changes warning
    item.Do();
    item.Do();  // a second press while the download runs does nothing
  }
  ASSERT_TRUE(g.waitFor([&] { return status >= 0; }, 15s));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g.countSaid("Downloading version 0.26.0."), 1);
  EXPECT_TRUE(g.saidContaining("Installing version 0.26.0. The game closes now and starts again in a moment."));
  EXPECT_TRUE(g.saidContaining("Goodbye."));
  EXPECT_TRUE(fs::exists(g.dataDir() / "game.txt"));
  // The installer is a process of its own and may still be writing after the game has reported its
  // exit status, so the record gets up to five seconds to appear.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(readFile(record), "/S\n/relaunch\n");
  size_t downloads = 0;
  // The comparison adds 1 or 0 per logged request; the spaces of the file name arrive as %20. The
  // total of 1 shows that the second press started no second download.
  for (const auto& r : g.s.log()) downloads += r["path"] == "/v1/update/Vantory%20Setup%200.26.0.exe";
  EXPECT_EQ(downloads, 1u);
  // An exact comparison: a permission for the group or for others on the download folder would
  // fail it.
  EXPECT_EQ(fs::status(g.folder).permissions(), fs::perms::owner_all);
}

TEST(Update, TheHelpItemAlwaysAnswersAndTheStartCheckOnlyWhenItFinds) {
  struct Case {
    const char* what;
    std::function<void(const TestServer&)> serve;
    std::string said;  // by the Help item
  } cases[] = {
      {"nothing newer", [](const TestServer& s) { offer(s, release("0.25.2", "x"), "x"); },
       "You have the newest version, 0.25.2."},
      {"tampered",
       [](const TestServer& s) {
         auto u = release("0.26.0", "x");
         // Changed after release() has signed the notes, so the signature no longer fits the text
         // that is served.
         u.Notes = "changed";
         s.control("/_update", describe(u).dump());
       },
       "Couldn't check for updates: the update's signature doesn't match: it wasn't installed."},
      {"no update", [](const TestServer&) {}, "Couldn't check for updates: the server said: no update."},
  };
  for (const auto& c : cases) {
    UpdateGame g;
    c.serve(g.s);
    ASSERT_EQ(g.start(), std::nullopt) << c.what;
    g.ticks(130);
    // The time starts at the clock's zero value and changes once the check is over, whether or not
    // it found anything, so this wait works for all three cases.
    ASSERT_TRUE(g.waitFor([&] { return g.a->up.checked != app::Clock::time_point{}; })) << c.what;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g.countSaid(c.said), 0) << c.what << ": the start's check says nothing";
    // Needed beside the count above: the answer "You have the newest version, 0.25.2." doesn't
    // contain the word "update", and another message about updates would slip past the exact text.
    EXPECT_EQ(g.countSaid("update"), 0) << c.what;
    g.helpCheck();
    EXPECT_TRUE(g.saidContaining("Checking.")) << c.what;
    EXPECT_TRUE(g.saidContaining(c.said, 10s)) << c.what;
    EXPECT_EQ(g.firstLabel().rfind("Install the update", 0), std::string::npos) << c.what;
  }
}

TEST(Update, AFailedDownloadKeepsTheOfferAndTheGame) {
  UpdateGame g;
  const std::string bytes = "#!/bin/sh\nexit 0\n";
  const auto u = release("0.26.0", bytes);
  offer(g.s, u, bytes);
  ASSERT_EQ(g.start(), std::nullopt);
  int status = -1;
  g.a->onQuit = [&](int st) { status = st; };
  g.helpCheck();
  ASSERT_TRUE(g.waitFor([&] { return g.a->up.avail != nullptr; }));
  // The offer and its signature stay as they were while the served file grows by four bytes, so
  // the download succeeds but its content doesn't match.
  g.s.control("/_file/" + online::PathSegment(u.File), bytes + "more");
  g.helpCheck();  // with an offer waiting, the Help item installs
  EXPECT_TRUE(g.saidContaining("The update didn't download: the download didn't match the signed update, so it wasn't "
                               "installed.",
                               10s));
  // The download has to be finished with before the folder is looked at, or the file could still
  // be on its way in or out.
  ASSERT_TRUE(g.waitFor([&] { return !g.a->up.busy; }));
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(fs::exists(g.folder / u.File));
  EXPECT_EQ(g.firstLabel(), "Install the update to version 0.26.0");
}
