// The help menu and the spoken tutorial that a first start begins with.
#include <span>

#include "app/app.h"
#include "app/version.h"

namespace app {

namespace {

constexpr const char* tutorialParts[] = {
    "Welcome to Vantory, a drag racing game made to be played by ear. Wear headphones if you can: the sound is in "
    "stereo. This short tutorial has 7 parts. Down Arrow or Enter goes to the next part, Up Arrow goes back, and "
    "Escape skips the rest. You can hear it again from the Help menu.",
    "The menus. Up and Down Arrow move through a menu, and each item tells you where it is, like Race, 1 of 7. Enter "
    "chooses, and Escape goes back. Pressing a letter jumps to the item that starts with it. F1 explains the item you "
    "are on. The game remembers where you were in every menu.",
    "The main menu has 7 items (8 when an update is waiting: Install the update comes first). Race takes your car to "
    "the drag strip. Vuveru is where you choose a car, build it in the car editor, and rev it on the engine stand or "
    "the dyno. Career is your racing career: a car, money, real drag strips, sponsors and online backups. Records has "
    "your last timeslip and replays of your races. Settings has the sound and your game controller. Help has the "
    "keys, this tutorial and the Player Guide. Quit closes the game.",
    "The engine stand. Choose Engine stand in the Vuveru menu. Enter starts and stops the engine. Hold Space or Up "
    "Arrow for full gas, and Down Arrow for light gas. E opens the car editor, where you can change everything from "
    "the cam to the exhaust; it starts in guided mode, a step at a time. Escape takes you back to the menu.",
    "The drag strip. Choose Test pass in the Race menu. Space is the gas, B the brake, and Right and Left Arrow shift "
    "up and down. An automatic shifts itself. To launch, hold X for the transbrake, or B for the brake, and bring up "
    "the revs: that starts the Christmas tree. On a Pro tree you hear one amber tone, then the green tone four tenths "
    "of a second later. Let go right as green comes. Leave too soon and a buzzer means a red light. At the finish "
    "line a two-note tone plays and your timeslip is read, with your reaction time. Then lift and press B: the brakes "
    "stay on until you stop, and on a car over 150 miles an hour the parachute comes out too. Escape takes you back "
    "to the menu.",
    "The sound. Plus and Minus change the volume anywhere in the game. F9 and F10 turn the treble down or up, F11 and "
    "F12 the bass. All of these, and where you are listening from, are also in Settings, Sound. While you are in the "
    "game, H always tells you the keys for where you are.",
    "That's the tutorial. You'll start at the main menu, on Race. Have fun, and listen to that engine.",
};

constexpr const char* menuKeys[] = {
    "Menu keys. Up and Down Arrow move through the items; at the end of a list they go round to the other end. Home "
    "and End go to the first and last item. Pressing a letter goes to the next item that starts with it.",
    "Enter chooses an item. Escape or Backspace goes back one menu. Escape at the main menu goes to Quit.",
    "Settings have a value after their name. Left and Right Arrow change them, and the change is saved right away.",
    "F1 explains the item you are on. Space says where you are again.",
    "Each menu remembers the item you were on, even after the game is closed.",
    "From the engine stand, the drag strip or the car editor, Escape brings you back to the menu you came from.",
};

std::string joined(std::span<const char* const> lines) {
  std::string text;
  for (const char* line : lines) text += (text.empty() ? "" : "\n") + std::string(line);
  return text;
}

}  // namespace

menu::Menu App::helpMenu() {
  menu::Menu m;
  m.Title = "Help";
  m.Items.push_back({.Label = "Menu keys", .Do = [this] { say(joined(menuKeys)); }});
  m.Items.push_back({.Label = "Tutorial",
                     .Help = "The spoken tutorial from the first time you played.",
                     .Do = [this] { startTutorial(); }});
  m.Items.push_back({.Label = "Engine stand keys", .Do = [this] { say(standHelpText()); }});
  m.Items.push_back({.Label = "Drag strip keys", .Do = [this] { say(stripHelpText()); }});
  m.Items.push_back({.Label = "Car editor keys", .Do = [this] { say(editorHelpText()); }});
  m.Items.push_back({.Label = "Open the Player Guide",
                     .Help = "Opens the full Player Guide in your web browser.",
                     .Do = [this] {
                       auto r = platform::OpenFile((prog / "Player Guide.html").string());
                       if (r) return say("Opening the Player Guide in your web browser.");
                       say("The Player Guide could not be opened. " + r.error().message +
                           ". It is Player Guide.html in the game's folder.");
                     }});
  m.Items.push_back({.Label = "Check for updates",
                     .Help = "Asks the game's server for a newer version, and installs it when there is one. The game "
                             "also checks by itself each time it starts.",
                     .Do = [this] { updateHelpAction(); },
                     .Value = [this] { return updateHelpValue(); }});
  m.Items.push_back({.Label = "Open your saves folder",
                     .Help = "Opens Documents, Vantory: your cars, career, tunes, logs and settings. Updating or "
                             "uninstalling the game never touches it.",
                     .Do = [this] {
                       std::string folder = dir.string();
                       auto r = platform::OpenFile(folder);
                       if (r) return say("Opening your saves folder: " + folder + ".");
                       say("The folder could not be opened. " + r.error().message + ". It is " + folder + ".");
                     }});
  m.Items.push_back({.Label = "About", .Do = [this] {
                       say("Vantory, version " + std::string(gameVersion) +
                           ". A drag racing game made to be played by ear, with its engines simulated and their sound "
                           "made by Pistara, the game's own engine simulation.");
                     }});
  return m;
}

void App::startTutorial(const std::string& lead) {
  tut = std::make_unique<menu::Pages>();
  tut->Title = "Tutorial";
  tut->Parts.assign(std::begin(tutorialParts), std::end(tutorialParts));
  tut->Say = [this, lead = std::string(lead)](const std::string& t) mutable {
    say(lead.empty() ? t : lead + " " + t);
    lead.clear();
  };
  tut->Start();
}

void App::finishTutorial() {
  tut.reset();
  tutorialDone = true;
  saveGameFile();
  if (inMenu && nav) nav->Announce();
}

bool App::tutorialKey(const platform::KeyPress& k) {
  if (!tut) return false;
  auto code = menu::navCode(k.VK);
  if (!code) {
    say("Tutorial. Down Arrow for the next part, Up Arrow to go back, Escape to finish.");
    return true;
  }
  if (tut->Key(*code)) finishTutorial();
  return true;
}

}  // namespace app
