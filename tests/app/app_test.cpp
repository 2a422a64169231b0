// The game in-process through the headless backend: start-up, the tick, car loading and keys,
// against a stand-in simulation library that records what it is asked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/files.h"
#include "game_fixture.h"
#include "vuveru/car_file.h"

TEST(Game, StartsLoadsTheLastCarAndGreets) {
  Game g;
  // start() returns the fatal message, or nullopt when the game is up.
  ASSERT_EQ(g.start(), std::nullopt);
  EXPECT_EQ(platform::headless::Title(), "Vantory");
  ASSERT_TRUE(g.saidContaining("Vantory. Loading "));
  EXPECT_TRUE(g.saidContaining("Vantory, version 0.25.2. Main menu. "));
  auto console = platform::headless::ConsoleLines();
  ASSERT_FALSE(console.empty());
  // rfind from position 0 can only match at the very start, so this is a prefix test; the same
  // form is used further down.
  EXPECT_EQ(console.front().rfind("Vantory. Loading ", 0), 0u);
  // The search folders: the program folder, its script library and the engine's own folder.
  ASSERT_NE(g.fake, nullptr);
  EXPECT_EQ(g.fake->folderCount, 3);
  EXPECT_EQ(fs::path(g.fake->folders[0]), g.prog);
  EXPECT_EQ(fs::path(g.fake->folders[1]), g.prog / "pz");
  EXPECT_EQ(fs::path(g.fake->folders[2]), g.prog / "engines" / "orvel");
  EXPECT_TRUE(fs::exists(g.dataDir() / "work" / "engine.mr"));
  // Saves are written in the background, so the file is read only after they are done.
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(readFile(g.dataDir() / "cars" / "last car.txt"), g.a->spec->Name);
}

TEST(Game, AMissingRequiredExportIsFatal) {
  // The argument picks the simulation library the fixture installs, here one without the clutch
  // export.
  Game g("missing_clutch");
  auto fatal = g.start();
  ASSERT_TRUE(fatal);
  EXPECT_EQ(*fatal, "pistara.so is missing pz_set_clutch");
  EXPECT_TRUE(g.saidContaining("pistara.so is missing pz_set_clutch Press Enter to close."));
}

TEST(Game, AMissingRequiredExportEndsTheProgramWithStatusOne) {
  Game g("missing_clutch");
  // The real program runs from the fixture's folder, so it finds the incomplete library there. The
  // game is never started in this process.
  fs::copy_file(fs::path(VANTORY_BIN_DIR) / "vantory", g.prog / "vantory");
  // HOME keeps the program's data inside the fixture. Without the display variables no window can
  // open, and with input from /dev/null no Enter can come. The message is read back from out.txt.
  std::string cmd = "cd '" + g.prog.string() + "' && HOME='" + g.home.string() +
                    "' VANTORY_BACKEND=desktop env -u DISPLAY -u WAYLAND_DISPLAY ./vantory </dev/null >out.txt 2>/dev/null";
  auto began = std::chrono::steady_clock::now();
  int status = std::system(cmd.c_str());
  auto took = std::chrono::steady_clock::now() - began;
  // A crash by signal would not count as an exit, so this is checked before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(readFile(g.prog / "out.txt").find("pistara.so is missing pz_set_clutch"), std::string::npos);
  // No window and no terminal to press Enter in: the message gets a few seconds to be heard.
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 20s);
}

TEST(Game, ARefusedScriptKeepsTheOldCarAndWritesLastError) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  // The address of the running simulation is kept, to show later that a refused load did not
  // replace it.
  pista::Sim* before = g.a->cur.load();
  ASSERT_NE(before, nullptr);
  writeFile(g.prog / "engines" / "orvel" / "broken.mr",
            "// refuse-this-engine\npublic node broken { engine engine(name: \"Broken\") }\nmain()\n");
  std::strcpy(g.fake->refuseContaining, "refuse-this-engine");
  auto car = std::make_shared<vuveru::CarSpec>(vuveru::NewCar("Broken car", "orvel:broken.mr"));
  // load() is called with the game's lock held. It is released before the wait for the saves.
  std::unique_lock l(g.a->mu);
  auto r = g.a->load(car);
  l.unlock();
  ASSERT_FALSE(r);
  // Only the first line of the refusal is returned, with a pointer to the file; the second line
  // goes to the file and the console.
  EXPECT_EQ(r.error(),
            "engine.mr line 3: cylinder_bank: unknown argument 'bor' The full message is in the file last error.txt");
  EXPECT_EQ(g.a->cur.load(), before) << "the old car keeps running";
  EXPECT_NE(g.a->spec->Name, "Broken car");
  ASSERT_TRUE(app::waitForSaves(2s));
  std::string file = readFile(g.dataDir() / "last error.txt");
  EXPECT_NE(file.find(", Broken car\r\nengine.mr line 3: cylinder_bank: unknown argument 'bor'\r\nthe whole story, line two\r\n"),
            std::string::npos)
      << file;
  auto console = platform::headless::ConsoleLines();
  EXPECT_EQ(console.back(), std::string(refusalMessage) + "\nthe whole story, line two");

  // Applying a change that will not load speaks its first line and keeps the engine.
  l.lock();
  // The broken car is made the current spec by hand, since load() left the old one in place, and
  // apply() then tries to build it.
  g.a->spec = car;
  g.a->apply();
  l.unlock();
  EXPECT_TRUE(g.saidContaining("That engine would not load, so the old one is still running. engine.mr line 3: "
                               "cylinder_bank: unknown argument 'bor' The full message is in the file last error.txt"));
}

namespace {

// The test engine with a mistake the script reader lets through and the simulator refuses.
std::string brokenEngine(const fs::path& prog) {
  std::string text = readFile(prog / "engines" / "orvel" / "454_race_cam.mr");
  // Only the first match is changed, and 11 is the length of the searched text. Were that text not
  // in the script, the engine would come back unbroken and the tests using it would fail.
  size_t at = text.find("(bore: bore");
  if (at != std::string::npos) text.replace(at, 11, "(bor: bore");
  return text;
}

}  // namespace

// The last car's engine no longer loads: the game says which file failed and starts on the next
// car that does, every time, instead of stopping for good.
TEST(Game, AStartCarThatWillNotLoadGivesWayToTheNext) {
  struct row {
    std::string what, engineText, says;
  };
  // This game is never started; it only supplies a program folder from which the good engine
  // script is read.
  Game probe("real");
  const row rows[] = {
      {"refused by the simulator", brokenEngine(probe.prog), "cylinder_bank"},
      {"its file gone", "", "the engine file broken.mr is missing"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Game g("real");
    // An empty text means the file is not written at all, which is the missing-file case.
    if (!r.engineText.empty()) writeFile(g.prog / "engines" / "orvel" / "broken.mr", r.engineText);
    vuveru::CarSpec car = vuveru::NewCar("Broken Car", "orvel:broken.mr");
    // The broken car has to be saved and named as the last car before start(), which picks its
    // first car from there.
    ASSERT_TRUE(vuveru::SaveCar(g.dataDir() / "cars", &car));
    writeFile(g.dataDir() / "cars" / "last car.txt", "Broken Car");

    ASSERT_EQ(g.start(), std::nullopt) << "one broken car does not stop the game";
    const std::string loaded = g.a->spec->Name;
    EXPECT_NE(loaded, "Broken Car");
    auto console = g.console();
    ASSERT_FALSE(console.empty());
    // The broken car is really tried first; the replacement comes only after it fails.
    EXPECT_EQ(console.front(), "Vantory. Loading Broken Car.");
    std::string note;
    for (const auto& l : console)
      if (l.rfind("Broken Car would not load", 0) == 0) note = l;
    EXPECT_EQ(note.rfind("Broken Car would not load, engine file orvel/broken.mr: ", 0), 0u) << note;
    EXPECT_NE(note.find(r.says), std::string::npos) << note;
    EXPECT_TRUE(note.ends_with(". " + loaded + " is loaded instead.")) << note;
    // Heard in the greeting, so nothing said after it cuts it off.
    EXPECT_TRUE(g.saidContaining("Vantory, version 0.25.2. " + note + " Main menu. "));
    ASSERT_TRUE(app::waitForSaves(2s));
    EXPECT_EQ(readFile(g.dataDir() / "cars" / "last car.txt"), loaded) << "the next start begins on a car that loads";
  }
}

TEST(Game, NoCarThatLoadsIsFatal) {
  Game g("real");
  // The good script itself is overwritten, so the car that stepped in for the broken one above
  // fails as well.
  writeFile(g.prog / "engines" / "orvel" / "454_race_cam.mr", brokenEngine(g.prog));
  auto fatal = g.start();
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->rfind("No car would load. ", 0), 0u) << *fatal;
  EXPECT_NE(fatal->find("engine file orvel/454_race_cam.mr: "), std::string::npos) << *fatal;
  EXPECT_TRUE(g.saidContaining(*fatal + " Press Enter to close."));
}

TEST(Game, CommandsRunOnTheNextTickBeforeTheThrottle) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.ticks(2);  // the chassis's first sends are out of the way
  // Calls made before this point are skipped, so the names below come from the single tick that
  // follows.
  int mark = g.fake->calls;
  {
    std::lock_guard l(g.a->mu);
    // doCmd only queues the work. The dyno call must come before the update of the same tick, or
    // the command would act one step late.
    g.a->doCmd([](pista::Sim& s) { s.SetDyno(true, false, 0); });
  }
  g.ticks(1);
  std::vector<std::string> names;
  for (int i = mark; i < g.fake->calls; i++) names.push_back(g.fake->call[i].name);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "pz_set_dyno");
  EXPECT_EQ(names[1], "pz_set_throttle");
  EXPECT_EQ(names[2], "pz_update");
}

TEST(Game, CrankCatchesOrGivesUp) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    // Outside the menu, Enter works the starter instead of choosing an item.
    g.a->inMenu = false;
  }
  g.key(13);
  EXPECT_TRUE(g.saidContaining("Starting the engine."));
  g.key(13, false);
  g.fake->engine[0] = 600;  // RPM
  // One tick more than the 18 that the engine has to stay above 550 RPM.
  g.ticks(19);
  EXPECT_EQ(g.a->cranking, app::time_point{}) << "18 ticks above 550 RPM end the crank";
  EXPECT_TRUE(g.a->running);

  // With the engine running, the same key switches it off.
  g.key(13);
  EXPECT_FALSE(g.a->running);
  g.key(13, false);
  g.fake->engine[0] = 200;
  g.key(13);
  // At 60 ticks a second this is just over 10 s of cranking at 200 RPM, which is below the catch
  // speed.
  g.ticks(10 * 60 + 2);
  EXPECT_TRUE(g.saidContaining("It won't start. Press Enter to try again."));
  EXPECT_FALSE(g.a->running);
}

TEST(Game, SlowPhysicsLowersTheSimulationFrequencyInSteps) {
  Game g;
  g.start();
  ASSERT_NE(g.fake, nullptr);
  // Loaded at 10,000 Hz; every step now takes longer than the tick.
  g.fake->engine[11] = 0.02;
  // A step costs 0.02 s while a tick lasts 1/60 s, about 0.017 s, so the load is too high from the
  // first tick on.
  g.ticks(3 * 60 + 1);
  EXPECT_EQ(g.fake->nFrequencySets, 0) << "nothing changes in the first 3 s after a load";
  g.ticks(200);
  ASSERT_GE(g.fake->nFrequencySets, 1);
  EXPECT_EQ(g.fake->frequencySets[0], 8500);
  EXPECT_TRUE(
      g.saidContaining("Your computer can't keep up with this engine, so I lowered its detail to 8.5 thousand steps a "
                       "second."));
  g.ticks(1000);
  std::vector<int> sets(g.fake->frequencySets, g.fake->frequencySets + g.fake->nFrequencySets);
  // Each step is 0.85 of the last, cut to a whole number: 10000, 8500, 7225, 6141. The next would
  // be 5219, so the floor of 6000 takes its place, and the remaining ticks add no further change.
  EXPECT_EQ(sets, (std::vector<int>{8500, 7225, 6141, 6000})) << "15% at a time, never below 6,000 Hz";
  EXPECT_EQ(g.a->curHz, 6000);
  // A light load raises it again by 10% at a time, after more than 10 s.
  g.fake->engine[11] = 0.001;
  g.ticks(700);
  ASSERT_GE(g.fake->nFrequencySets, 5);
  // 6000 * 1.1 = 6600.
  EXPECT_EQ(g.fake->frequencySets[4], 6600);
}

TEST(Game, FocusLossDropsTheGas) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }
  g.key(32);
  EXPECT_EQ(g.a->gas, 1);
  // An event without a key stands for the lost focus: it lets go of everything held, because the
  // real key-up may never arrive.
  g.a->keyEvent(platform::KeyPress{});
  EXPECT_EQ(g.a->gas, 0);
  EXPECT_TRUE(g.a->held.empty());
  // A key-up that does arrive late must change nothing.
  g.key(32, false);
  EXPECT_EQ(g.a->gas, 0);
}

TEST(Game, KeysThatWaitedOutALoadDoNotAct) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  platform::KeyQueue keys(64);
  // The game is given this queue so that load() can tell which keys were already waiting. They are
  // handed to keyEvent only after the load.
  g.a->keyq = &keys;
  {
    std::lock_guard l(g.a->mu);
    g.a->inMenu = false;
  }
  // Enter pressed twice while a load holds the lock.
  for (bool down : {true, false, true, false}) keys.TryPost(platform::KeyPress{down, 13});
  {
    std::unique_lock l(g.a->mu);
    ASSERT_TRUE(g.a->load(g.a->spec));
  }
  while (auto k = keys.TryTake()) g.a->keyEvent(*k);
  EXPECT_FALSE(g.a->running) << "a key pressed during the load does not start the engine";
  EXPECT_TRUE(g.saidContaining("Still loading."));
  // This press does not pass through the queue and comes after the load, so it counts as new.
  g.key(13);
  EXPECT_TRUE(g.a->running) << "a fresh press after the load acts";
  EXPECT_EQ(g.countSaid("Still loading."), 1) << "said once, not for every waiting key";
}

TEST(Game, QuitSaysGoodbyeAndWaitsForTheSaves) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  int status = -1;
  // The hook receives the exit status in place of ending the process, so the test can go on.
  g.a->onQuit = [&](int s) { status = s; };
  auto t0 = std::chrono::steady_clock::now();
  {
    std::unique_lock l(g.a->mu);
    // The save is queued right before quitting. The file is read below without waiting, so quit()
    // itself must have finished the write.
    app::saveLater({(g.dataDir() / "probe.txt").string(), "saved", false});
    g.a->quit();
  }
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(g.saidContaining("Goodbye."));
  EXPECT_EQ(readFile(g.dataDir() / "probe.txt"), "saved");
  EXPECT_GE(took, 1100ms);
  EXPECT_LT(took, 2s);
}

TEST(Game, AStalledUpdateIsReportedOnce) {
  Game g;
  app::Options o;
  ASSERT_EQ(g.start(), std::nullopt);
  // The watchdog loops in its own thread until stopping is set, while this thread plays the
  // physics thread.
  std::jthread dog([&] { g.a->watchdog(); });
  g.ticks(1);
  g.fake->updateSleepSeconds = 4.5;
  g.ticks(1);  // takes 4.5 s
  g.ticks(1);
  // Time for the watchdog to look again after the ticks have resumed; a second report of the same
  // stall would show up here.
  std::this_thread::sleep_for(1200ms);
  // Must come before the join, which would otherwise wait for a loop that does not end.
  g.a->stopping = true;
  dog.join();
  int reports = 0;
  for (const auto& e : fs::directory_iterator(g.dataDir() / "logs"))
    if (e.path().filename().string().rfind("stall ", 0) == 0) {
      reports++;
      std::string text = readFile(e.path());
      EXPECT_EQ(text.rfind("Vantory 0.25.2: the physics thread stopped for ", 0), 0u) << text.substr(0, 80);
      EXPECT_NE(text.find(" s.\r\n\r\n"), std::string::npos);
    }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(g.countSaid("The game has stalled. A report was saved in the logs folder."), 1);
}

TEST(Game, TextHelpers) {
  // Blank lines at the start are skipped and the spaces around the text are trimmed.
  EXPECT_EQ(app::firstLine("  first line\r\nsecond"), "first line");
  EXPECT_EQ(app::firstLine("\n\n  only after blanks  \nmore"), "only after blanks");
  EXPECT_EQ(app::firstLine(""), "");
  EXPECT_EQ(app::thousands(48000), "48 thousand");
  // A decimal is spoken only when it is not zero, so 48000 has none.
  EXPECT_EQ(app::thousands(44100), "44.1 thousand");
  EXPECT_EQ(app::thousands(8500), "8.5 thousand");
  // Backspace, Page Up, Page Down and the arrows may repeat while held. Enter, Space, Escape and A
  // act once per press, so holding Enter does not start and stop the engine over and over.
  for (uint16_t vk : {8, 33, 34, 37, 38, 39, 40}) EXPECT_TRUE(app::isRepeatable(vk)) << vk;
  for (uint16_t vk : {13, 32, 27, 65}) EXPECT_FALSE(app::isRepeatable(vk)) << vk;
}
