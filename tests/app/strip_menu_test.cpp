// Settings, Drag strip against the stand-in library: every item's value and change, what reaches
// "game.txt" and the next pass, the tree volume sample, and the other lane following the settings.
#include <gtest/gtest.h>

#include "app/files.h"
#include "app/lane.h"
#include "racing/racers.h"
#include "game_fixture.h"
#include "vuveru/catalog.h"

namespace {

constexpr uint16_t vkEnter = 13, vkEscape = 27, vkLeft = 37, vkRight = 39, vkDown = 40, vkG = 0x47;
constexpr const char* carName = "1996 Kestrel Prairie 454 Race Cam";

std::string lastLine(Game& g) {
  auto c = g.console();
  return c.empty() ? "" : c.back();
}

// Opens Settings, Drag strip from the main menu and selects the item.
void openItem(Game& g, const std::string& label) {
  std::unique_lock l(g.a->mu);
  while (g.a->nav->Depth() > 1) g.a->nav->Back();
  g.a->nav->Select("Settings");
  g.a->nav->Key(menu::CodeChoose);
  g.a->nav->Select("Drag strip");
  g.a->nav->Key(menu::CodeChoose);
  g.a->nav->Select(label);
  ASSERT_EQ(g.a->nav->Current()->Label, label);
}

std::string savedGameFile(Game& g) {
  EXPECT_TRUE(app::waitForSaves(2s));
  return readFile(g.dataDir() / "game.txt");
}

// One item's change: done from the strip's own record so the test knows what the lane holds.
std::string change(Game& g, const std::string& label, int step) {
  std::lock_guard l(g.a->mu);
  menu::Menu m = g.a->stripMenu();
  int i = m.find(label);
  EXPECT_GE(i, 0) << label;
  return i < 0 ? "" : m.Items[size_t(i)].Change(step);
}

}  // namespace

// A new player's first look: the tutorial, then the menu with every default, in order.
TEST(StripMenu, ANewPlayerHearsTheDefaults) {
  Game g;
  g.tutorialSeen = false;
  ASSERT_EQ(g.start(), std::nullopt);
  g.tap(vkEscape);  // the tutorial ends
  openItem(g, "Track");
  std::vector<std::string> described;
  {
    std::unique_lock l(g.a->mu);
    EXPECT_EQ(g.a->nav->Title(), "Drag strip");
    for (const auto& it : g.a->nav->top().m.Items) {
      g.a->nav->Select(it.Label);
      described.push_back(g.a->nav->Describe());
    }
  }
  EXPECT_EQ(described, (std::vector<std::string>{
                           "Track, Test track, 1 of 12",
                           "Christmas tree, Pro tree, .400, 2 of 12",
                           "Tree volume, loud, 3 of 12",
                           "Other lane, empty, 4 of 12",
                           "Computer racer, closest to your car: now Jolene Carver, " +
                               std::string(racing::racers[6].carClass) +
                               " (a guess until you make a full pass in this car), 5 of 12",
                           "Driver skill, club racer, 6 of 12",
                           "Race type, heads-up, 7 of 12",
                           "Your lane, left, 8 of 12",
                           "Race length, Quarter mile, 9 of 12",
                           "Burnout, on, 10 of 12",
                           "Staging, automatic, 11 of 12",
                           "Finish line tone, on, 12 of 12",
                       }));
  // Every item explains itself.
  for (const std::string label : {"Christmas tree", "Computer racer", "Staging", "Finish line tone"}) {
    openItem(g, label);
    g.tap(112);
    EXPECT_GT(lastLine(g).size(), 40u) << label;
  }
}

// Each arrow speaks the new value and saves it whole; the values wrap at both ends.
TEST(StripMenu, EveryChangeIsSpokenAndSaved) {
  struct step {
    std::string item;
    uint16_t vk;
    std::string said;
    std::string line;  // in "game.txt" after
  };
  const std::string last(racing::racers[11].name);
  const std::vector<step> steps = {
      {"Christmas tree", vkRight, "Sportsman tree, .500.", "tree=full"},
      {"Christmas tree", vkRight, "Off.", "tree=off"},
      {"Christmas tree", vkRight, "Pro tree, .400.", "tree=pro"},
      {"Christmas tree", vkLeft, "Off.", "tree=off"},
      {"Tree volume", vkRight, "very loud.", "treevolume=very loud"},
      {"Tree volume", vkRight, "quiet.", "treevolume=quiet"},
      {"Tree volume", vkLeft, "very loud.", "treevolume=very loud"},
      {"Other lane", vkRight, "computer racer.", "other=computer"},
      {"Other lane", vkRight, "ghost of your best run.", "other=ghost"},
      {"Other lane", vkRight, "empty.", "other=none"},
      {"Other lane", vkLeft, "ghost of your best run.", "other=ghost"},
      {"Computer racer", vkLeft, last + ", " + std::string(racing::racers[11].carClass) + ".", "racer=" + last},
      {"Computer racer", vkRight, "closest to your car: now Jolene Carver", "racer=closest"},
      {"Computer racer", vkRight, std::string(racing::racers[0].name) + ", ", "racer=" + std::string(racing::racers[0].name)},
      {"Driver skill", vkRight, "pro.", "skill=pro"},
      {"Driver skill", vkRight, "rookie.", "skill=rookie"},
      {"Race type", vkLeft, "bracket.", "racetype=bracket"},
      {"Race type", vkRight, "heads-up.", "racetype=headsup"},
      {"Your lane", vkRight, "right lane.", "lane=right"},
      {"Your lane", vkRight, "left lane.", "lane=left"},
      {"Race length", vkRight, "1000 feet.", "track=1000"},
      {"Race length", vkRight, "Eighth mile.", "track=660"},
      {"Race length", vkRight, "Quarter mile.", "track=1320"},
      {"Burnout", vkLeft, "Burnout off. It starts with the next run.", "burnout=off"},
      {"Burnout", vkRight, "Burnout on. It starts with the next run.", "burnout=on"},
      {"Staging", vkRight, "Staging by yourself. It starts with the next run.", "staging=self"},
      {"Staging", vkLeft, "Staging automatic. It starts with the next run.", "staging=auto"},
      {"Finish line tone", vkLeft, "Finish line tone off.", "finishtone=off"},
      {"Finish line tone", vkLeft, "Finish line tone on.", "finishtone=on"},
  };
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  for (size_t i = 0; i < steps.size(); i++) {
    const step& s = steps[i];
    openItem(g, s.item);
    size_t from = g.console().size();
    g.tap(s.vk);
    auto said = g.consoleSince(from);
    ASSERT_EQ(said.size(), 1u) << i;
    EXPECT_EQ(said[0].rfind(s.said, 0), 0u) << i << ": " << said[0];
    EXPECT_NE(savedGameFile(g).find("\r\n" + s.line + "\r\n"), std::string::npos) << i << ": " << s.line;
  }
  // The menu keeps its place across a restart.
  EXPECT_NE(savedGameFile(g).find("menu:Main menu/Settings/Drag strip=Finish line tone\r\n"), std::string::npos);
}

// Settings made in the menu hold in the next run of the game and in its next pass.
TEST(StripMenu, ChangedSettingsReachTheNextPass) {
  std::string kept;
  {
    Game g;
    ASSERT_EQ(g.start(), std::nullopt);
    openItem(g, "Other lane");
    g.tap(vkLeft);  // ghost
    openItem(g, "Computer racer");
    g.tap(vkRight);
    g.tap(vkRight);
    g.tap(vkRight);  // the third named racer
    openItem(g, "Christmas tree");
    g.tap(vkRight);  // Sportsman
    openItem(g, "Your lane");
    g.tap(vkRight);
    kept = savedGameFile(g);
  }
  Game g;
  fs::create_directories(g.dataDir());
  writeFile(g.dataDir() / "game.txt", kept);
  ASSERT_EQ(g.start(), std::nullopt);
  EXPECT_EQ(g.a->strip.other, 2);
  EXPECT_EQ(g.a->strip.racer, 2);
  EXPECT_EQ(g.a->strip.tree, 1);
  EXPECT_EQ(g.a->strip.lane, 1);
  g.stripStandIn(3);
  g.fake->gearboxType = 1;
  g.loadCar(vuveru::CarModelByName(carName)->NewCar());
  g.tap(vkG);
  std::lock_guard l(g.a->mu);
  ASSERT_TRUE(g.a->drv.on);
  EXPECT_EQ(g.a->tree.kind, 1) << "the pass runs on the Sportsman tree";
  EXPECT_EQ(g.a->opponentKey(), std::string("ghost:") + carName + ":1320");
  ASSERT_NE(g.a->opp, nullptr) << "the ghost's lane is looked for";
  // The racer chosen by name is the one a race would bring.
  g.a->strip.other = 1;
  EXPECT_EQ(g.a->opponentKey(), "computer:" + std::string(racing::racers[2].name));
}

// At the strip the other lane follows the settings: the racer goes with an empty lane, a skill
// change reloads a racer but leaves a ghost alone, and a lane change without an opponent only saves.
TEST(StripMenu, TheOtherLaneFollowsAtOnce) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  g.stripStandIn(3);
  g.fake->gearboxType = 1;
  g.loadCar(vuveru::CarModelByName(carName)->NewCar());
  g.tap(vkG);
  ASSERT_TRUE(g.a->drv.on);
  auto opp = [&] {
    std::lock_guard l(g.a->mu);
    return g.a->opp;
  };
  EXPECT_EQ(opp(), nullptr);
  EXPECT_EQ(change(g, "Your lane", 1), "right lane.");
  EXPECT_EQ(opp(), nullptr) << "nobody to move";

  g.a->solo = true;
  EXPECT_EQ(change(g, "Other lane", 1), "computer racer.");
  EXPECT_FALSE(g.a->solo) << "a chosen lane ends the test passes";
  auto racer = opp();
  ASSERT_NE(racer, nullptr);
  EXPECT_EQ(racer->kind, 1);
  EXPECT_EQ(racer->pan, -1) << "the racer is on the player's left";
  change(g, "Driver skill", 1);
  auto reloaded = opp();
  EXPECT_NE(reloaded, racer) << "a new skill reloads the racer";
  EXPECT_TRUE(racer->closed());
  EXPECT_EQ(reloaded->sk.name, racing::skills[2].name);
  change(g, "Your lane", 1);
  auto moved = opp();
  EXPECT_NE(moved, reloaded);
  EXPECT_EQ(moved->pan, 1) << "and moves across with a lane change";

  EXPECT_EQ(change(g, "Other lane", 1), "ghost of your best run.");
  auto ghost = opp();
  EXPECT_TRUE(moved->closed()) << "the racer's car stops";
  ASSERT_NE(ghost, nullptr);
  change(g, "Driver skill", 1);
  EXPECT_EQ(opp(), ghost) << "a skill change leaves a ghost alone";

  EXPECT_EQ(change(g, "Other lane", 1), "empty.");
  EXPECT_EQ(opp(), nullptr);
  EXPECT_TRUE(ghost->closed());
}

// Each tree volume change plays an amber 0.7 s later and a green 0.4 s after that, at the level
// chosen then, even when the next change comes inside the sample.
TEST(StripMenu, ATreeVolumeChangePlaysAnAmberAndAGreen) {
  Game g;
  ASSERT_EQ(g.start(), std::nullopt);
  struct heard {
    double at, freq, dur, vol;
  };
  std::vector<heard> tones;
  double t = 0;
  auto run = [&](int hundredths) {
    for (int i = 0; i < hundredths; i++, t += 0.01) {
      g.clock->advance(10ms);
      g.a->timers.runDue();
      std::lock_guard l(g.a->cue->mu);
      for (const auto& tone : g.a->cue->tones) tones.push_back({t + 0.01, tone.freq, tone.dur, tone.vol});
      g.a->cue->tones.clear();
    }
  };
  openItem(g, "Tree volume");
  {
    std::lock_guard l(g.a->cue->mu);
    g.a->cue->tones.clear();
  }
  g.tap(vkRight);  // very loud, gain 2.4
  {
    std::lock_guard l(g.a->cue->mu);
    g.a->cue->tones.clear();  // the menu's own change click
  }
  run(50);
  g.tap(vkRight);  // quiet, gain 0.6, half a second later
  {
    std::lock_guard l(g.a->cue->mu);
    g.a->cue->tones.clear();
  }
  run(200);
  const std::vector<heard> want = {
      {0.7, 1046, 0.12, 0.25 * 2.4},
      {1.1, 1568, 0.25, 0.32 * 2.4},
      {1.2, 1046, 0.12, 0.25 * 0.6},
      {1.6, 1568, 0.25, 0.32 * 0.6},
  };
  ASSERT_EQ(tones.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_NEAR(tones[i].at, want[i].at, 0.011) << i;
    EXPECT_EQ(tones[i].freq, want[i].freq) << i;
    EXPECT_EQ(tones[i].dur, want[i].dur) << i;
    EXPECT_NEAR(tones[i].vol, want[i].vol, 1e-12) << i;
  }
}
