#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menu/menu.h"

using namespace menu;

namespace {

// What the player heard: spoken lines, and navigation sounds written as "~N".
struct Heard {
  std::vector<std::string> lines;
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// A small game: a root of five items, a settings menu, an empty one, a one-item one,
// and a seven-item sound menu whose labels can change between visits.
struct Game {
  Heard heard;
  Nav nav;
  int volume = 80;
  std::string roomLabel = "Room";
  std::string volumeLabel = "Volume";
  bool alarm = false;
  bool updateReady = false;

  Menu sound() {
    Menu m{"Sound", {}, ""};
    if (alarm) m.Items.push_back({.Label = "Alarm"});
    m.Items.push_back({.Label = "Bass"});
    m.Items.push_back({.Label = "Treble"});
    m.Items.push_back({.Label = volumeLabel,
                       .Value = [this] { return fmt_percent(); },
                       .Change = [this](int step) {
                         volume += 5 * step;
                         return "Volume " + fmt_percent();
                       }});
    m.Items.push_back({.Label = roomLabel});
    for (const char* l : {"Pan", "Reverb", "Test"}) m.Items.push_back({.Label = l});
    return m;
  }
  std::string fmt_percent() const { return std::to_string(volume) + " percent"; }

  Menu settings() {
    return Menu{"Settings",
                {{.Label = "Units", .Value = [] { return std::string("imperial"); }},
                 {.Label = "  Keys"},
                 {.Label = "Empty", .Open = [] { return Menu{"Empty", {}, ""}; }},
                 {.Label = "Single", .Open = [] { return Menu{"Single", {{.Label = "Only"}}, ""}; }}},
                "Change how the game works."};
  }

  Menu root() {
    Menu m{"Main menu", {}, ""};
    if (updateReady) m.Items.push_back({.Label = "Install update"});
    m.Items.push_back({.Label = "Race", .Soon = "Racing is coming soon."});
    // The action rebuilds the very menu that holds it.
    m.Items.push_back({.Label = "Vuveru", .Do = [this] {
                         nav.Say("Editor.");
                         nav.RefreshRoot();
                       }});
    m.Items.push_back({.Label = "Settings", .Open = [this] { return settings(); }});
    m.Items.push_back({.Label = "Sound", .Open = [this] { return sound(); }});
    m.Items.push_back({.Label = "Help", .Help = "Help topics.", .Soon = "Help is coming soon."});
    return m;
  }

  Game() {
    nav = New([this] { return root(); }, [this](const std::string& s) { heard.lines.push_back(s); });
    nav.Sound = [this](menu::Sound s) { heard.lines.push_back("~" + std::to_string(static_cast<int>(s))); };
  }
};

struct Step {
  std::function<bool(Game&)> act;
  std::vector<std::string> want;
  bool result = true;
};

std::function<bool(Game&)> key(int code) {
  return [code](Game& g) { return g.nav.Key(code); };
}
std::function<bool(Game&)> letter(char32_t c) {
  return [c](Game& g) {
    g.nav.Letter(c);
    return true;
  };
}
std::function<bool(Game&)> with(std::function<void(Game&)> f) {
  return [f](Game& g) {
    f(g);
    return true;
  };
}

void run(Game& g, const std::vector<Step>& steps) {
  for (size_t k = 0; k < steps.size(); ++k) {
    bool got = steps[k].act(g);
    EXPECT_EQ(got, steps[k].result) << "step " << k + 1;
    EXPECT_EQ(g.heard.take(), steps[k].want) << "step " << k + 1;
  }
}

}  // namespace

TEST(Nav, SpokenWalkThroughTheTree) {
  Game g;
  run(g, {
             {key(CodeAgain), {"Main menu. Race, coming soon, 1 of 5."}},
             // Wrapping either way gives the wrap sound; End on the last item moves with the plain sound.
             {key(CodePrev), {"~1", "Help, coming soon, 5 of 5"}},
             {key(CodeNext), {"~1", "Race, coming soon, 1 of 5"}},
             {key(CodeChoose), {"Racing is coming soon."}},
             {key(CodeHelp), {"Racing is coming soon."}},
             {key(CodeLast), {"~0", "Help, coming soon, 5 of 5"}},
             {key(CodeLast), {"~0", "Help, coming soon, 5 of 5"}},
             {key(CodeHelp), {"Help topics."}},
             {key(CodeFirst), {"~0", "Race, coming soon, 1 of 5"}},
             {key(CodeNext), {"~0", "Vuveru, 2 of 5"}},
             {key(CodeNext), {"~0", "Settings, 3 of 5"}},
             // Back at the root is the caller's to handle: nothing said.
             {key(CodeBack), {}, false},
             {key(42), {}},
             // Letters: the next label starting with it, wrapping; the current item is looked at last.
             {letter('s'), {"~0", "Sound, 4 of 5"}},
             {letter('S'), {"~0", "Settings, 3 of 5"}},
             {letter('x'), {"Nothing starts with X."}},
             {letter('r'), {"~0", "Race, coming soon, 1 of 5"}},
             {key(CodeUp), {"Race, coming soon, 1 of 5. Left and Right Arrow change settings only."}},
             {letter('v'), {"~0", "Vuveru, 2 of 5"}},
             {key(CodeChoose), {"Editor."}},
             {key(CodeAgain), {"Main menu. Vuveru, 2 of 5."}},
             {letter('s'), {"~0", "Settings, 3 of 5"}},
             {key(CodeChoose), {"~2", "Settings. Change how the game works. Units, imperial, 1 of 4."}},
             // A label with leading spaces matches by its first letter.
             {letter('k'), {"~0", "  Keys, 2 of 4"}},
             {key(CodeNext), {"~0", "Empty, 3 of 4"}},
             {key(CodeChoose), {"~2", "Empty. Nothing here yet."}},
             {key(CodeNext), {"Nothing here yet. Escape goes back."}},
             {key(CodeAgain), {"Nothing here yet. Escape goes back."}},
             {letter('a'), {"Nothing starts with A."}},
             {key(CodeBack), {"~3", "Settings. Empty, 3 of 4."}},
             {key(CodeNext), {"~0", "Single, 4 of 4"}},
             {key(CodeChoose), {"~2", "Single. Only, 1 of 1."}},
             {key(CodePrev), {"~1", "Only, 1 of 1"}},
             {key(CodeNext), {"~1", "Only, 1 of 1"}},
             {key(CodeBack), {"~3", "Settings. Single, 4 of 4."}},
             {key(CodeBack), {"~3", "Main menu. Settings, 3 of 5."}},
             {key(CodeNext), {"~0", "Sound, 4 of 5"}},
             {key(CodeChoose), {"~2", "Sound. Bass, 1 of 7."}},
             {key(CodePrev), {"~1", "Test, 7 of 7"}},
             {key(CodeNext), {"~1", "Bass, 1 of 7"}},
             {key(CodeNext), {"~0", "Treble, 2 of 7"}},
             {key(CodeNext), {"~0", "Volume, 80 percent, 3 of 7"}},
             {key(CodeUp), {"~4", "Volume 85 percent"}},
             {key(CodeDown), {"~4", "Volume 80 percent"}},
             {key(CodeChoose), {"Volume. Left and Right Arrow change it."}},
             {key(CodeHelp), {"Volume."}},
             // The submenu is rebuilt on every visit and opens on the item last stood on.
             {key(CodeBack), {"~3", "Main menu. Sound, 4 of 5."}},
             {key(CodeChoose), {"~2", "Sound. Volume, 80 percent, 3 of 7."}},
             {key(CodeNext), {"~0", "Room, 4 of 7"}},
             // A renamed label keeps the cursor's index; an insertion follows the label.
             {with([](Game& g) {
                g.roomLabel = "Hall";
                g.nav.Refresh();
              }),
              {}},
             {key(CodeAgain), {"Sound. Hall, 4 of 7."}},
             {with([](Game& g) {
                g.alarm = true;
                g.nav.Refresh();
              }),
              {}},
             {key(CodeAgain), {"Sound. Hall, 5 of 8."}},
             // The remembered label (Room) is gone: the reopened menu starts on its first item.
             {key(CodeBack), {"~3", "Main menu. Sound, 4 of 5."}},
             {key(CodeChoose), {"~2", "Sound. Alarm, 1 of 8."}},
             // A root item added while a submenu is open.
             {with([](Game& g) {
                g.updateReady = true;
                g.nav.RefreshRoot();
              }),
              {}},
             {key(CodeBack), {"~3", "Main menu. Sound, 5 of 6."}},
         });
  EXPECT_EQ(g.nav.Depth(), 1);
  auto pos = g.nav.Positions();
  EXPECT_EQ(pos["Main menu"], "Sound");
  // Opening and rebuilding move nothing, so the last item stood on is still the one remembered.
  EXPECT_EQ(pos["Main menu/Sound"], "Room");
  EXPECT_EQ(pos["Main menu/Settings"], "Single");
  EXPECT_EQ(pos["Main menu/Settings/Single"], "Only");
  EXPECT_EQ(pos.count("Main menu/Settings/Empty"), 0u);
}

TEST(Nav, SavedPositionsRestoreEveryOpenMenu) {
  Game g;
  g.nav.Key(CodeLast);
  g.nav.Key(CodePrev);  // Sound
  g.nav.Key(CodeChoose);
  g.heard.take();
  g.nav.SetPositions({{"Main menu", "Settings"}, {"Main menu/Sound", "Pan"}, {"Gone/Menu", "X"}});
  g.nav.Announce();
  g.nav.Back();
  EXPECT_EQ(g.heard.take(), (std::vector<std::string>{"Sound. Pan, 5 of 7.", "~3", "Main menu. Settings, 3 of 5."}));
  EXPECT_EQ(g.nav.Positions().at("Gone/Menu"), "X");

  // Select puts the cursor on a label and remembers it, silently; an unknown label keeps the index.
  g.nav.Select("Help");
  g.nav.Select("Nowhere");
  EXPECT_EQ(g.nav.Current()->Label, "Help");
  EXPECT_EQ(g.nav.Positions().at("Main menu"), "Help");
  EXPECT_TRUE(g.heard.take().empty());
}

TEST(Nav, SilentWithoutSoundCallback) {
  std::vector<std::string> said;
  Nav n = New([] { return Menu{"Root", {{.Label = "A"}, {.Label = "B"}}, ""}; },
              [&](const std::string& s) { said.push_back(s); });
  EXPECT_TRUE(n.Key(CodePrev));
  n.Open([] { return Menu{"Sub", {{.Label = "C"}}, "Intro here."}; });
  EXPECT_EQ(said, (std::vector<std::string>{"B, 2 of 2", "Sub. Intro here. C, 1 of 1."}));
  EXPECT_EQ(n.Title(), "Sub");
  EXPECT_EQ(n.top().path, "Root/Sub");
}

TEST(NavCode, KeyTable) {
  struct Case {
    uint16_t key;
    std::optional<int> code;
  } cases[] = {{38, 0}, {40, 1}, {33, 2}, {36, 2}, {34, 3}, {35, 3}, {13, 4},  {37, 5},
               {39, 6}, {8, 7},  {27, 7}, {112, 8}, {32, 9}, {65, std::nullopt}, {113, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(navCode(c.key), c.code) << c.key;
}

TEST(Pages, ReadsPartByPart) {
  std::vector<std::string> said;
  Pages p{"Guide", {"One.", "Two.", "Three."}, [&](const std::string& s) { said.push_back(s); }};
  auto heard = [&] { return std::exchange(said, {}); };
  using V = std::vector<std::string>;
  p.Start();
  EXPECT_EQ(heard(), V{"Guide, part 1 of 3. One."});
  EXPECT_FALSE(p.Key(CodePrev));
  EXPECT_EQ(heard(), V{"Guide, part 1 of 3. One."});
  EXPECT_FALSE(p.Key(CodeNext));
  EXPECT_FALSE(p.Key(CodeUp));
  EXPECT_EQ(heard(), (V{"Guide, part 2 of 3. Two.", "Guide, part 3 of 3. Three."}));
  EXPECT_FALSE(p.Key(CodeLast));
  EXPECT_FALSE(p.Key(42));
  EXPECT_TRUE(heard().empty());
  EXPECT_FALSE(p.Key(CodeAgain));
  EXPECT_FALSE(p.Key(CodeDown));
  EXPECT_EQ(heard(), (V{"Guide, part 3 of 3. Three.", "Guide, part 2 of 3. Two."}));
  EXPECT_FALSE(p.Key(CodeFirst));
  EXPECT_EQ(heard(), V{"Guide, part 1 of 3. One."});
  EXPECT_FALSE(p.Key(CodeChoose));
  EXPECT_FALSE(p.Key(CodeChoose));
  heard();
  // Down on the last part finishes without a word; so does back anywhere.
  EXPECT_TRUE(p.Key(CodeNext));
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(p.Key(CodeBack));
  EXPECT_TRUE(heard().empty());
}
