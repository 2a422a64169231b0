// Career mode's door: the Career entry menu, a new career's first car and home track, entering
// career mode and leaving it with free play as it was, the career file, and the Career menu.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ctime>

#include "app/app.h"
#include "app/files.h"
#include "career/prices.h"
#include "vuveru/car_file.h"

namespace app {

namespace {

// "2026-12-27 041503" in local time, for the folder a new career leaves the old one's files in.
std::string folderStamp() {
  // The clock is read once and broken down into a local tm that localtime_r fills, so no shared
  // static buffer is involved.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions: 126 and 11 print as
  // 2026-12. The zero padding makes the names sort by time, and leaving colons out of the time
  // keeps it usable as a folder name.
  return fmt::format("{:04}-{:02}-{:02} {:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

}  // namespace

// The track is looked up from the name in strip.venue on each call, so in career mode it follows
// whatever enterCareer or a trip put there.
tracks::Track App::venue() { return tracks::Find(strip.venue).track; }

// Turns the whole career into bytes at once and hands them to saveLater, so changes made after
// this call are not in that save. Code that changes money, the event or damage must call it again
// afterwards. Without a career it does nothing.
void App::saveCareer() {
  if (!cr.c) return;
  const std::filesystem::path path = career::Path(dir);
  // The error code overload keeps a folder that can't be made from throwing here.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto bytes = cr.c->Bytes();
  // If the career can't be turned into bytes, nothing is queued and the file on disk stays as it
  // was.
  if (!bytes) return;
  saveLater({path.string(), std::move(*bytes), false});
  onlineWant();
}

// Without a career this reads as zero dollars, so menus can call it without checking cr.c.
std::string App::careerMoney() { return career::Dollars(cr.c ? cr.c->Money : 0) + " in the bank"; }

// The file is read only while no career is in memory. One already there is kept, because it can
// hold changes that the file doesn't have yet.
menu::Menu App::careerEntry() {
  if (!cr.c) {
    onlineLoad();
    auto loaded = career::Load(career::Path(dir));
    if (loaded) {
      cr.c = std::make_shared<career::Career>(std::move(*loaded));
      cr.damagedFile = false;
    } else {
      // A missing file is the ordinary case of a player who has never started. Any other load
      // error counts as damage, which changes the intro here and the warning in newCareerCars.
      cr.damagedFile = !loaded.error().missing;
    }
  }
  menu::Menu m;
  m.Title = "Career";
  if (cr.c) {
    m.Intro = cr.c->Status();
    m.Items.push_back({.Label = "Continue your career",
                       .Help = "Back to your career car, money and home track.",
                       .Do = [this] { enterCareer(); }});
  } else {
    // A file that is there but unreadable is the player's career: say so before a new one replaces it.
    m.Intro = (cr.damagedFile ? "Your saved career file is damaged and can't be read. " : "") +
              fmt::format("Start with any Street-class car and {}. Race for purses and bets at real tracks, find "
                          "sponsors, and buy parts with what you win. Free play stays as it is.",
                          career::Dollars(career::startingMoney));
  }
  m.Items.push_back({.Label = "Start a new career",
                     .Help = "Choose your first car and your home track.",
                     .Open = [this] { return newCareerCars(); }});
  m.Items.push_back({.Label = "Restore a career with a restore code",
                     .Help = "On a new computer: type the restore code from Career, Online, and your career comes back "
                             "from the game's server. A career on this computer is kept in a folder first.",
                     .Do = [this] { restoreWithCode(); }});
  return m;
}

menu::Menu App::newCareerCars() {
  menu::Menu m;
  m.Title = "Your first car";
  m.Intro = "Any Street-class car, free. F1 describes it.";
  // A damaged file counts as a career too, since the new one is saved to the same path.
  if (cr.c || cr.damagedFile) m.Intro += " Starting over replaces your saved career.";
  // The lambda keeps the model pointer and follows it only when the item is opened, so the catalog
  // records must outlive this menu.
  for (const vuveru::CarModel* model : career::StartingCars())
    m.Items.push_back({.Label = model->Name, .Help = model->Desc, .Open = [this, model] { return newCareerHome(*model); }});
  return m;
}

// The chosen model passes by reference through three levels of menus down to startCareer, so it
// has to stay alive until a track is picked. Regions, states and tracks are captured by value,
// because the loop variables are gone by the time an item is opened.
menu::Menu App::newCareerHome(const vuveru::CarModel& model) {
  menu::Menu m;
  m.Title = "Home track";
  m.Intro = "Where you race most. Racing anywhere else costs travel. Choose a region, then a state, then a track.";
  for (const tracks::Region& r : tracks::Regions()) {
    std::vector<std::string> states = tracks::RegionStates(r);
    // A region without states would open an empty menu, so it gets no item.
    if (states.empty()) continue;
    m.Items.push_back({.Label = r.Name, .Help = fmt::format("{}.", fmt::join(states, ", ")), .Open = [this, r, states, &model] {
                         menu::Menu rm;
                         rm.Title = r.Name;
                         for (const std::string& s : states)
                           rm.Items.push_back({.Label = s, .Open = [this, s, &model] {
                                                 menu::Menu sm;
                                                 sm.Title = s;
                                                 for (const tracks::Track& t : tracks::InState(s))
                                                   sm.Items.push_back({.Label = t.Name + ", " + t.City,
                                                                       .Help = t.Words(),
                                                                       .Do = [this, t, &model] { startCareer(model, t); }});
                                                 return sm;
                                               }});
                         return rm;
                       }});
  }
  return m;
}

// The order matters: the old files are set aside before saveCareer writes over career.json, and
// the car is saved before enterCareer, which reads it back from disk.
void App::startCareer(const vuveru::CarModel& model, const tracks::Track& home) {
  vuveru::CarSpec car = model.NewCar();
  // The career records this same name, and enterCareer builds the car's file name from it.
  // Changing the name in one place only would leave the career unable to find its car.
  car.Name = model.Name + " (career)";
  const career::Time now = career::Now();
  cr.c = std::make_shared<career::Career>(career::New(now, home.Name, car.Name, model.Name));

  // The online registration belongs to the old career and is its only way back to its cloud
  // backups: it goes into a dated folder beside the career, with the old career file.
  const std::filesystem::path folder = career::Path(dir).parent_path();
  // The time in the name goes down to the second, so starting over again later gets a folder of
  // its own.
  const std::filesystem::path aside = dir / ("career before new career " + folderStamp());
  std::error_code ec;
  for (const char* name : {"online.json", "restore code.txt", "career.json"}) {
    // Files that don't exist are skipped before the folder is made, so a first career leaves no
    // empty folder behind.
    if (!std::filesystem::exists(folder / name, ec)) continue;
    std::filesystem::create_directories(aside, ec);
    // The career file is copied, so the original stays in place until the new save replaces it.
    // The other two are moved, so the new career doesn't find them in its folder.
    if (std::string(name) == "career.json")
      std::filesystem::copy_file(folder / name, aside / name, std::filesystem::copy_options::overwrite_existing, ec);
    else
      std::filesystem::rename(folder / name, aside / name, ec);
  }
  cr.damagedFile = false;
  // Cloud backup is off for the new career until the player turns it on again.
  ol.cfg.reset();
  ol.due = time_point{};

  // A failed save shows when entering reports that the car did not load.
  (void)vuveru::SaveCar(career::CarsDir(dir), &car);
  // Saved before entering, so the new career is queued for disk even if its car fails to load.
  saveCareer();
  enterCareer();
  say(fmt::format("Your career begins: {} at {}, with {}. The Career menu has your events, the shop and your money.",
                  model.Name, home.Short(), career::Dollars(cr.c->Money)));
}

// Sets free play aside, points carsDir and the strip at the career, then loads the career car. If
// the car is missing or won't load, leaveCareerNow puts free play back, so the player is never
// left halfway between the two.
void App::enterCareer() {
  if (!cr.c) return;
  shopForget();
  // Only the first entry takes the snapshot. Entering again while career mode is on, as when a new
  // career is started from inside one, would otherwise store the career's car and strip as free
  // play's.
  if (!cr.on) {
    // Cloned, so later changes to the car in hand don't reach the one set aside. It is null when
    // no car was loaded.
    cr.freeCar = spec ? std::make_shared<vuveru::CarSpec>(spec->Clone()) : nullptr;
    cr.freeStrip = strip;
    cr.freeCars = carsDir;
  }
  // Set before the car is loaded: careerCarLoaded acts only in career mode, and leaveCareerNow
  // returns at once when this is false, which would skip the restore after a failed load.
  cr.on = true;
  carsDir = career::CarsDir(dir);
  strip.venue = cr.c->Venue;
  strip.other = 0;

  auto car = vuveru::LoadCar(carsDir / (vuveru::SafeName(cr.c->Car) + ".json"));
  if (!car) {
    say("Your career car didn't load. " + firstLine(car.error().msg));
    return leaveCareerNow();
  }
  if (auto r = load(std::make_shared<vuveru::CarSpec>(std::move(*car))); !r) {
    say("Your career car didn't load. " + firstLine(r.error()));
    return leaveCareerNow();
  }
  dyno = false;
  running = false;
  if (nav) nav = newNav();
  inMenu = true;
  say("Career. " + cr.c->Status());
}

// The reverse of enterCareer. Calling it outside career mode does nothing, so free play's state
// can't be overwritten by an old snapshot.
void App::leaveCareerNow() {
  if (!cr.on) return;
  shopForget();
  saveCareer();
  // Cleared before free play's car is loaded, so careerCarLoaded can't give that car the career
  // engine's damage.
  cr.on = false;
  carsDir = cr.freeCars;
  strip = cr.freeStrip;
  if (cr.freeCar) {
    // A copy, so the set-aside car stays as it was should career mode begin again.
    (void)load(std::make_shared<vuveru::CarSpec>(cr.freeCar->Clone()));
    dyno = false;
    running = false;
  }
  // Runs after the strip is restored, since it has to see free play's venue and not the career's.
  applyVenue();
  if (nav) nav = newNav();
  inMenu = true;
}

void App::careerCarLoaded() {
  // Reset in free play as well, because a new car makes the cached tyre cost and power adder out
  // of date in either mode.
  cr.partsKnown = false;
  if (!cr.on || !cr.c) return;
  // Puts the saved wear back into the simulated engine. Anything up to half a percent is ignored,
  // the same limit repairWords and repairEngine use for an engine without damage.
  if (const career::Car* car = cr.c->CurrentCar(); car && car->Damage > 0.005) {
    const double damage = car->Damage;
    doCmd([damage](pista::Sim& s) { s.AddDamage(damage); });
  }
  // Minus one means no fuel reading yet, so the first pass with this car counts no fuel as burned.
  cr.lastGal = -1;
}

// The intro and the track in the first label are fixed when the menu is built, while each Value is
// a function that can give the current money or backup state when called.
menu::Menu App::careerMainMenu() {
  menu::Menu m;
  m.Title = "Career";
  m.Intro = careerMoney() + ".";
  // This assigns the whole list, so it has to come before the first push_back or it would drop the
  // items already added.
  m.Items = updateItem();
  m.Items.push_back({.Label = "Race tonight at " + venue().Name,
                     .Help = "The events at the track you're at: test and tune, bracket races and grudge races.",
                     .Open = [this] { return tonightMenu(); }});
  m.Items.push_back({.Label = "Vuveru",
                     .Help = "Your car on the engine stand and the dyno, the upgrade shop, tuning, repairs and spare "
                             "parts.",
                     .Open = [this] { return careerVuveru(); }});
  m.Items.push_back({.Label = "Travel to another track",
                     .Help = "Tow the car to any track. Away from your home track the trip costs truck fuel and hotel "
                             "nights; going home is free.",
                     .Open = [this] { return travelMenu(); }});
  m.Items.push_back({.Label = "Status",
                     .Do = [this] {
                       if (cr.c) say(cr.c->Status());
                     },
                     .Value = [this] { return careerMoney(); }});
  m.Items.push_back({.Label = "Sponsors", .Open = [this] { return sponsorMenu(); }});
  m.Items.push_back({.Label = "Online",
                     .Help = "Cloud backup of your career, your restore code, the leaderboards and your racing name. "
                             "Later: racing other players.",
                     .Open = [this] { return onlineMenu(); },
                     .Value = [this] { return backupWords(); }});
  m.Items.push_back({.Label = "Money log",
                     .Help = "Everything you earned and spent, newest first.",
                     .Open = [this] { return ledgerMenu(); }});
  m.Items.push_back(
      {.Label = "Records", .Help = "Your last timeslip and race replays.", .Open = [this] { return recordsMenu(); }});
  m.Items.push_back({.Label = "Settings",
                     .Help = "Sound, speech, controls and the drag strip.",
                     .Open = [this] { return settingsMenu(); }});
  m.Items.push_back({.Label = "Help", .Open = [this] { return helpMenu(); }});
  m.Items.push_back({.Label = "Back to free play",
                     .Help = "Your career is saved; free play's cars and settings come back.",
                     .Do = [this] {
                       // Leaving comes first, so the message is spoken once free play is back in
                       // place.
                       leaveCareerNow();
                       say("Free play. Your career is saved: Career, Continue brings you back.");
                     }});
  m.Items.push_back({.Label = "Quit", .Help = "Close the game. Your career is saved.", .Do = [this] {
                       // The save is queued before quit begins.
                       saveCareer();
                       quit();
                     }});
  return m;
}

menu::Menu App::careerVuveru() {
  menu::Menu m;
  m.Title = "Vuveru, " + (spec ? spec->Name : std::string());
  m.Items.push_back({.Label = "Engine stand", .Do = [this] { goStand(); }});
  m.Items.push_back({.Label = "Dyno", .Do = [this] { goDyno(); }});
  m.Items.push_back({.Label = "Upgrade shop",
                     .Help = "Buy and install parts with your money. A part you take off goes on the shelf: Spare parts "
                             "sells it or puts it back.",
                     .Open = [this] { return shopMenu(); },
                     .Value = [this] { return careerMoney(); }});
  m.Items.push_back({.Label = "Spare parts",
                     .Help = "Parts you've taken off: sell them for half what they cost, or put them back on.",
                     .Open = [this] { return sparesMenu(); }});
  // The repair price comes from repairWords on request, so it can turn to "no damage" after a
  // repair without the menu being rebuilt.
  m.Items.push_back({.Label = "Repairs",
                     .Help = "Rebuild the engine's damage from knock, overheating or oil starvation.",
                     .Do = [this] { repairEngine(); },
                     .Value = [this] { return repairWords(); }});
  m.Items.push_back({.Label = "Tuning",
                     .Help = "The car's electronics and the data logger. Free: it's your laptop.",
                     .Do = [this] { openTuning(); }});
  m.Items.push_back({.Label = "About this car", .Do = [this] { aboutCar(); }});
  return m;
}

menu::Menu App::ledgerMenu() {
  menu::Menu m;
  m.Title = "Money log";
  m.Intro = careerMoney() + ".";
  // Asks the career for 60 lines. Without a career the menu has only its intro.
  if (cr.c)
    for (std::string& line : cr.c->LedgerLines(60)) m.Items.push_back({.Label = std::move(line)});
  return m;
}

}  // namespace app
