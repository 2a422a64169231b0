// Career mode through the game with the stand-in library: the entry menu, a new career and its
// files, tonight's events and grudge races, the decided rounds, what a pass costs, repairs,
// travel, and leaving with free play as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/lane.h"
#include "career/prices.h"
#include "career/costs.h"
#include "career/sponsors.h"
#include "career/travel.h"
#include "career_fixture.h"
#include "racing/racers.h"
#include "vuveru/car_file.h"

namespace {

constexpr uint16_t vkEnter = 13, vkDown = 40, vkEscape = 27;

// Keeps the menu's order, so comparing the result with a whole list checks where each item stands
// as well as its wording.
std::vector<std::string> labels(const menu::Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m.Items) out.push_back(i.Label);
  return out;
}

// Puts the round's computer racer in the other lane, as the strip's lane would load it.
void racerInLane(app::App& a) {
  // Call this after the strip has its racer for the round: the name is read from a.strip.racer at
  // that moment and doesn't follow later changes. careerRaceResult counts a race only against the
  // round's own opponent, so the lane has to be filled again after each won round.
  a.opp = std::make_shared<app::opponent>();
  a.opp->kind = 1;
  a.opp->name = std::string(racing::racers[size_t(a.strip.racer)].name);
}

// Stands for a race's outcome as careerRaceResult gets it: 0 is the player's win, 1 the other
// lane's, and a negative number a race that was not decided.
racing::Result winner(int w) {
  racing::Result r;
  r.Decided = w >= 0;
  r.Winner = w;
  return r;
}

}  // namespace

// Goes through the three states of the career file in turn: missing, there but unreadable, and
// whole. Nothing is reset in between, so each menu has to come from the file as it is at that
// moment.
TEST(Career, TheEntryMenuOffersANewCareerAndTellsADamagedFileFromAMissingOne) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  menu::Menu m = a.careerEntry();
  EXPECT_EQ(m.Title, "Career");
  EXPECT_EQ(m.Intro,
            "Start with any Street-class car and 10,000 dollars. Race for purses and bets at real tracks, find sponsors, "
            "and buy parts with what you win. Free play stays as it is.");
  EXPECT_EQ(labels(m), (std::vector<std::string>{"Start a new career", "Restore a career with a restore code"}));
  EXPECT_EQ(a.newCareerCars().Intro, "Any Street-class car, free. F1 describes it.");

  // The folder has to be made first: an output stream doesn't create folders, and without the file
  // the menu would speak of a missing career, not a damaged one.
  fs::create_directories(career::Path(g.dataDir()).parent_path());
  // The JSON stops after a key, so the file exists but can't be parsed. The stream is a temporary,
  // closed at the end of this statement, so the text is on disk before the menu reads it.
  std::ofstream(career::Path(g.dataDir()), std::ios::binary) << "{\"Money\": ";
  m = a.careerEntry();
  // rfind with position 0 tests only the start of the text: the damage notice comes first and the
  // usual offer of a new career follows it.
  EXPECT_EQ(m.Intro.rfind("Your saved career file is damaged and can't be read. Start with any Street-class car", 0), 0u)
      << m.Intro;
  EXPECT_EQ(m.Items.size(), 2u) << "a damaged file is offered no Continue";
  menu::Menu cars = a.newCareerCars();
  // Even an unreadable file counts as a saved career here, so the player is told that it will be
  // replaced before choosing a car.
  EXPECT_EQ(cars.Intro, "Any Street-class car, free. F1 describes it. Starting over replaces your saved career.");
  ASSERT_EQ(cars.Items.size(), career::StartingCars().size());
  EXPECT_EQ(cars.Items[0].Label, CareerGame::firstCar().Name);
  EXPECT_EQ(cars.Items[0].Help, CareerGame::firstCar().Desc);

  // The file is read again each time: mended, it is the career in memory.
  career::Career c = career::New(career::Now(), "Somewhere", "Car", "Model");
  ASSERT_TRUE(career::Save(career::Path(g.dataDir()), c));
  m = a.careerEntry();
  EXPECT_EQ(m.Intro, c.Status());
  EXPECT_EQ(m.Items[0].Label, "Continue your career");
}

// Plants an old career's registration, starts a new career over it, then compares memory, the
// written files and the menu. The locks sit in small blocks because newCareer takes a.mu itself.
TEST(Career, ANewCareerWritesItsFilesSpeaksAndKeepsTheOldRegistrationAside) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  const fs::path folder = career::Path(g.dataDir()).parent_path();
  fs::create_directories(folder);
  std::ofstream(folder / "online.json", std::ios::binary) << "{\"old\":1}";
  std::ofstream(folder / "restore code.txt", std::ios::binary) << "OLD-CODE";
  // Taken before the career starts, because a.carsDir points at the career's own car folder from
  // then on.
  const fs::path freeCars = a.carsDir;
  const tracks::Track home = CareerGame::smallTrack();
  {
    std::lock_guard l(a.mu);
    a.ol.cfg.emplace();  // the old career's registration
  }
  g.newCareer(home);
  EXPECT_FALSE(a.ol.cfg) << "cloud backup is off for the new career";

  const std::string name = CareerGame::firstCar().Name + " (career)";
  EXPECT_EQ(g.lastSaid(), fmt::format("Your career begins: {} at {}, with 10,000 dollars. The Career menu has your "
                                      "events, the shop and your money.",
                                      CareerGame::firstCar().Name, home.Short()));
  EXPECT_TRUE(a.cr.on);
  ASSERT_NE(a.spec, nullptr);
  EXPECT_EQ(a.spec->Name, name);
  EXPECT_EQ(a.carsDir, career::CarsDir(g.dataDir()));
  EXPECT_EQ(a.strip.venue, home.Name);
  EXPECT_EQ(a.strip.other, 0);

  const fs::path carFile = career::CarsDir(g.dataDir()) / (vuveru::SafeName(name) + ".json");
  // The brackets of "(career)" come out as underscores in the file name, while the name stored
  // inside the file keeps them.
  EXPECT_NE(carFile.filename().string().find("_career_.json"), std::string::npos) << carFile;
  ASSERT_TRUE(fs::exists(carFile));
  auto car = vuveru::LoadCar(carFile);
  ASSERT_TRUE(car);
  EXPECT_EQ(car->Name, name);

  // onDisk waits for the pending saves and then loads the file, so the checks below are about what
  // was written and not about the career in memory.
  career::Career c = g.onDisk();
  EXPECT_EQ(c.Version, 1);
  EXPECT_EQ(c.Money, 10000);
  ASSERT_EQ(c.Ledger.size(), 1u);
  EXPECT_EQ(c.Ledger[0].Text, "Starting money");
  EXPECT_EQ(c.Ledger[0].Amount, 10000);
  EXPECT_EQ(c.Home, home.Name);
  EXPECT_EQ(c.Venue, home.Name);
  EXPECT_EQ(c.Car, name);
  // The starting 10,000 dollars stand in the ledger but don't count as earned.
  EXPECT_EQ(c.Stats.Earned, 0);
  EXPECT_EQ(CareerGame::slurp(career::Path(g.dataDir())).back(), '}') << "no line break at the end";

  // Free play's settings never learn the career's venue; the career's car is remembered in its own folder.
  {
    std::lock_guard l(a.mu);
    a.saveGameFile();
  }
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(CareerGame::slurp(g.dataDir() / "game.txt").find("venue="), std::string::npos);
  EXPECT_EQ(CareerGame::slurp(career::CarsDir(g.dataDir()) / "last car.txt"), name);
  // Two outcomes pass: free play has no such file, or its file names some other car. It fails only
  // if the career's car was remembered in free play's folder.
  EXPECT_FALSE(fs::exists(freeCars / "last car.txt") && CareerGame::slurp(freeCars / "last car.txt") == name);

  // The old registration went into a dated folder beside the career, not away.
  EXPECT_FALSE(fs::exists(folder / "online.json"));
  EXPECT_FALSE(fs::exists(folder / "restore code.txt"));
  // The folder's name ends in a date the test can't know, so it is found by its beginning. The
  // count makes sure that exactly one was made, as a loop that found none would check nothing.
  int asides = 0;
  for (const auto& e : fs::directory_iterator(g.dataDir()))
    if (e.path().filename().string().rfind("career before new career ", 0) == 0) {
      asides++;
      EXPECT_EQ(CareerGame::slurp(e.path() / "online.json"), "{\"old\":1}");
      EXPECT_EQ(CareerGame::slurp(e.path() / "restore code.txt"), "OLD-CODE");
    }
  EXPECT_EQ(asides, 1);

  // In career mode the root menu is the Career menu.
  std::lock_guard l(a.mu);
  menu::Menu m = a.mainMenu();
  EXPECT_EQ(m.Title, "Career");
  EXPECT_EQ(m.Intro, "10,000 dollars in the bank.");
  EXPECT_EQ(labels(m), (std::vector<std::string>{"Race tonight at " + home.Name, "Vuveru", "Travel to another track",
                                                 "Status", "Sponsors", "Online", "Money log", "Records", "Settings",
                                                 "Help", "Back to free play", "Quit"}));
  EXPECT_EQ(a.nav->Title(), "Career") << "the navigator was made anew over the Career menu";
}

// Sets free play's choices to values that the career or its event would change, goes in and out of
// a career, and expects them back, apart from the one setting changed on the way.
TEST(Career, LeavingPutsFreePlayBackAsItWas) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  app::stripSettings before;
  std::shared_ptr<vuveru::CarSpec> edited;
  fs::path freeCars;
  {
    std::lock_guard l(a.mu);
    // An unsaved edit on free play's car, and free play's own strip choices.
    a.spec->Name = "Edited but not saved";
    // The second small track, while the career below starts at the first, so a venue left over
    // from the career would show.
    a.strip.venue = CareerGame::smallTrack(1).Name;
    a.strip.other = 2;
    a.strip.racer = 4;
    a.strip.skill = 0;
    a.strip.raceType = 1;
    a.strip.track = 2;
    before = a.strip;
    // A clone, because the career puts its own car in a.spec and the edited one has to be kept for
    // the comparison at the end.
    edited = std::make_shared<vuveru::CarSpec>(a.spec->Clone());
    freeCars = a.carsDir;
  }
  g.newCareer(CareerGame::smallTrack());
  {
    std::lock_guard l(a.mu);
    EXPECT_EQ(a.strip.track, 2) << "the race length stays free play's";
    EXPECT_EQ(a.strip.skill, 0);
    a.strip.tree = 1;  // a choice the player makes in the career carries over
    a.saveGameFile();
    // Entering the race changes the strip: the other lane goes from 2 to 1 and the skill from 0 to
    // 1. Leaving therefore has real changes to undo, and does so with the event still open.
    a.enterEvent(a.venue(), *career::EventByKind(a.venue(), "bracket race"));
    a.toMenu();
    menu::Menu m = a.careerMainMenu();
    m.Items[size_t(m.find("Back to free play"))].Do();
  }
  EXPECT_EQ(g.lastSaid(), "Free play. Your career is saved: Career, Continue brings you back.");
  std::lock_guard l(a.mu);
  EXPECT_FALSE(a.cr.on);
  // The tree is the one choice made inside the career, so it is the only field in which the strip
  // may differ from the copy taken before.
  before.tree = 1;
  EXPECT_EQ(a.strip, before);
  EXPECT_EQ(a.carsDir, freeCars);
  ASSERT_NE(a.spec, nullptr);
  // The car that comes back is another object than the clone, so the two are compared by content,
  // as their JSON text.
  EXPECT_EQ(vuveru::CarJSON(*a.spec), vuveru::CarJSON(*edited)) << "the car comes back with its unsaved edits";
  EXPECT_FALSE(a.running);
  EXPECT_EQ(a.mainMenu().Title, "Main menu");
  EXPECT_NE(a.cr.c, nullptr) << "the career stays in memory for Continue";
  ASSERT_TRUE(app::waitForSaves(2s));
  const std::string game = CareerGame::slurp(g.dataDir() / "game.txt");
  // The line break is part of the search so that the whole value must match, not just its
  // beginning. Tree 1 is written as "full" and other lane 2 as "ghost".
  EXPECT_NE(game.find("venue=" + before.venue + "\r\n"), std::string::npos) << game;
  EXPECT_NE(game.find("tree=full\r\n"), std::string::npos) << game;
  EXPECT_NE(game.find("other=ghost\r\n"), std::string::npos) << game;
}

// Follows one bracket race from the menu through the entry, a won round and a lost one. The racers
// are checked by the rules of the draw, not by name, so another valid draw passes too.
TEST(Career, TonightsEventsAreEnteredAndTheirRoundsDecided) {
  CareerGame g;
  g.seed = 7;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  const tracks::Track home = CareerGame::smallTrack();
  g.newCareer(home);
  std::lock_guard l(a.mu);
  menu::Menu tonight = a.tonightMenu();
  EXPECT_EQ(tonight.Title, "Tonight at " + home.Name);
  EXPECT_EQ(labels(tonight), (std::vector<std::string>{"Test and tune, entry 25 dollars", "Bracket race, entry 50 dollars",
                                                       "Grudge race for a bet"}));
  EXPECT_TRUE(tonight.Items[1].Help.ends_with(" Purse: 500 dollars to win, 200 dollars for the runner-up, 62 dollars for a semifinal.")) << tonight.Items[1].Help;

  a.inMenu = true;
  tonight.Items[1].Do();
  ASSERT_TRUE(g.career().Event);
  // A copy, because the career's own event moves on with each round and is removed after the loss,
  // while the field drawn at the entry is still needed below.
  const career::Event ev = *g.career().Event;
  EXPECT_EQ(ev.Kind, "bracket race");
  ASSERT_EQ(ev.Rounds(), 4);
  std::vector<int64_t> seen(ev.Field.begin(), ev.Field.end());
  // Sorting comes first because unique only finds equal neighbours: 3, 5, 3, 1 would pass
  // unsorted, but as 1, 3, 3, 5 it is caught. It also puts the lowest and highest racer at the
  // ends for the range checks.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "four different racers";
  EXPECT_GE(seen.front(), 0);
  EXPECT_LE(seen.back(), 6);
  EXPECT_EQ(g.career().Money, 9950);
  EXPECT_EQ(g.career().Ledger.back().Text, "bracket race entry at " + home.Name);
  EXPECT_EQ(g.career().Ledger.back().Amount, -50);
  // The entry sets up the strip for the round: the computer racer in the other lane, a bracket
  // race and skill 1. Round 1 is against Field[0], round 2 against Field[1], and so on.
  EXPECT_EQ(a.strip.other, 1);
  EXPECT_EQ(a.strip.racer, ev.Field[0]);
  EXPECT_EQ(a.strip.raceType, 1);
  EXPECT_EQ(a.strip.skill, 1);
  const racing::racer& r1 = racing::racers[size_t(ev.Field[0])];
  EXPECT_TRUE(g.saidContaining(fmt::format("Entered the bracket race at {}: 50 dollars paid. 4 rounds. Round 1: {}, {}. "
                                           "A new opponent starts with a time trial to set the dial-ins.",
                                           home.Name, r1.name, r1.carClass)));
  EXPECT_EQ(a.tonightMenu().Items[0].Label, "Back to your bracket race");

  // A race without a winner, or against anyone but the round's opponent, leaves the career alone.
  racerInLane(a);
  // An undecided race gives no words and leaves the round open, so the same opponent can be raced
  // again.
  EXPECT_EQ(a.careerRaceResult(winner(-1)), "");
  a.opp->name = "Somebody else";
  EXPECT_EQ(a.careerRaceResult(winner(0)), "");
  EXPECT_EQ(g.career().Event->Round, 1);

  // The lane still holds the wrong name from the check above. Without the round's racer put back,
  // the win below would not count either.
  racerInLane(a);
  const racing::racer& r2 = racing::racers[size_t(ev.Field[1])];
  // With four rounds the second is the quarterfinal, so winning round 1 names that round and the
  // racer in Field[1].
  EXPECT_EQ(a.careerRaceResult(winner(0)),
            fmt::format("Round win! On to the quarterfinal. The quarterfinal: {}, {}. A new opponent starts with a time "
                        "trial to set the dial-ins. Backspace brings your next opponent to the line.",
                        r2.name, r2.carClass));
  EXPECT_EQ(a.strip.racer, ev.Field[1]);
  // The new round is in the career file right after the result, without waiting for the player to
  // leave.
  EXPECT_EQ(g.onDisk().Event->Round, 2);

  racerInLane(a);
  const std::string lost = a.careerRaceResult(winner(1));
  EXPECT_EQ(lost.rfind("You're out in the quarterfinal.", 0), 0u) << lost;
  EXPECT_TRUE(lost.ends_with(". Escape for the Career menu.")) << lost;
  // The loss ends the event: the other lane is emptied and no event is left to return to.
  EXPECT_EQ(a.strip.other, 0);
  EXPECT_FALSE(g.career().Event);
}

TEST(Career, AWonFinalPaysThePurseAndARefusedEntryChangesNothing) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  a.enterEvent(a.venue(), *career::EventByKind(a.venue(), "bracket race"));
  // Wins rounds 1 to 3, which leaves round 4, the final. Each win puts a new racer on the strip,
  // so the lane is filled anew before every result.
  for (int round = 1; round < 4; round++) {
    racerInLane(a);
    a.careerRaceResult(winner(0));
  }
  EXPECT_EQ(g.career().Event->RoundName(), "the final");
  racerInLane(a);
  const std::string won = a.careerRaceResult(winner(0));
  EXPECT_EQ(won.rfind("You won the bracket race! The purse is 500 dollars.", 0), 0u) << won;
  EXPECT_TRUE(won.ends_with(". Escape for the Career menu.")) << won;
  // The purse is looked for in the whole ledger and not just at its end, since a win may bring
  // other entries too.
  const auto& ledger0 = g.career().Ledger;
  EXPECT_TRUE(std::any_of(ledger0.begin(), ledger0.end(), [&](const career::Entry& e) {
    return e.Text == "Won the bracket race at " + a.venue().Name && e.Amount == 500;
  }));

  g.career().Money = 40;
  // A copy, unlike the reference above: a reference would be compared with itself and hide a
  // charge made by the refused entry.
  const auto ledger = g.career().Ledger;
  a.enterEvent(a.venue(), *career::EventByKind(a.venue(), "bracket race"));
  EXPECT_EQ(g.lastSaid(), "The entry is 50 dollars and you have 40 dollars.");
  EXPECT_FALSE(g.career().Event);
  EXPECT_EQ(g.career().Ledger, ledger);
}

TEST(Career, GrudgeRacesAreBetAndABetTooBigIsRefused) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  menu::Menu m = a.grudgeMenu();
  EXPECT_EQ(m.Intro, "Choose who to race, then the bet. 10,000 dollars in the bank.");
  // A grudge race can be against 12 racers, more than the numbers 0 to 6 allowed in the bracket
  // field. An item's place is the racer's number.
  ASSERT_EQ(m.Items.size(), 12u);
  EXPECT_EQ(m.Items[0].Help, fmt::format("Runs about {:.2f} in the quarter mile.", racing::racers[0].qtr));
  menu::Menu bets = m.Items[2].Open();
  EXPECT_EQ(bets.Title, "Bet against " + std::string(racing::racers[2].name));
  EXPECT_EQ(labels(bets), (std::vector<std::string>{"100 dollars", "250 dollars", "500 dollars", "1,000 dollars",
                                                    "2,500 dollars", "5,000 dollars"}));
  // Set to something other than 1 so that the check below shows the grudge race setting the skill
  // itself.
  a.strip.skill = 2;
  // The fourth bet, 1,000 dollars, leaves the bank at once: 10,000 becomes 9,000 before the race
  // is run.
  bets.Items[3].Do();
  EXPECT_EQ(g.career().Money, 9000);
  EXPECT_EQ(a.strip.racer, 2);
  EXPECT_EQ(a.strip.raceType, 0);
  EXPECT_EQ(a.strip.skill, 1);
  // A grudge race has a single round, so its first opponent is already announced as the final's.
  EXPECT_EQ(a.roundIntro(), fmt::format("The final: {}, {}.", racing::racers[2].name, racing::racers[2].carClass));
  racerInLane(a);
  // The win pays back the stake and as much again: 9,000 plus 2,000 makes 11,000, which is 1,000
  // more than before the bet.
  EXPECT_EQ(a.careerRaceResult(winner(0)),
            "You won the grudge race and the bet: 1,000 dollars. 11,000 dollars in the bank. Escape for the Career menu.");

  g.career().Money = 400;
  a.startGrudge(0, 500);
  EXPECT_EQ(g.lastSaid(), "You don't have 500 dollars to bet: 400 dollars in the bank.");
  EXPECT_FALSE(g.career().Event);
  EXPECT_EQ(g.career().Money, 400);
}

// Fuel is charged by the drop in the tank since the last mark. The tests set the tank by hand and
// read each pass's cost from the change in the bank.
TEST(Career, TheFirstPassChargesOnlyTyreWearAndTheSecondTheFuelToo) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  // A negative mark means there is no earlier level to compare with, so the first pass can't
  // charge fuel. The pass then sets the mark to the 10 gallons it finds.
  EXPECT_LT(a.cr.lastGal, 0) << "a car load leaves no fuel mark";
  a.ch.fuel.Gal = 10;
  const int64_t start = g.career().Money;
  const std::string first = a.careerPass(12.5);
  const int64_t tyres = start - g.career().Money;
  EXPECT_GT(tyres, 0);
  // The starting money and one charge for the pass.
  EXPECT_EQ(g.career().Ledger.size(), 2u) << first;
  EXPECT_EQ(a.cr.lastGal, 10);

  a.ch.fuel.Gal = 9;
  const std::string second = a.careerPass(12.4);
  // Taking off the first pass's cost leaves the second pass alone: its tyres and the gallon
  // between 10 and 9.
  const int64_t spent = start - tyres - g.career().Money;
  EXPECT_GT(spent, tyres) << "the gallon burned is charged beside the tyres: " << second;
  career::Career disk = g.onDisk();
  EXPECT_EQ(disk.Stats.Passes, 2);
  EXPECT_EQ(disk.Money, g.career().Money);

  // A refuel between rounds is not fuel burned.
  a.ch.fuel.Gal = 16;
  // Moves the mark up to the 16 gallons now in the tank, so the next pass burns 16 less 15.5, half
  // a gallon. Otherwise the mark would still be the 9 of the pass before, below the new level.
  a.careerRefuel();
  a.ch.fuel.Gal = 15.5;
  const int64_t before = g.career().Money;
  a.careerPass(12.6);
  EXPECT_LT(before - g.career().Money, spent) << "half a gallon costs less than a gallon";
}

TEST(Career, DamageIsKeptWithTheCarAndRepairsAreBought) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  // A unique_lock, because the lock has to be let go in the middle of the test while the game
  // ticks.
  std::unique_lock l(a.mu);
  career::Car& car = *g.career().CurrentCar();
  EXPECT_EQ(a.repairWords(), "no damage");
  a.careerDamage(0.1);
  EXPECT_EQ(car.Damage, 0.1);
  // The rise is 0.005, below the step that is stored. The jump to 0.4 after it is stored and saved
  // at once.
  a.careerDamage(0.105);
  EXPECT_EQ(car.Damage, 0.1) << "a rise of 0.01 or less is not stored";
  a.careerDamage(0.4);
  EXPECT_EQ(car.Damage, 0.4);
  EXPECT_EQ(g.onDisk().Cars[0].Damage, 0.4);
  EXPECT_EQ(a.repairWords(), "damage 40 percent, " + career::Dollars(career::RepairCost("Street", false, 0.4)) + " to fix");

  // A load hands the stored damage to the new engine.
  g.mark();
  ASSERT_TRUE(a.load(std::make_shared<vuveru::CarSpec>(a.spec->Clone())));
  l.unlock();
  // The engine gets the stored damage through a library call that is looked for after a tick, so
  // one is run with a.mu free.
  g.ticks(1);
  l.lock();
  auto calls = g.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pz_ext_add_damage 0.4"), calls.end()) << ::testing::PrintToString(calls);

  const int64_t price = career::RepairCost("Street", false, 0.4);
  // One dollar short, the closest the bank can come and still be refused. Nothing may change then,
  // and the damage stays.
  g.career().Money = price - 1;
  a.repairEngine();
  EXPECT_EQ(g.lastSaid(), fmt::format("The repair costs {} and you have {}. Race for a purse, sell spare parts, or race "
                                      "on: damage makes the engine weaker and it can blow up.",
                                      career::Dollars(price), career::Dollars(price - 1)));
  EXPECT_EQ(car.Damage, 0.4);
  g.career().Money = price + 100;
  // Marks the engine as blown and the knock as warned about, so the repair has both to clear along
  // with the damage. The blown mark is kept under the car's name.
  a.blown[a.spec->Name] = true;
  a.knockWarned = true;
  a.repairEngine();
  EXPECT_EQ(g.lastSaid(), fmt::format("Engine rebuilt for {}. 100 dollars in the bank.", career::Dollars(price)));
  EXPECT_EQ(car.Damage, 0);
  EXPECT_FALSE(a.blown.count(a.spec->Name));
  EXPECT_FALSE(a.knockWarned);
  EXPECT_EQ(g.career().Ledger.back().Text, "Engine repair");
}

TEST(Career, ARefusedTripKeepsTheEventAndAMadeOneMovesTheVenue) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  app::App& a = *g.a;
  const tracks::Track home = CareerGame::smallTrack();
  g.newCareer(home);
  // Far enough to cost something.
  tracks::Track away;
  // Takes the first track whose trip costs more than 200 dollars, so the price less one dollar,
  // used below, is still a sensible bank balance. If there were none, the name would stay empty
  // and the test would stop at the next check.
  for (const tracks::Track& t : tracks::List())
    if (career::TravelCost(home, t).Price > 200) {
      away = t;
      break;
    }
  ASSERT_FALSE(away.Name.empty());
  const int64_t price = career::TravelCost(home, away).Price;
  std::lock_guard l(a.mu);
  menu::Menu m = a.travelMenu();
  EXPECT_EQ(m.Intro, "Choose a region, then a state, then a track. Each track says the trip's cost. 10,000 dollars in "
                     "the bank.");
  EXPECT_EQ(m.Items[0].Label, tracks::Regions()[0].Name) << "at home only the regions";

  // The event is entered first so that both trips have one to keep or to drop. The bank is set by
  // hand afterwards, so the entry fee doesn't matter to the sums.
  a.enterEvent(a.venue(), *career::EventByKind(a.venue(), "bracket race"));
  g.career().Money = price - 1;
  a.travelTo(away);
  EXPECT_EQ(g.lastSaid(), fmt::format("The trip costs {} and you have {}.", career::Dollars(price),
                                      career::Dollars(price - 1)));
  ASSERT_TRUE(g.career().Event) << "a refused trip keeps the entry paid for";
  EXPECT_EQ(g.career().Venue, home.Name);

  // Ten dollars more than the trip costs. Exactly 10 are left afterwards, so the dropped event's
  // entry fee isn't paid back.
  g.career().Money = price + 10;
  a.travelTo(away);
  EXPECT_FALSE(g.career().Event);
  EXPECT_EQ(g.career().Venue, away.Name);
  EXPECT_EQ(a.strip.venue, away.Name);
  EXPECT_EQ(g.career().Money, 10);
  EXPECT_EQ(g.lastSaid(), fmt::format("The trip cost {}. 10 dollars in the bank.", career::Dollars(price)));
  m = a.travelMenu();
  // Away from home the trip back is offered first, ahead of the regions, and costs nothing.
  EXPECT_EQ(m.Items[0].Label, home.Name + ", " + home.City + ", home, free");
  EXPECT_EQ(a.tonightMenu().Title, "Tonight at " + away.Name);
  ASSERT_TRUE(app::waitForSaves(2s));
  EXPECT_EQ(CareerGame::slurp(g.dataDir() / "game.txt").find("venue="), std::string::npos);
}

TEST(Career, SponsorsAndTheMoneyLogAreRead) {
  CareerGame g;
  ASSERT_TRUE(g.begin());
  app::App& a = *g.a;
  std::lock_guard l(a.mu);
  menu::Menu s = a.sponsorMenu();
  ASSERT_EQ(s.Items.size(), 6u);
  for (const auto& i : s.Items) EXPECT_EQ(i.Label.rfind("Not yet: ", 0), 0u) << i.Label;
  // Signed directly, without earning it. The sponsor is third in the table but comes first in the
  // menu, and the list keeps its six items.
  g.career().Sponsors.push_back(std::string(career::SponsorTable()[2].ID));
  s = a.sponsorMenu();
  ASSERT_EQ(s.Items.size(), 6u);
  EXPECT_EQ(s.Items[0].Label.rfind(std::string(career::SponsorTable()[2].Name) + ", signed", 0), 0u) << s.Items[0].Label;

  // A hundred charges of one dollar take 10,000 down to 9,900 and make 101 entries with the
  // starting money. The menu shows 60 of them, the newest first, so "cost 99" is at the top.
  for (int i = 0; i < 100; i++) g.career().Charge(career::Now(), fmt::format("cost {}", i), 1);
  menu::Menu log = a.ledgerMenu();
  EXPECT_EQ(log.Intro, "9,900 dollars in the bank.");
  ASSERT_EQ(log.Items.size(), 60u);
  EXPECT_NE(log.Items[0].Label.find("cost 99"), std::string::npos) << log.Items[0].Label;
}

TEST(Career, TheCareerIsReachedFromTheMainMenuByKeys) {
  CareerGame g;
  ASSERT_EQ(g.start(), std::nullopt);
  // Main menu: Race, Vuveru, Career.
  g.tap(vkDown);
  g.tap(vkDown);
  g.tap(vkEnter);
  EXPECT_TRUE(g.saidContaining("Start with any Street-class car and 10,000 dollars."));
  // With no career file yet, starting a new one is the first item. A saved career would put
  // Continue there, and the same keys would lead elsewhere.
  g.tap(vkEnter);  // Start a new career
  g.tap(vkEnter);  // the first car
  g.tap(vkEnter);  // the first region
  g.tap(vkEnter);  // its first state
  g.tap(vkEnter);  // its first track
  EXPECT_TRUE(g.saidContaining("Your career begins: " + CareerGame::firstCar().Name + " at "));
  ASSERT_TRUE(g.a->cr.on);
  // Escape has no menu to go back to here, so the game asks about quitting instead of showing free
  // play's main menu.
  g.tap(vkEscape);
  EXPECT_TRUE(g.saidContaining("Enter quits the game.")) << "the Career menu is the root";
}
