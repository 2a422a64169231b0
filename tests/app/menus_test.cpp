// The menus at start-up, the tutorial of a first start, the help menu and the ways into the game
// that start the engine, against the stand-in simulation library.
#include <gtest/gtest.h>

#include "app/files.h"
#include "game_fixture.h"

namespace {

// These are Windows virtual-key codes. Letters and digits need no constant, since their code
// equals the uppercase ASCII character.
constexpr uint16_t vkBack = 8, vkEnter = 13, vkEscape = 27, vkSpace = 32, vkPageUp = 33, vkPageDown = 34,
                   vkEnd = 35, vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkF1 = 112;

// Compared whole, so a change to the version, the number of root items or the key hint has to be
// made here too. "Race, 1 of 7" holds for a start with no remembered place in the main menu.
const std::string greeting =
    "Vantory, version 0.25.2. Main menu. Race, 1 of 7. Up and Down Arrow move, Enter chooses, F1 explains an item.";
// The answer to a key the tutorial has no use for, such as F4 or a letter.
const std::string hint = "Tutorial. Down Arrow for the next part, Up Arrow to go back, Escape to finish.";

// Callers match this with rfind(text, 0) == 0, which tests for a prefix. The part number can then
// be checked without repeating the whole spoken text.
std::string part(int n) { return "Tutorial, part " + std::to_string(n) + " of 7. "; }

// Gives an empty string when nothing was said yet, because back() on an empty vector is undefined.
std::string lastLine(Game& g) {
  auto c = g.console();
  return c.empty() ? "" : c.back();
}

// Types a letter as the key reader hands it over: its key code and its character.
void letter(Game& g, char c) { g.tap(uint16_t(std::toupper(c)), false, false, c); }

}  // namespace

// The two starts share nothing but the text in kept: the first Game ends with its block, and the
// second gets that text as its own game.txt before start() runs.
TEST(Menus, AFirstStartOpensTheTutorialAndEscapeMarksItDoneForTheNextStart) {
  std::string kept;
  {
    Game g;
    // Has to be set before start(), which decides between the tutorial and the greeting.
    g.tutorialSeen = false;
    ASSERT_EQ(g.start(), std::nullopt);
    ASSERT_TRUE(g.a->tut);
    EXPECT_EQ(lastLine(g).rfind(part(1) + "Welcome to Vantory, a drag racing game made to be played by ear.", 0), 0u)
        << lastLine(g);
    EXPECT_EQ(g.countSaid("Vantory, version 0.25.2. Main menu."), 0) << "no greeting talks over the tutorial";
    // Keys go to the tutorial, not to the menu under it.
    g.tap(vkEnter);
    EXPECT_FALSE(g.a->running);
    // Enter moves the tutorial on just as Down Arrow does, so hearing part 2 shows which of the
    // two got the key.
    EXPECT_EQ(lastLine(g).rfind(part(2) + "The menus.", 0), 0u) << lastLine(g);
    // Saves finish in the background, so the file is read after waiting for them; otherwise the
    // check could pass on a file not yet written.
    ASSERT_TRUE(app::waitForSaves(2s));
    EXPECT_EQ(readFile(g.dataDir() / "game.txt").find("tutorial=done"), std::string::npos)
        << "a save while the tutorial runs does not mark it done";

    g.tap(vkEscape);
    EXPECT_FALSE(g.a->tut);
    EXPECT_TRUE(g.a->tutorialDone);
    EXPECT_EQ(lastLine(g), "Main menu. Race, 1 of 7.");
    ASSERT_TRUE(app::waitForSaves(2s));
    kept = readFile(g.dataDir() / "game.txt");
    // The line breaks on both sides make this match a complete line, not a piece of a longer one.
    EXPECT_NE(kept.find("\r\ntutorial=done\r\n"), std::string::npos) << kept;
  }
  Game again;
  fs::create_directories(again.dataDir());
  writeFile(again.dataDir() / "game.txt", kept);
  ASSERT_EQ(again.start(), std::nullopt);
  EXPECT_FALSE(again.a->tut);
  EXPECT_EQ(lastLine(again), greeting);
  // The menu has the keys again.
  again.tap(vkDown);
  EXPECT_EQ(lastLine(again), "Vuveru, 2 of 7");
}

TEST(Menus, AGameFileWithoutTheFlagStillOpensTheTutorial) {
  Game g;
  fs::create_directories(g.dataDir());
  // The file exists but has no tutorial=done line, so it is the flag and not the presence of the
  // file that counts. The tree setting gives the test something else to find loaded.
  writeFile(g.dataDir() / "game.txt", "tree=full\r\n");
  ASSERT_EQ(g.start(), std::nullopt);
  ASSERT_TRUE(g.a->tut);
  EXPECT_EQ(g.a->strip.tree, 1) << "the rest of the file is read as before";
}

TEST(Menus, TutorialKeys) {
  // One row is a fresh first start. Its keys are tapped in order, and the answer to the last one
  // is checked, so keys must hold at least one entry.
  struct step {
    std::vector<uint16_t> keys;
    std::string last;  // what was said last; empty: nothing said by the last key
    bool finished;
  };
  // Parts count from 1: Down, Down, Up goes 1, 2, 3, 2. Six Downs reach part 7, and a seventh key
  // forward finishes. In the row that begins with End, that key neither speaks nor moves, so the
  // six Downs after it still arrive at part 7 and Enter finishes.
  const std::vector<step> steps = {
      {{vkUp}, part(1), false},                             // stays on the first part, spoken again
      {{vkLeft}, part(1), false},
      {{vkDown, vkDown, vkUp}, part(2), false},
      {{vkRight, vkEnter}, part(3), false},
      {{vkDown, vkDown, vkHome}, part(1), false},
      {{vkDown, vkDown, vkPageUp}, part(1), false},
      {{vkDown, vkF1}, part(2), false},
      {{vkDown, vkDown, vkSpace}, part(3), false},
      {{vkDown, vkPageDown}, "", false},
      {{vkDown, vkEnd}, "", false},
      {{vkDown, vkDown, vkDown, vkDown, vkDown, vkDown}, part(7) + "That's the tutorial.", false},
      {{vkDown, vkDown, vkDown, vkDown, vkDown, vkDown, vkDown}, "Main menu. Race, 1 of 7.", true},
      {{vkEnd, vkDown, vkDown, vkDown, vkDown, vkDown, vkDown, vkEnter}, "Main menu. Race, 1 of 7.", true},
      {{vkBack}, "Main menu. Race, 1 of 7.", true},
      {{vkDown, vkEscape}, "Main menu. Race, 1 of 7.", true},
      {{0x73}, hint, false},  // F4 is no key of the tutorial's
      {{vkDown, 0x73}, hint, false},
  };
  for (size_t i = 0; i < steps.size(); i++) {
    const step& s = steps[i];
    Game g;
    g.tutorialSeen = false;
    ASSERT_EQ(g.start(), std::nullopt);
    for (size_t k = 0; k + 1 < s.keys.size(); k++) g.tap(s.keys[k]);
    // Taken after the leading keys, so that what they said is not counted as the last key's
    // answer.
    size_t before = g.console().size();
    g.tap(s.keys.back());
    auto said = g.consoleSince(before);
    if (s.last.empty()) {
      // The message after << is evaluated when the check fails, and then said has a first entry,
      // so front() is never called on an empty list.
      EXPECT_TRUE(said.empty()) << "step " << i << ": " << said.front();
    } else {
      // ASSERT rather than EXPECT, because the next line reads said[0].
      ASSERT_EQ(said.size(), 1u) << "step " << i;
      EXPECT_EQ(said[0].rfind(s.last, 0), 0u) << "step " << i << ": " << said[0];
    }
    // The tutorial being open and its being marked done are opposites here: a row that finishes
    // closes it and sets the flag, and the others do neither.
    EXPECT_EQ(bool(g.a->tut), !s.finished) << "step " << i;
    EXPECT_EQ(g.a->tutorialDone, s.finished) << "step " << i;
  }
}

TEST(Menus, ALetterDuringTheTutorialSaysItsKeysAndDoesNotMove) {
  Game g;
  g.tutorialSeen = false;
  ASSERT_EQ(g.start(), std::nullopt);
  g.tap(vkDown);
  letter(g, 'q');
  EXPECT_EQ(lastLine(g), hint);
  // F1 speaks the current part again without moving, which makes it a way to ask where the
  // tutorial stands.
  g.tap(vkF1);
  EXPECT_EQ(lastLine(g).rfind(part(2), 0), 0u) << "still on the second part";
  EXPECT_EQ(g.a->nav->Current()->Label, "Race") << "the menu under it stays as it was";
}

// Opens Help from the main menu and goes to one of its items.
static void toHelpItem(Game& g, const std::string& label) {
  // The menu is moved directly instead of by key taps, so the app's lock is held. It is released
  // on return, before the caller taps a key.
  std::unique_lock l(g.a->mu);
  while (g.a->nav->Depth() > 1) g.a->nav->Back();
  // Backing out to the root first lets this work from any depth. Select moves without choosing, so
  // Help has to be chosen before an item inside it can be selected.
  g.a->nav->Select("Help");
  g.a->nav->Key(menu::CodeChoose);
  g.a->nav->Select(label);
  ASSERT_EQ(g.a->nav->Current()->Label, label);
}

TEST(Menus, TheHelpMenuReadsTheTutorialAgainAndTheKeysOfEachPlace) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  letter(g, 'h');
  EXPECT_EQ(lastLine(g), "Help, 6 of 7");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "Help. Menu keys, 1 of 9.");
  g.tap(vkEnter);
  std::string keys = lastLine(g);
  EXPECT_EQ(keys.rfind("Menu keys. Up and Down Arrow move through the items;", 0), 0u) << keys;
  // Five line breaks separate six lines, with none after the last.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), '\n'), 5) << "six lines";
  EXPECT_NE(keys.find("\nFrom the engine stand, the drag strip or the car editor, Escape brings you back to the menu "
                      "you came from."),
            std::string::npos);

  // The strip's keys without the words about this car's shifting that the strip's H puts first.
  toHelpItem(g, "Drag strip keys");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), app::stripHelpText());
  EXPECT_EQ(lastLine(g).find("This car:"), std::string::npos);
  toHelpItem(g, "Engine stand keys");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), app::standHelpText());
  EXPECT_NE(lastLine(g).find("Escape goes back to the menu"), std::string::npos);

  // The tutorial again, though it was done; finishing it comes back to this menu.
  toHelpItem(g, "Tutorial");
  g.tap(vkEnter);
  ASSERT_TRUE(g.a->tut);
  EXPECT_EQ(lastLine(g).rfind(part(1), 0), 0u);
  g.tap(vkEscape);
  // Escape returns to the place the tutorial was opened from, here item 2 of Help, whereas after a
  // first start it lands on the main menu.
  EXPECT_EQ(lastLine(g), "Help. Tutorial, 2 of 9.");
  EXPECT_TRUE(g.a->tutorialDone);

  toHelpItem(g, "About");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g).rfind("Vantory, version 0.25.2. ", 0), 0u);
  toHelpItem(g, "Check for updates");
  // Space describes the selected item with its menu's title, its value and its position, without
  // choosing it, so no update check is started.
  g.tap(vkSpace);
  EXPECT_EQ(lastLine(g), "Help. Check for updates, you have version 0.25.2, 7 of 9.");
}

TEST(Menus, TheGuideAndTheSavesFolderAreOpenedOrTheirPlaceIsSaid) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  std::string folder = g.a->dir.string();
  toHelpItem(g, "Open the Player Guide");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "Opening the Player Guide in your web browser.");
  toHelpItem(g, "Open your saves folder");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "Opening your saves folder: " + folder + ".");
  // Lists what the headless platform was asked to open, in order: the guide first, then the
  // folder.
  auto opened = platform::headless::OpenedFiles();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], (g.prog / "Player Guide.html").string());
  EXPECT_EQ(opened[1], folder);

  platform::headless::FailOpen(3);
  toHelpItem(g, "Open the Player Guide");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "The Player Guide could not be opened. The system could not open it (error 3). It is Player "
                         "Guide.html in the game's folder.");
  toHelpItem(g, "Open your saves folder");
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "The folder could not be opened. The system could not open it (error 3). It is " + folder + ".");
  // The failure setting is not part of Game, so it is put back to 0 here lest it carry over into
  // later tests.
  platform::headless::FailOpen(0);
  EXPECT_TRUE(g.a->inMenu) << "nothing else changes";
}

// A blown engine refuses to start: each way into the running engine says the refusal and nothing
// after it, and starts nothing.
TEST(Menus, ABlownEngineRefusesWithoutTheWordsOfTheActionAfterIt) {
  const std::string refusal = "This engine is blown and won't turn over. Shift K rebuilds it.";
  struct way {
    const char* name;
    std::function<void(app::App&)> act;
  };
  const std::vector<way> ways = {
      {"engine stand", [](app::App& a) { a.goStand(); }},
      {"RPM hold", [](app::App& a) { a.useEntry(0, 3000); }},
      {"dyno", [](app::App& a) { a.goDyno(); }},
  };
  for (const auto& w : ways) {
    Game g;
    ASSERT_EQ(g.start(), std::nullopt);
    std::unique_lock l(g.a->mu);
    // Keyed by the car's name, so it is set after start(), when the car in hand is known.
    g.a->blown[g.a->spec->Name] = true;
    size_t lines = g.console().size();
    w.act(*g.a);
    // The refusal must be found by saidContaining while the console list gains nothing, so the two
    // checks look at different records. A line such as "on the engine stand" spoken after the
    // refusal would fail this one.
    EXPECT_EQ(g.consoleSince(lines), std::vector<std::string>{}) << w.name << ": nothing said after the refusal";
    EXPECT_TRUE(g.saidContaining(refusal)) << w.name;
    EXPECT_FALSE(g.a->running) << w.name;
    EXPECT_FALSE(g.a->holding) << w.name;
    EXPECT_FALSE(g.a->dyno) << w.name;
  }
}

TEST(Menus, TheEngineStandStartsAnEngineThatIsNotBlown) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  letter(g, 'v');
  g.tap(vkEnter);
  EXPECT_EQ(lastLine(g), "Vuveru. Engine stand, 1 of 8.");
  g.tap(vkEnter);
  EXPECT_TRUE(g.a->running);
  EXPECT_FALSE(g.a->inMenu);
  EXPECT_EQ(lastLine(g), g.a->spec->Name +
                             " on the engine stand. Starting the engine. Hold Space for gas. H for the keys, Escape "
                             "for the menu.");
}

// Keys of menu mode besides the navigation: plus and minus for the volume, letters and digits to
// jump; Control with a letter, and other characters, do nothing.
TEST(Menus, VolumeAndLetterKeysInAMenu) {
  struct press {
    uint16_t vk;
    bool ctrl;
    int32_t ch;
    std::string said;  // empty: nothing
    std::string on;    // the item selected after
  };
  // The rows build on each other. Each step multiplies or divides the volume by 1.25: 100, 125,
  // 156 (156.25 rounded), then back to 125 and 100. Plus and minus come once from the main keys
  // and once from the number pad. A letter jumps in either case, and a failed jump leaves the
  // selection on Quit.
  const std::vector<press> presses = {
      {187, false, '=', "Volume 125 percent.", "Race"},
      {107, false, '+', "Volume 156 percent.", "Race"},
      {189, false, '-', "Volume 125 percent.", "Race"},
      {109, false, '-', "Volume 100 percent.", "Race"},
      {'Q', true, 0x11, "", "Race"},
      {'Q', false, 'q', "Quit, 7 of 7", "Quit"},
      {'7', false, '7', "Nothing starts with 7.", "Quit"},
      {190, false, '.', "", "Quit"},
      {'V', false, 'V', "Vuveru, 2 of 7", "Vuveru"},
  };
  // One Game serves all rows, unlike the tutorial's table, because volume and selection carry over
  // from one press to the next.
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  for (const auto& p : presses) {
    size_t from = g.console().size();
    g.tap(p.vk, false, p.ctrl, p.ch);
    auto said = g.consoleSince(from);
    if (p.said.empty())
      EXPECT_TRUE(said.empty()) << p.vk << ": " << said.front();
    else
      EXPECT_EQ(said, std::vector<std::string>{p.said}) << p.vk;
    EXPECT_EQ(g.a->nav->Current()->Label, p.on) << p.vk;
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  // The last jump landed on Vuveru, so that is the place saved for the main menu, although the
  // item was never chosen.
  EXPECT_NE(readFile(g.dataDir() / "game.txt").find("menu:Main menu=Vuveru\r\n"), std::string::npos);
}
