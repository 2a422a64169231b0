// The menu at start-up and the keys of menu mode. The game's full menu tree grows here; today
// the main menu leads to the engine stand and out of the game.
#include "app/app.h"
#include "app/version.h"

namespace app {

menu::Menu App::mainMenu() {
  menu::Menu m;
  m.Title = "Main menu";
  m.Items.push_back({.Label = "Engine stand",
                     .Help = "Start and rev the current car's engine, and hear its readings.",
                     .Do = [this] { goStand(); }});
  m.Items.push_back({.Label = "Quit", .Help = "Close the game.", .Do = [this] { quit(); }});
  return m;
}

void App::goStand() {
  inMenu = false;
  saveGameFile();
  say("Engine stand, " + (spec ? spec->Name : std::string()) + ". Enter starts the engine; Escape goes back to the menu.");
}

void App::toMenu() {
  inMenu = true;
  if (nav) nav->Announce();
}

void App::startMenu() {
  tutorialDone = true;
  nav = std::make_unique<menu::Nav>(menu::New([this] { return mainMenu(); }, [this](const std::string& t) { say(t); }));
  nav->Sound = [this](menu::Sound s) {
    if (!cue) return;
    switch (s) {
      case menu::Sound::Move: cue->beep(880, 0.03, 0.25); break;
      case menu::Sound::Wrap: cue->beep(440, 0.06, 0.3); break;
      case menu::Sound::Open: cue->beep(1320, 0.04, 0.25); break;
      case menu::Sound::Back: cue->beep(660, 0.04, 0.25); break;
      case menu::Sound::Change: cue->tick(); break;
    }
  };
  inMenu = true;
  const menu::Item* item = nav->Current();
  say("Vantory, version " + std::string(gameVersion) + ". " + nav->Title() + ". " + (item ? nav->Describe() : "") +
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
  } else if (k.Char > 32 && k.Char < 127) {
    nav->Letter(char32_t(k.Char));
  } else {
    return false;
  }
  saveGameFile();
  return true;
}

}  // namespace app
