// The menu at start-up and the keys of menu mode. The game's full menu tree grows here; today
// the main menu leads to the engine stand, the data logger, help and out of the game.
#include "app/app.h"
#include "app/version.h"

namespace app {

menu::Menu App::mainMenu() {
  menu::Menu m;
  m.Title = "Main menu";
  m.Items.push_back({.Label = "Engine stand",
                     .Help = "Run and rev your car's engine on the stand, and hear every change.",
                     .Do = [this] { goStand(); }});
  // The data logger sits here until the tuning menus come.
  m.Items.push_back({.Label = "Data logger",
                     .Help = "Spoken summaries of your passes at the strip, and their spreadsheet files.",
                     .Open = [this] { return loggerMenu(); }});
  m.Items.push_back({.Label = "Help",
                     .Help = "The keys, the tutorial, the Player Guide, and about the game.",
                     .Open = [this] { return helpMenu(); }});
  m.Items.push_back({.Label = "Quit", .Help = "Close the game.", .Do = [this] { quit(); }});
  return m;
}

void App::goStand() {
  inMenu = false;
  saveGameFile();
  std::string text = (spec ? spec->Name : std::string()) + " on the engine stand.";
  if (!running) {
    // A refused start says why; the stand's words would cut that off.
    if (!start()) return;
    text += " Starting the engine.";
  }
  say(text + " Hold Space for gas. H for the keys, Escape for the menu.");
}

void App::toMenu() {
  if (dtChanged) {
    dtChanged = false;
    return say(
        "Strip settings for this car were changed but not saved. Control S saves them; Escape again goes to the menu "
        "without saving.");
  }
  if (drv.on) toggleStrip();
  if (dyno) {
    dyno = false;
    doCmd([](pista::Sim& s) { s.SetDyno(false, false, 0); });
  }
  if (holding) releaseHold();
  if (running) {
    running = false;
    cranking = time_point{};
    doCmd([](pista::Sim& s) {
      s.SetStarter(false);
      s.SetIgnition(false);
    });
  }
  inMenu = true;
  saveGameFile();
  if (!nav) return;
  nav->Refresh();
  nav->sound(menu::Sound::Back);
  nav->Announce();
}

void App::startMenu() {
  gameFile g = loadGameFile();
  strip = g.strip;
  tutorialDone = g.tutorialDone;
  nav = std::make_unique<menu::Nav>(menu::New([this] { return mainMenu(); }, [this](const std::string& t) { say(t); }));
  nav->SetPositions(g.positions);
  nav->Sound = [this](menu::Sound s) {
    if (!cue) return;
    switch (s) {
      case menu::Sound::Move: cue->beep(700, 0.025, 0.05); break;
      case menu::Sound::Wrap: cue->beep(350, 0.07, 0.07); break;
      case menu::Sound::Open: cue->beep(990, 0.04, 0.06); break;
      case menu::Sound::Back: cue->beep(500, 0.04, 0.06); break;
      case menu::Sound::Change: cue->beep(1180, 0.02, 0.04); break;
    }
  };
  inMenu = true;
  // A car that would not load at start is told here, first, so no later line cuts it off.
  std::string note = startNote;
  startNote.clear();
  if (!tutorialDone) return startTutorial(note);
  if (!note.empty()) note += " ";
  const menu::Item* item = nav->Current();
  say("Vantory, version " + std::string(gameVersion) + ". " + note + nav->Title() + ". " + (item ? nav->Describe() : "") +
      ". Up and Down Arrow move, Enter chooses, F1 explains an item.");
}

bool App::menuKey(const platform::KeyPress& k) {
  if (!nav) return false;
  if (auto code = menu::navCode(k.VK)) {
    if (!nav->Key(*code)) {
      // Back at the root: Escape lands on Quit instead of leaving.
      nav->Select("Quit");
      nav->sound(menu::Sound::Move);
      say(nav->Describe() + ". Enter quits the game.");
    }
  } else if (k.VK == 107 || k.VK == 187 || k.VK == 109 || k.VK == 189) {
    // Plus and minus, on the keypad or not; the volume is kept with the sound settings.
    changeVolume(k.VK == 107 || k.VK == 187 ? 1 : -1);
    return true;
  } else if (!k.Ctrl && ((k.VK >= 'A' && k.VK <= 'Z') || (k.VK >= '0' && k.VK <= '9'))) {
    nav->Letter(char32_t(k.VK));
  } else {
    return false;
  }
  saveGameFile();
  return true;
}

}  // namespace app
