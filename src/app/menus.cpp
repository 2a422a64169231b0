// The menu at start-up, the keys of menu mode, the game's menu tree and the ways from it into
// the game and back.
#include "app/app.h"
#include "app/version.h"

namespace app {

// The player moves between a tree of menus and the places where the car runs, and these functions
// build the one and switch to the other. Menus are made as plain values: an item carries either an
// Open callback that returns the next menu, a Do callback that acts, or a Soon text with neither.
// The go functions clear inMenu and save the game file, then bring up the stand, dyno, strip or
// editor; toMenu shuts the running parts down and sets inMenu again. In an active career,
// careerMainMenu() takes the place of the root built here.
menu::Menu App::mainMenu() {
  if (cr.on && cr.c) return careerMainMenu();
  menu::Menu m;
  m.Title = "Main menu";
  // This assignment replaces the whole item list, so it has to come before the push_back calls;
  // moved below them, it would drop the items added so far.
  m.Items = updateItem();
  m.Items.push_back({.Label = "Race", .Help = "Take your car to the drag strip.", .Open = [this] { return raceMenu(); }});
  m.Items.push_back({.Label = "Vuveru",
                     .Help = "Choose a car, build it in the car editor, and rev it on the engine stand or the dyno.",
                     .Open = [this] { return vuveruMenu(); }});
  m.Items.push_back({.Label = "Career",
                     .Help = "Start or continue your career: a Street car, 10,000 dollars, purses, bets, sponsors and "
                             "real costs. Free play stays as it is.",
                     .Open = [this] { return careerEntry(); }});
  m.Items.push_back({.Label = "Records",
                     .Help = "Your last timeslip and race replays; later best times and dyno sheets.",
                     .Open = [this] { return recordsMenu(); }});
  m.Items.push_back({.Label = "Settings",
                     .Help = "Sound, the drag strip and controls.",
                     .Open = [this] { return settingsMenu(); }});
  m.Items.push_back({.Label = "Help",
                     .Help = "The keys, the tutorial, the Player Guide, and about the game.",
                     .Open = [this] { return helpMenu(); }});
  m.Items.push_back({.Label = "Quit", .Help = "Close the game.", .Do = [this] { quit(); }});
  return m;
}

// The car's name is copied into the help text while the menu is being built, so this text changes
// only when the menu is built again. Without a loaded spec it reads "your car".
menu::Menu App::raceMenu() {
  menu::Menu m;
  m.Title = "Race";
  std::string car = spec ? spec->Name : std::string("your car");
  m.Items.push_back({.Label = "Test pass",
                     .Help = "Make runs alone at the drag strip with your car, " + car +
                             ", on the Christmas tree, with the other lane empty. Each run ends with a timeslip and "
                             "your reaction time. The tree and race length are in Settings, Drag strip.",
                     .Do = [this] { testPass(); }});
  // Both race items go through goRace(), which fills an empty other lane, while the test pass only
  // sets a flag and leaves the lane setting as it was.
  m.Items.push_back({.Label = "Race an opponent",
                     .Help = "Heads-up racing against the other lane: the first car to the finish line wins. The racer, "
                             "their skill and your lane are in Settings, Drag strip; with the other lane empty, a "
                             "computer racer is put there.",
                     .Do = [this] { goRace(::racing::HeadsUp); }});
  m.Items.push_back({.Label = "Bracket race",
                     .Help = "Bracket racing against the other lane: each car runs to its dial-in, the slower one "
                             "leaves first, and breaking out loses. The first pass is a time trial that sets the "
                             "dial-ins.",
                     .Do = [this] { goRace(::racing::Bracket); }});
  return m;
}

menu::Menu App::vuveruMenu() {
  menu::Menu m;
  m.Title = "Vuveru";
  m.Items.push_back({.Label = "Engine stand",
                     .Help = "Run and rev your car's engine on the stand, and hear every change.",
                     .Do = [this] { goStand(); }});
  // Value is a callback, so the car's name is looked up when the item is described and not when
  // the menu is built. It gives an empty string while no car is loaded.
  m.Items.push_back({.Label = "Choose a car",
                     .Help = "Every engine, as a fresh car, then the cars you saved. Letters jump through the list.",
                     .Open = [this] { return carMenu(); },
                     .Value = [this] { return spec ? "now " + spec->Name : std::string(); }});
  m.Items.push_back({.Label = "Car editor",
                     .Help = "Change everything on your car, from the cam to the exhaust and the transmission. It "
                             "opens in guided mode.",
                     .Do = [this] { goEditor(); }});
  m.Items.push_back({.Label = "Dyno",
                     .Help = "The engine stand with the dyno on: the engine is loaded like a car in gear, and T says "
                             "torque and horsepower.",
                     .Do = [this] { goDyno(); }});
  m.Items.push_back({.Label = "Upgrade shop",
                     .Help = "Every part for your car with its real-world price: engine, power adders, exhaust, "
                             "drivetrain and chassis. Enter on a part installs it. The dyno is here too, with shift "
                             "points, rear gear and tire pressure worked out from a pull.",
                     .Open = [this] { return shopMenu(); }});
  m.Items.push_back({.Label = "Tuning",
                     .Help = "The car's electronics: fuel and timing tables, boost by gear and time, launch and "
                             "traction control, and the data logger. U opens it from the engine stand or the strip "
                             "too.",
                     .Do = [this] { openTuning(); }});
  m.Items.push_back({.Label = "About this car", .Do = [this] { aboutCar(); }});
  m.Items.push_back({.Label = "Save this car",
                     .Help = "Saves the car with its changes, under its name, in the cars folder.",
                     .Do = [this] { save(); }});
  return m;
}

menu::Menu App::recordsMenu() {
  menu::Menu m;
  m.Title = "Records";
  m.Items.push_back({.Label = "Last timeslip",
                     .Help = "The timeslip from your last run this time the game was open. Every timeslip is also "
                             "saved in the logs folder, in timeslips.txt.",
                     .Do = [this] {
                       // The slip is read when the item is chosen, so a run made after this menu
                       // was built is still reported.
                       say(drv.slip.empty() ? "No runs yet since the game started. Make one with Race, Test pass."
                                            : drv.slip);
                     }});
  m.Items.push_back({.Label = "Race replays",
                     .Help = "Play back your passes and races, the newest first: your car from the driver's seat, the "
                             "other lane's car in 3D, the tree, the finish line and who won, as they happened. The "
                             "last 50 are kept.",
                     .Open = [this] { return replayMenu(); }});
  // With a Soon text and no Do or Open, the item stays in the list and has nothing to run.
  m.Items.push_back({.Label = "Best times and dyno sheets",
                     .Soon = "Best times for each car and saved dyno sheets are coming with the Records screen. For "
                             "now, timeslips.txt in the logs folder has every run."});
  // The logged passes sit with the other records of the player's runs until tuning has its own menus.
  m.Items.push_back({.Label = "Data logger",
                     .Help = "Spoken summaries of your passes at the strip, and their spreadsheet files.",
                     .Open = [this] { return loggerMenu(); }});
  return m;
}

menu::Menu App::settingsMenu() {
  menu::Menu m;
  m.Title = "Settings";
  m.Items.push_back(
      {.Label = "Sound", .Help = "Volume, treble, bass and where you listen from.", .Open = [this] { return soundMenu(); }});
  m.Items.push_back({.Label = "Drag strip",
                     .Help = "The track, the Christmas tree, how long the race is, staging, and the finish line tone.",
                     .Open = [this] { return stripMenu(); }});
  m.Items.push_back({.Label = "Speech",
                     .Soon = "Speech settings come next, in Stage 4.2: screen reader or the built-in voice, speech "
                             "rate, and how much is announced at the strip."});
  m.Items.push_back({.Label = "Controls",
                     .Help = "A game controller, wheel or pedals, and the clutch settings.",
                     .Open = [this] { return controlsMenu(); }});
  return m;
}

menu::Menu App::controlsMenu() {
  menu::Menu m;
  m.Title = "Controls";
  m.Items.push_back({.Label = "Set up a game controller",
                     .Help = "A step by step setup for a wheel, pedals or an Xbox controller. C does it on the engine "
                             "stand too.",
                     .Do = [this] {
                       // The item is listed even without controller support; the check is made on
                       // choosing it, so the player hears a reason and startWizard() never runs
                       // with a null ctl.p.
                       if (!ctl.p) return say("Game controllers can't be read on this computer.");
                       startWizard();
                     }});
  m.Items.push_back({.Label = "Clutch settings",
                     .Help = "How the clutch pedal or keyboard clutch lets out. Shift C does it on the engine stand "
                             "too.",
                     .Do = [this] { openClutchSettings(true); }});
  m.Items.push_back({.Label = "Keyboard keys",
                     .Soon = "Changing which keys do what comes with Stage 4.2. The keys for each place are under "
                             "Help."});
  return m;
}

// The menu is left before the engine is tried, so a refused start still leaves the player at the
// stand with the engine off. An engine that is already running is kept, and the words about
// starting it are left out.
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

// Unlike goStand(), this tries the engine before touching inMenu or dyno, so a refusal returns
// with the menu still up and nothing to undo.
void App::goDyno() {
  // A blown engine's refusal is the only answer, and the dyno stays off.
  if (!running && !start()) return;
  inMenu = false;
  saveGameFile();
  dyno = true;
  doCmd([](pista::Sim& s) { s.SetDyno(true, false, 0); });
  event("dyno true");
  say((spec ? spec->Name : std::string()) +
      " on the dyno. Starting the engine. Hold Space for gas, T for torque and horsepower. Escape for the menu.");
}

// toggleStrip() flips the strip on or off, so this counts on drv.on being false on entry; toMenu()
// sees to that by switching the strip off. The line is spoken before the toggle, so whatever the
// strip has to say comes after it.
void App::goStrip() {
  inMenu = false;
  saveGameFile();
  say((spec ? spec->Name : std::string()) + " to the drag strip. H for the strip keys, Escape for the menu.");
  toggleStrip();
  // The strip said why the car could not go there; the player stays in the menu.
  if (!drv.on) inMenu = true;
}

// Choosing a race changes the strip settings themselves: the race type is stored, and an
// other-lane value of 0 becomes 1, while any other value is kept. Both are set before
// saveGameFile(), so the choice goes into the saved game.
void App::goRace(int raceType) {
  strip.raceType = raceType;
  if (strip.other == 0) strip.other = 1;
  saveGameFile();
  solo = false;
  goStrip();
}

// Only the solo flag is raised; strip.other keeps its value, so the chosen opponent is still there
// for the next race, where goRace() clears the flag again.
void App::testPass() {
  solo = true;
  goStrip();
}

// The checks all come before inMenu changes, so a career, a missing car or an engine the editor
// can't read leaves the player in the menu. A missing car returns without a word.
void App::goEditor() {
  if (cr.on) return say("In your career, parts come from the upgrade shop.");
  if (!spec) return;
  // A script, when there is one, is what the editor reads; source is used only without it.
  auto e = script ? vuveru::NewEditor(spec, script) : vuveru::NewEditor(spec, source);
  if (!e) return say("The editor can't read this engine. " + firstLine(e.error().msg));
  inMenu = false;
  saveGameFile();
  ed = std::move(*e);
  std::string text = "Car editor, " + spec->Name + ". " + ed->Opening() +
                     " Press H for editor help. Escape leaves the editor for the engine stand.";
  // A blown engine can still be changed; it just stays off until it is rebuilt.
  if (!running && !start()) text += " The engine is blown, so it stays off.";
  say(text);
}

// Leaves whichever place is active, and can be called with any mix of strip, dyno, held controls
// and running engine, as each is checked on its own.
void App::toMenu() {
  // The flag is cleared along with the warning, so the first call only speaks and the second goes
  // through. The changed settings themselves are not put back here.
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
    // running drops at once on this side, while starter and ignition are switched off inside the
    // simulator through doCmd(). The cranking time is reset too, so no half-finished start is
    // carried over to the next one.
    running = false;
    cranking = time_point{};
    doCmd([](pista::Sim& s) {
      s.SetStarter(false);
      s.SetIgnition(false);
    });
  }
  inMenu = true;
  saveGameFile();
  // The shutdown and the save are complete by now; without a navigator only the sound and the
  // spoken menu are skipped.
  if (!nav) return;
  nav->Refresh();
  nav->sound(menu::Sound::Back);
  nav->Announce();
}

// The callbacks hold this App by its plain pointer, so the navigator must not outlive it. The root
// is passed as a function, not a finished menu, which lets mainMenu() be run again and pick up a
// career that has begun or ended.
std::unique_ptr<menu::Nav> App::newNav() {
  auto n = std::make_unique<menu::Nav>(menu::New([this] { return mainMenu(); }, [this](const std::string& t) { say(t); }));
  n->Sound = [this](menu::Sound s) { menuSound(s); };
  return n;
}

// Silent without a cue player, and a sound kind with no case here makes no beep.
void App::menuSound(menu::Sound s) {
  if (!cue) return;
  switch (s) {
    case menu::Sound::Move: cue->beep(700, 0.025, 0.05); break;
    case menu::Sound::Wrap: cue->beep(350, 0.07, 0.07); break;
    case menu::Sound::Open: cue->beep(990, 0.04, 0.06); break;
    case menu::Sound::Back: cue->beep(500, 0.04, 0.06); break;
    case menu::Sound::Change: cue->beep(1180, 0.02, 0.04); break;
  }
}

// Settings from the game file are put in place first, and the navigator must exist before its
// saved positions can be handed over.
void App::startMenu() {
  gameFile g = loadGameFile();
  strip = g.strip;
  tutorialDone = g.tutorialDone;
  nav = newNav();
  nav->SetPositions(g.positions);
  inMenu = true;
  // A car that would not load at start is told here, first, so no later line cuts it off.
  std::string note = startNote;
  // Cleared after copying, so the note is told once, either by the tutorial or in the greeting
  // below.
  startNote.clear();
  if (!tutorialDone) return startTutorial(note);
  if (!note.empty()) note += " ";
  const menu::Item* item = nav->Current();
  say("Vantory, version " + std::string(gameVersion) + ". " + note + nav->Title() + ". " + (item ? nav->Describe() : "") +
      ". Up and Down Arrow move, Enter chooses, F1 explains an item.");
}

// Answers true when the menu used the key and false when it did not, which includes every key
// while there is no navigator. Navigation keys are tested first, so they win over the letter and
// digit branch.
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
    say(changeVolume(k.VK == 107 || k.VK == 187 ? 1 : -1));
    // Returns ahead of the saveGameFile() below, since a volume change alters nothing the game
    // file has to keep.
    return true;
  } else if (!k.Ctrl && ((k.VK >= 'A' && k.VK <= 'Z') || (k.VK >= '0' && k.VK <= '9'))) {
    // Virtual key codes for A to Z and 0 to 9 equal their character codes, so the cast is enough:
    // 65 becomes 'A', always upper case. Keys held with Control are kept out and reported as
    // unused, so a shortcut does not jump through the list.
    nav->Letter(char32_t(k.VK));
  } else {
    return false;
  }
  // Saved after each menu key, so the place in the menus is on disk even if the game ends without
  // going through Quit.
  saveGameFile();
  return true;
}

}  // namespace app
