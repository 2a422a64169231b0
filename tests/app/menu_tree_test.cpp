// The game's menu tree against the stand-in library: every menu and item, the places kept across
// a restart, the car chooser, the ways from the menu into the game, and quitting.
#include <gtest/gtest.h>

#include "app/files.h"
#include "game_fixture.h"
#include "vuveru/car_file.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkEnter = 13, vkEscape = 27, vkSpace = 32, vkEnd = 35, vkHome = 36, vkLeft = 37, vkRight = 39, vkDown = 40,
                   vkF1 = 112;

std::string lastLine(Game& g) {
  auto c = g.console();
  return c.empty() ? "" : c.back();
}

void letter(Game& g, char c) { g.tap(uint16_t(std::toupper(c)), false, false, c); }

// From the main menu down a path of labels, the last one selected but not chosen.
void walk(Game& g, const std::vector<std::string>& path) {
  std::unique_lock l(g.a->mu);
  while (g.a->nav->Depth() > 1) g.a->nav->Back();
  for (size_t i = 0; i < path.size(); i++) {
    g.a->nav->Select(path[i]);
    ASSERT_EQ(g.a->nav->Current()->Label, path[i]);
    if (i + 1 < path.size()) g.a->nav->Key(menu::CodeChoose);
  }
}

// Says the key's answer, and only one line for it.
std::string answer(Game& g, uint16_t vk) {
  size_t from = g.console().size();
  g.tap(vk);
  auto said = g.consoleSince(from);
  EXPECT_EQ(said.size(), 1u) << vk;
  return said.empty() ? "" : said.back();
}

}  // namespace

// Each menu opens on its title and first item with its item count; every item that does not
// leave the menu answers Enter and F1, and an item still to come says so in its description.
TEST(MenuTree, EveryMenuAndItsItems) {
  struct menuCase {
    std::vector<std::string> path;  // to the item that opens it
    std::string opened;             // what opening it says
    std::vector<std::string> labels;
  };
  const std::vector<menuCase> menus = {
      {{"Race"}, "Race. Test pass, 1 of 3.", {"Test pass", "Race an opponent", "Bracket race"}},
      {{"Vuveru"},
       "Vuveru. Engine stand, 1 of 8.",
       {"Engine stand", "Choose a car", "Car editor", "Dyno", "Upgrade shop", "Tuning", "About this car",
        "Save this car"}},
      {{"Records"},
       "Records. Last timeslip, 1 of 4.",
       {"Last timeslip", "Race replays", "Best times and dyno sheets", "Data logger"}},
      {{"Settings"}, "Settings. Sound, 1 of 4.", {"Sound", "Drag strip", "Speech", "Controls"}},
      {{"Settings", "Controls"},
       "Controls. Set up a game controller, 1 of 3.",
       {"Set up a game controller", "Clutch settings", "Keyboard keys"}},
      {{"Settings", "Sound"}, "Sound. Volume, 100 percent, 1 of 4.", {"Volume", "Treble", "Bass", "Listening spot"}},
      {{"Career"},
       "Career. Start with any Street-class car and 10,000 dollars. Race for purses and bets at real tracks, find "
       "sponsors, and buy parts with what you win. Free play stays as it is. Start a new career, 1 of 2.",
       {"Start a new career", "Restore a career with a restore code"}},
  };
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::unique_lock l(g.a->mu);
    std::vector<std::string> main;
    for (const auto& it : g.a->nav->stack.front().m.Items) main.push_back(it.Label);
    EXPECT_EQ(main, (std::vector<std::string>{"Race", "Vuveru", "Career", "Records", "Settings", "Help", "Quit"}));
  }
  for (const auto& mc : menus) {
    walk(g, mc.path);
    EXPECT_EQ(answer(g, vkEnter), mc.opened);
    std::vector<std::string> labels;
    std::vector<menu::Item> items;
    {
      std::unique_lock l(g.a->mu);
      items = g.a->nav->top().m.Items;
    }
    for (const auto& it : items) labels.push_back(it.Label);
    EXPECT_EQ(labels, mc.labels) << mc.opened;
    for (const auto& it : items) {
      {
        std::unique_lock l(g.a->mu);
        g.a->nav->Select(it.Label);
      }
      std::string help = answer(g, vkF1);
      EXPECT_FALSE(help.empty()) << it.Label;
      // About this car is its own explanation.
      if (it.Label != "About this car") {
        EXPECT_NE(help, it.Label + ".") << it.Label << " has neither help nor a text";
      }
      if (it.Soon.empty()) continue;
      EXPECT_FALSE(it.Do || it.Open) << it.Label;
      std::string said = answer(g, vkSpace);
      EXPECT_NE(said.find(it.Label + ", coming soon, "), std::string::npos) << said;
      EXPECT_EQ(answer(g, vkEnter), it.Soon);
      EXPECT_TRUE(g.a->inMenu) << it.Label;
    }
  }
  walk(g, {"Career"});
  g.tap(vkSpace);
  EXPECT_EQ(lastLine(g), "Main menu. Career, 3 of 7.");
  walk(g, {"Settings", "Speech"});
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "Speech settings come next, in Stage 4.2: screen reader or the built-in voice, speech rate, "
                         "and how much is announced at the strip.");
  walk(g, {"Race", "Test pass"});
  g.tap(vkF1);
  EXPECT_NE(lastLine(g).find("with your car, " + g.a->spec->Name + ", on the Christmas tree"), std::string::npos)
      << lastLine(g);
}

TEST(MenuTree, EscapeAtTheRootGoesToQuitWithoutQuitting) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  int status = -1;
  g.a->onQuit = [&](int s) { status = s; };
  letter(g, 'v');
  g.tap(vkEnter);
  EXPECT_EQ(answer(g, vkEscape), "Main menu. Vuveru, 2 of 7.");
  EXPECT_EQ(answer(g, vkEscape), "Quit, 7 of 7. Enter quits the game.");
  EXPECT_EQ(answer(g, vkEscape), "Quit, 7 of 7. Enter quits the game.");
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(g.a->quitting);
  EXPECT_EQ(answer(g, 'Z'), "Nothing starts with Z.");
}

// With an update waiting, its install item comes first, and Escape at the root lands on Quit, the
// eighth item.
TEST(MenuTree, EscapeFindsQuitBehindAWaitingUpdate) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  {
    std::lock_guard l(g.a->mu);
    online::Update u;
    u.Version = "0.26.0";
    g.a->up.avail = std::make_shared<const online::Update>(u);
    g.a->nav->RefreshRoot();
  }
  EXPECT_EQ(answer(g, vkEscape), "Quit, 8 of 8. Enter quits the game.");
  EXPECT_EQ(answer(g, vkHome).rfind("Install the update to version 0.26.0, 1 of 8", 0), 0u);
}

// Strip settings changed on the stand and not saved: the first Escape only warns, the second goes.
TEST(MenuTree, EscapeWithUnsavedStripSettingsWarnsOnce) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  walk(g, {"Vuveru", "Engine stand"});
  g.tap(vkEnter);
  ASSERT_FALSE(g.a->inMenu);
  {
    std::lock_guard l(g.a->mu);
    g.a->dtChanged = true;
  }
  EXPECT_EQ(answer(g, vkEscape),
            "Strip settings for this car were changed but not saved. Control S saves them; Escape again goes to the "
            "menu without saving.");
  EXPECT_FALSE(g.a->inMenu);
  EXPECT_EQ(answer(g, vkEscape), "Vuveru. Engine stand, 1 of 8.");
  EXPECT_TRUE(g.a->inMenu);
}

// Where each menu was left is in "game.txt", and the next start lands there again, also in
// menus opened later and two deep.
TEST(MenuTree, PlacesAreKeptAcrossARestart) {
  std::string kept;
  {
    Game g;
    ASSERT_EQ(g.start(), std::nullopt);
    letter(g, 'v');
    g.tap(vkEnter);
    letter(g, 'd');
    EXPECT_EQ(lastLine(g), "Dyno, 4 of 8");
    g.tap(vkEscape);
    letter(g, 's');
    g.tap(vkEnter);
    g.tap(vkEnter);  // Sound
    letter(g, 'b');
    EXPECT_EQ(lastLine(g), "Bass, flat, 3 of 4");
    ASSERT_TRUE(app::waitForSaves(2s));
    kept = readFile(g.dataDir() / "game.txt");
  }
  for (const char* line : {"menu:Main menu=Settings\r\n", "menu:Main menu/Vuveru=Dyno\r\n",
                           "menu:Main menu/Settings=Sound\r\n", "menu:Main menu/Settings/Sound=Bass\r\n"})
    EXPECT_NE(kept.find(line), std::string::npos) << line << kept;

  Game again;
  fs::create_directories(again.dataDir());
  writeFile(again.dataDir() / "game.txt", kept);
  ASSERT_EQ(again.start(), std::nullopt);
  EXPECT_EQ(lastLine(again).rfind("Vantory, version 0.25.2. Main menu. Settings, 5 of 7. ", 0), 0u) << lastLine(again);
  EXPECT_EQ(answer(again, vkEnter), "Settings. Sound, 1 of 4.");
  EXPECT_EQ(answer(again, vkEnter), "Sound. Bass, flat, 3 of 4.");
  walk(again, {"Vuveru"});
  EXPECT_EQ(answer(again, vkEnter), "Vuveru. Dyno, 4 of 8.");
}

// Groups by the catalog's classes, then the bare engines, then the saved cars; no empty group;
// the car in hand is marked, choosing it loads nothing, choosing another loads it.
TEST(MenuTree, TheCarChooser) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  app::carChoices list = g.a->carList();
  ASSERT_GE(list.fresh, 1);
  // One saved car, under a name of its own.
  vuveru::CarSpec mine = list.cars[0]->Clone();
  mine.Name = "Blue Truck";
  ASSERT_TRUE(vuveru::SaveCar(g.a->carsDir, &mine));

  walk(g, {"Vuveru", "Choose a car"});
  EXPECT_EQ(answer(g, vkSpace), "Vuveru. Choose a car, now " + g.a->spec->Name + ", 2 of 8.");
  g.tap(vkEnter);
  std::vector<menu::Item> groups;
  {
    std::unique_lock l(g.a->mu);
    groups = g.a->nav->top().m.Items;
  }
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back().Label, "Your saved cars");
  EXPECT_EQ(groups.back().Value(), "1");
  EXPECT_EQ(groups.back().Help, "1 cars. Letters jump through the list.");
  int64_t total = 0;
  for (const auto& grp : groups) {
    int64_t n = std::stoll(grp.Value());
    EXPECT_GT(n, 0) << grp.Label << " is shown empty";
    EXPECT_EQ(grp.Help, std::to_string(n) + " cars. Letters jump through the list.");
    total += n;
  }
  EXPECT_EQ(total, int64_t(g.a->carList().cars.size())) << "every car is in one group";

  // The car in hand, in its group.
  const std::string current = g.a->spec->Name;
  const vuveru::CarModel* model = vuveru::CarModelByName(current);
  ASSERT_NE(model, nullptr) << "the fixture's start car is a catalog car";
  walk(g, {"Vuveru", "Choose a car", model->Class, current});
  std::string here = answer(g, vkSpace);
  EXPECT_EQ(here.rfind(model->Class + ". " + current + ", your car now, ", 0), 0u) << here;
  EXPECT_EQ(answer(g, vkF1), model->Desc);
  const int64_t before = g.a->carIdx;
  EXPECT_EQ(answer(g, vkEnter), current + " is already your car.");
  EXPECT_EQ(g.a->carIdx, before);

  // The saved car: an unsaved edit warns once, then it loads and is the car in hand.
  walk(g, {"Vuveru", "Choose a car", "Your saved cars", "Blue Truck, saved"});
  g.a->unsavedEdit = true;
  EXPECT_EQ(answer(g, vkEnter), current +
                                    " has changes that aren't saved, and they'll be lost. Save it from the Vuveru menu, "
                                    "or press Enter again to change cars anyway.");
  EXPECT_EQ(g.a->spec->Name, current);
  g.a->dtChanged = true;
  EXPECT_EQ(answer(g, vkEnter), "Strip settings for this car were changed but not saved. Save it from the Vuveru menu, "
                                "or press Enter again to change cars anyway.");
  size_t from = g.console().size();
  g.tap(vkEnter);
  EXPECT_EQ(g.consoleSince(from), (std::vector<std::string>{"Loading Blue Truck.", "Blue Truck is your car now."}));
  EXPECT_EQ(g.a->spec->Name, "Blue Truck");
  EXPECT_EQ(g.a->carList().cars[size_t(g.a->carIdx)]->Name, "Blue Truck");
  EXPECT_FALSE(g.a->running);
  EXPECT_EQ(answer(g, vkSpace), "Your saved cars. Blue Truck, saved, your car now, 1 of 1.");
}

TEST(MenuTree, ACarThatWillNotLoadLeavesTheCarInHand) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  vuveru::CarSpec broken = g.a->carList().cars[0]->Clone();
  broken.Name = "Lost Engine";
  broken.Engine = "orvel:missing.mr";
  ASSERT_TRUE(vuveru::SaveCar(g.a->carsDir, &broken));
  letter(g, 'v');
  g.tap(vkEnter);
  g.tap(vkEnter);  // Engine stand
  ASSERT_TRUE(g.a->running);
  const std::string name = g.a->spec->Name;
  const int64_t idx = g.a->carIdx;
  g.tap(vkEscape);
  walk(g, {"Vuveru", "Choose a car", "Your saved cars", "Lost Engine, saved"});
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g).rfind("That car would not load. ", 0), 0u) << lastLine(g);
  EXPECT_EQ(g.a->spec->Name, name);
  EXPECT_EQ(g.a->carIdx, idx);
  EXPECT_TRUE(g.a->inMenu);
}

TEST(MenuTree, AboutThisCarGivesTheModelAndTheBuild) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  const vuveru::CarModel* model = vuveru::CarModelByName(g.a->spec->Name);
  ASSERT_NE(model, nullptr);
  walk(g, {"Vuveru", "About this car"});
  std::string said = answer(g, vkEnter);
  EXPECT_EQ(said, model->Desc + " " + g.a->carSummary());
  EXPECT_GT(said.size(), model->Desc.size() + 10) << "the build is summed up after the model";
  EXPECT_FALSE(g.a->ed) << "the editor that sums it up is not left open";
}

// The ways from the Vuveru menu into the game: each leaves the menu with the engine running.
TEST(MenuTree, EngineStandDynoAndEditorFromTheMenu) {
  struct way {
    std::string item;
    bool engineFirst;  // the engine already runs
    std::string said;  // after the car's name
  };
  const std::vector<way> ways = {
      {"Engine stand", false,
       " on the engine stand. Starting the engine. Hold Space for gas. H for the keys, Escape for the menu."},
      {"Engine stand", true, " on the engine stand. Hold Space for gas. H for the keys, Escape for the menu."},
      {"Dyno", false,
       " on the dyno. Starting the engine. Hold Space for gas, T for torque and horsepower. Escape for the menu."},
      {"Dyno", true,
       " on the dyno. Starting the engine. Hold Space for gas, T for torque and horsepower. Escape for the menu."},
  };
  for (const auto& w : ways) {
    Game g;
    ASSERT_EQ(g.start(), std::nullopt);
    if (w.engineFirst) {
      std::unique_lock l(g.a->mu);
      g.a->start();
    }
    walk(g, {"Vuveru", w.item});
    g.mark();
    EXPECT_EQ(answer(g, vkEnter), g.a->spec->Name + w.said) << w.item;
    EXPECT_FALSE(g.a->inMenu);
    EXPECT_TRUE(g.a->running);
    EXPECT_EQ(g.a->dyno, w.item == "Dyno");
    g.ticks(1);
    auto calls = g.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pz_set_dyno 1 0 0"), w.item == "Dyno" ? 1 : 0) << w.item;
    if (w.item == "Dyno") {
      auto ev = g.events();
      EXPECT_NE(std::find(ev.begin(), ev.end(), "dyno true"), ev.end());
    }
    // Escape comes back to the menu it left, with the dyno and the engine off.
    EXPECT_EQ(answer(g, vkEscape), "Vuveru. " + w.item + ", " + (w.item == "Dyno" ? "4" : "1") + " of 8.");
    EXPECT_FALSE(g.a->running);
    EXPECT_FALSE(g.a->dyno);
  }

  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  walk(g, {"Vuveru", "Car editor"});
  std::string said = answer(g, vkEnter);
  ASSERT_TRUE(g.a->ed) << said;
  EXPECT_EQ(said.rfind("Car editor, " + g.a->spec->Name + ". ", 0), 0u) << said;
  EXPECT_NE(said.find(" Press H for editor help. Escape leaves the editor for the engine stand."), std::string::npos)
      << said;
  EXPECT_FALSE(g.a->inMenu);
  EXPECT_TRUE(g.a->running);
  g.tap(vkEscape);
  EXPECT_FALSE(g.a->ed);
  EXPECT_FALSE(g.a->inMenu) << "the editor leaves for the engine stand";

  Game career;
  ASSERT_EQ(career.start(), std::nullopt);
  career.a->cr.on = true;
  walk(career, {"Vuveru", "Car editor"});
  EXPECT_EQ(answer(career, vkEnter), "In your career, parts come from the upgrade shop.");
  EXPECT_FALSE(career.a->ed);
  EXPECT_TRUE(career.a->inMenu);
}

TEST(MenuTree, SaveThisCarAndTheLastTimeslip) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  walk(g, {"Records", "Last timeslip"});
  EXPECT_EQ(answer(g, vkEnter), "No runs yet since the game started. Make one with Race, Test pass.");
  g.a->drv.slip = "Timeslip. Reaction time .512.";
  EXPECT_EQ(answer(g, vkEnter), "Timeslip. Reaction time .512.");

  g.a->unsavedEdit = true;
  walk(g, {"Vuveru", "Save this car"});
  EXPECT_EQ(answer(g, vkEnter), "Saved " + g.a->spec->Name + ".");
  EXPECT_FALSE(g.a->unsavedEdit);
  auto files = vuveru::ListCars(g.a->carsDir);
  EXPECT_EQ(files.size(), 1u);
}

// The Sound menu's four settings change with Left and Right, say the outcome and keep it.
TEST(MenuTree, TheSoundMenu) {
  struct change {
    std::string item;
    uint16_t vk;
    std::string said;
    std::string value;  // the item's description after
  };
  const std::vector<change> changes = {
      {"Volume", vkRight, "Volume 125 percent.", "Volume, 125 percent, 1 of 4"},
      {"Volume", vkLeft, "Volume 100 percent.", "Volume, 100 percent, 1 of 4"},
      {"Treble", vkLeft, "Treble minus 1.5 decibels.", "Treble, minus 1.5 decibels, 2 of 4"},
      {"Bass", vkRight, "Bass plus 1.5 decibels.", "Bass, plus 1.5 decibels, 3 of 4"},
      {"Listening spot", vkLeft, "Dry. ", "Listening spot, Dry, 4 of 4"},
      {"Listening spot", vkRight, "Open drag strip. ", "Listening spot, Open drag strip, 4 of 4"},
      {"Listening spot", vkRight, "Pit area. ", "Listening spot, Pit area, 4 of 4"},
  };
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  for (const auto& c : changes) {
    walk(g, {"Settings", "Sound", c.item});
    EXPECT_EQ(answer(g, c.vk).rfind(c.said, 0), 0u) << c.item;
    EXPECT_EQ(g.a->nav->Describe(), c.value);
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(readFile(g.dataDir() / "ambience.txt"), "Pit area");
  EXPECT_EQ(readFile(g.dataDir() / "sound.txt"), "volume=1\nbass=1.5\ntreble=-1.5\n");
}

// Quit with unsaved changes warns once, naming where to save; the next Quit says goodbye, turns the
// ignition off and ends with status 0 after the goodbye's 1.2 s.
TEST(MenuTree, QuitWarnsOnceThenSaysGoodbye) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  int status = -1;
  g.a->onQuit = [&](int s) { status = s; };
  g.a->unsavedEdit = true;
  g.tap(vkEnd);
  EXPECT_EQ(answer(g, vkEnter), g.a->spec->Name +
                                    " has changes that aren't saved, and they'll be lost. Save it from the Vuveru menu, "
                                    "or press Enter again to quit anyway.");
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(g.a->quitting);

  g.mark();
  auto t0 = std::chrono::steady_clock::now();
  g.tap(vkEnter);
  auto took = std::chrono::steady_clock::now() - t0;
  g.ticks(1);  // the queued ignition-off reaches the library
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(g.saidContaining("Goodbye."));
  EXPECT_GE(took, 1100ms);
  EXPECT_LT(took, 2s);
  auto calls = g.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pz_set_ignition 0"), calls.end());
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_NE(readFile(g.dataDir() / "game.txt").find("menu:Main menu=Quit\r\n"), std::string::npos);
}

// A race sets its kind and puts a computer racer in an empty lane; a test pass leaves the lane
// as the player set it and runs alone.
TEST(MenuTree, RacesAndTestPassesSetTheLane) {
  struct visit {
    std::function<void(app::App&)> go;
    int otherBefore;
    int raceType, other;
    bool solo;
  };
  const std::vector<visit> visits = {
      {[](app::App& a) { a.goRace(0); }, 0, 0, 1, false},
      {[](app::App& a) { a.goRace(1); }, 0, 1, 1, false},
      {[](app::App& a) { a.goRace(1); }, 2, 1, 2, false},  // a ghost stays
      {[](app::App& a) { a.testPass(); }, 0, 0, 0, true},
  };
  for (size_t i = 0; i < visits.size(); i++) {
    const visit& v = visits[i];
    Game g;
    ASSERT_EQ(g.start(), std::nullopt);
    std::unique_lock l(g.a->mu);
    g.a->strip.other = v.otherBefore;
    v.go(*g.a);
    EXPECT_EQ(g.a->strip.raceType, v.raceType) << i;
    EXPECT_EQ(g.a->strip.other, v.other) << i;
    EXPECT_EQ(g.a->solo, v.solo) << i;
    EXPECT_TRUE(g.a->drv.on) << i;
    EXPECT_FALSE(g.a->inMenu) << i;
    EXPECT_TRUE(g.saidContaining(g.a->spec->Name + " to the drag strip. H for the strip keys, Escape for the menu."))
        << i;
  }
}

// A library without the drivetrain keeps the car off the strip: the player hears why and stays in
// the menu, where the keys still work.
TEST(MenuTree, ATestPassThatCannotReachTheStripStaysInTheMenu) {
  Game g("partial");
  ASSERT_EQ(g.start(), std::nullopt);
  walk(g, {"Race", "Test pass"});
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "This copy of pistara.so has no drivetrain yet, so the car can't go to the strip.");
  EXPECT_FALSE(g.a->drv.on);
  EXPECT_TRUE(g.a->inMenu);
  EXPECT_EQ(answer(g, vkDown), "Race an opponent, 2 of 3");
}

// The clutch settings open from the Controls menu over it, and closing them comes back there.
TEST(MenuTree, ClutchSettingsFromTheControlsMenu) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  walk(g, {"Settings", "Controls", "Clutch settings"});
  std::string said = answer(g, vkEnter);
  EXPECT_EQ(said, "Clutch settings. Up and Down pick, Left and Right change, Escape closes. " +
                      g.a->clutchSettings().Describe(controls::ReleaseTime));
  EXPECT_TRUE(g.a->ctl.set);
  g.tap(vkEscape);
  EXPECT_FALSE(g.a->ctl.set);
  EXPECT_TRUE(g.a->inMenu);
  EXPECT_TRUE(g.saidContaining("Controls. Clutch settings, 2 of 3."));
  EXPECT_EQ(g.a->nav->Title(), "Controls") << "the dialog's Escape does not also leave the menu";
}
