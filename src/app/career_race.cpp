// A career night at the strip: tonight's events and grudge races, the round's opponent in the
// other lane, what every pass costs and every decided round pays, and engine repairs.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/app.h"
#include "app/lane.h"
#include "career/costs.h"
#include "career/prices.h"
#include "racing/racers.h"
#include "vuveru/guided.h"

namespace app {

namespace {

// Changes only a plain lowercase ASCII letter: "test and tune" becomes "Test and tune". Empty
// text, and text starting with a digit or an accented letter, comes back unchanged.
std::string upperFirst(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

// Indexes can come from a saved event's field, so one outside the racer list gives null instead of
// a bad read. Callers must check for that.
const ::racing::racer* racerAt(int64_t i) {
  return i >= 0 && size_t(i) < ::racing::racers.size() ? &::racing::racers[size_t(i)] : nullptr;
}

// Every bet is offered whatever the player has. StartGrudge does the refusing.
constexpr int64_t bets[] = {100, 250, 500, 1000, 2500, 5000};

}  // namespace

// Draws the opponents for an event, one racer index per round. The seven candidates are 3 to 9 for
// the big bracket race and 0 to 6 for anything else. Nobody repeats within seven rounds; an eighth
// round would start the same shuffled order again. No rounds gives an empty field.
std::vector<int64_t> eventField(std::string_view kind, int64_t rounds, std::mt19937_64& rng) {
  std::vector<int64_t> field;
  if (rounds <= 0) return field;
  const int64_t lowest = kind == "big bracket race" ? 3 : 0;
  std::vector<int64_t> order(7);
  std::iota(order.begin(), order.end(), lowest);
  std::shuffle(order.begin(), order.end(), rng);
  for (int64_t i = 0; i < rounds; i++) field.push_back(order[size_t(i % 7)]);
  return field;
}

menu::Menu App::tonightMenu() {
  const tracks::Track at = venue();
  menu::Menu m;
  m.Title = "Tonight at " + at.Name;
  m.Intro = careerMoney() + ".";
  // The way back is offered only at the track where the event was entered.
  if (cr.c && cr.c->Event && cr.c->Event->Track == at.Name)
    m.Items.push_back({.Label = "Back to your " + cr.c->Event->Kind,
                       .Help = "You're entered already: no new entry fee.",
                       .Do = [this] { resumeEvent(); }});
  for (const career::EventInfo& e : career::Events(at)) {
    std::string help = e.Help;
    // The purse is read as winner, runner-up, semifinal, quarterfinal, so it is described only
    // when all four places are there. A quarterfinal that pays nothing is left out.
    if (e.Purse.size() == 4) {
      help += " Purse: " + career::Dollars(e.Purse[0]) + " to win, " + career::Dollars(e.Purse[1]) +
              " for the runner-up, " + career::Dollars(e.Purse[2]) + " for a semifinal";
      if (e.Purse[3] > 0) help += ", " + career::Dollars(e.Purse[3]) + " for a quarterfinal";
      help += ".";
    }
    m.Items.push_back({.Label = upperFirst(e.Kind) + ", entry " + career::Dollars(e.Entry),
                       .Help = help,
                       .Do = [this, at, e] { enterEvent(at, e); }});
  }
  m.Items.push_back({.Label = "Grudge race for a bet",
                     .Help = "Race one computer racer heads-up, first to the finish line, for a bet you choose: win "
                             "and you double it, lose and it's gone.",
                     .Open = [this] { return grudgeMenu(); }});
  return m;
}

// Takes up the entered event without calling Enter again, so no second fee is charged. The
// opponent is set up afresh from the event's own round and field, because strip may have changed
// since.
void App::resumeEvent() {
  if (!cr.c || !cr.c->Event) return;
  if (cr.c->Event->Kind == "test and tune") {
    strip.other = 0;
    solo = true;
    return goStrip();
  }
  setRoundRacer();
  say(roundIntro());
  goRace(cr.c->Event->Kind == "grudge race" ? ::racing::HeadsUp : ::racing::Bracket);
}

// Puts the current round's opponent in the other lane. Rounds count from 1 and the field from 0,
// so round 1 uses Field[0]. A round outside the field leaves the strip as it is.
void App::setRoundRacer() {
  if (!cr.c || !cr.c->Event) return;
  const career::Event& e = *cr.c->Event;
  if (e.Round < 1 || e.Rounds() < e.Round) return;
  strip.other = 1;
  strip.racer = int(e.Field[size_t(e.Round - 1)]);
  // The racer has changed, so the opponent built for the last one is dropped.
  oppForget();
}

// Gives empty text when there is no event, no such round or no such racer, so callers can add it
// to a sentence without checking.
std::string App::roundIntro() {
  if (!cr.c || !cr.c->Event) return "";
  const career::Event& e = *cr.c->Event;
  if (e.Round < 1 || e.Rounds() < e.Round) return "";
  const ::racing::racer* r = racerAt(e.Field[size_t(e.Round - 1)]);
  if (!r) return "";
  std::string s = fmt::format("{}: {}, {}.", upperFirst(e.RoundName()), r->name, r->carClass);
  if (e.Kind != "grudge race") s += " A new opponent starts with a time trial to set the dial-ins.";
  return s;
}

void App::enterEvent(const tracks::Track& at, const career::EventInfo& info) {
  if (!cr.c) return;
  std::vector<int64_t> field = eventField(info.Kind, info.Rounds, rng);
  // Enter decides whether the entry stands. When it refuses, the method returns before the save
  // and before the strip is touched.
  if (auto r = cr.c->Enter(career::Now(), at, info, std::move(field)); !r) {
    if (r.error().kind == career::Error::notEnoughMoney)
      say(fmt::format("The entry is {} and you have {}.", career::Dollars(info.Entry), career::Dollars(cr.c->Money)));
    else
      say("You can't enter: " + r.error().msg + ".");
    return;
  }
  // Saved before the racing starts, so the entry and its opponents are kept if the game is closed
  // between rounds.
  saveCareer();
  if (info.Kind == "test and tune") {
    strip.other = 0;
    solo = true;
    say(fmt::format("Test and tune at {}: {} paid. Make all the passes you like.", at.Name,
                    career::Dollars(info.Entry)));
    return goStrip();
  }
  setRoundRacer();
  strip.skill = info.Kind == "big bracket race" ? 2 : 1;
  say(fmt::format("Entered the {} at {}: {} paid. {} rounds. {}", info.Kind, at.Name, career::Dollars(info.Entry),
                  info.Rounds, roundIntro()));
  goRace(::racing::Bracket);
}

menu::Menu App::grudgeMenu() {
  menu::Menu m;
  m.Title = "Grudge race";
  m.Intro = "Choose who to race, then the bet. " + careerMoney() + ".";
  for (size_t i = 0; i < ::racing::racers.size(); i++) {
    const ::racing::racer& r = ::racing::racers[i];
    m.Items.push_back({.Label = fmt::format("{}, {}", r.name, r.carClass),
                       .Help = fmt::format("Runs about {:.2f} in the quarter mile.", r.qtr),
                       .Open = [this, i] {
                         // The racer is carried as an index, not a reference, because that is what
                         // startGrudge needs to record the race.
                         menu::Menu b;
                         b.Title = "Bet against " + std::string(::racing::racers[i].name);
                         for (int64_t bet : bets)
                           b.Items.push_back(
                               {.Label = career::Dollars(bet), .Do = [this, i, bet] { startGrudge(int64_t(i), bet); }});
                         return b;
                       }});
  }
  return m;
}

void App::startGrudge(int64_t racer, int64_t bet) {
  const ::racing::racer* r = racerAt(racer);
  if (!cr.c || !r) return;
  if (auto ok = cr.c->StartGrudge(career::Now(), racer, bet, venue()); !ok) {
    say("You don't have " + career::Dollars(bet) + " to bet: " + careerMoney() + ".");
    return;
  }
  saveCareer();
  // The opponent comes from the event StartGrudge has just made, so this can't run before it
  // succeeds.
  setRoundRacer();
  strip.skill = 1;
  say(fmt::format("Grudge race against {}, {}, for {}. Heads-up: first to the finish line wins.", r->name, r->carClass,
                  career::Dollars(bet)));
  goRace(::racing::HeadsUp);
}

// Books a decided round and returns the words for it. Winner 0 is the player and 1 the opponent;
// any other value means undecided, and the round stays open. Empty text means the race didn't
// count for the career.
std::string App::careerRaceResult(const ::racing::Result& res) {
  if (!cr.on || !cr.c || !cr.c->Event || (res.Winner != 0 && res.Winner != 1)) return "";
  const career::Event& e = *cr.c->Event;
  if (e.Kind == "test and tune" || e.Round < 1 || e.Round > e.Rounds()) return "";
  const ::racing::racer* want = racerAt(e.Field[size_t(e.Round - 1)]);
  // The racer in the other lane must be the one this round calls for. A race against someone else
  // neither pays nor moves the event on.
  if (!want || !opp || opp->kind != 1 || opp->name != want->name) return "";
  // The event can move on or end in this call, so e must not be read after it. The result is saved
  // before anything is announced.
  career::RoundOutcome out = cr.c->RoundResult(career::Now(), res.Winner == 0, venue());
  saveCareer();
  if (out.over) {
    strip.other = 0;
    return out.Said + " Escape for the Career menu.";
  }
  setRoundRacer();
  return out.Said + " " + roundIntro() + " Backspace brings your next opponent to the line.";
}

// The tyre step's wear and the power adder come from the car's guided steps; making an editor
// builds every step, so it is done once per car load, not at every pass.
static void readParts(App& a) {
  if (a.cr.partsKnown) return;
  // Marked as known before the editor is asked for, so a car without one isn't tried again at
  // every pass. careerCarLoaded clears the mark.
  a.cr.partsKnown = true;
  a.cr.tireCost = 0;
  a.cr.boosted = false;
  auto ed = a.readingEditor();
  if (!ed) return;
  bool tires = false;
  for (const auto& st : ed->steps) {
    const int64_t i = ed->currentOption(*st);
    // A step whose current choice isn't among its options tells nothing, so it is skipped.
    if (i < 0 || size_t(i) >= st->Options.size()) continue;
    const std::string& name = st->Options[size_t(i)].Name;
    if (st->Name == "Tires") {
      tires = true;
      // A tyre without a price quote is passed on with a price of 0, and TireWear still gets its
      // name.
      career::PriceQuote q = career::PartPrice("Tires", name, false);
      a.cr.tireCost = career::TireWear(q.ok ? q.price.USD : 0, name);
    } else if (st->Name == "Power adder") {
      // The part the car came with doesn't count as a power adder here, nor does an option whose
      // name starts with "None".
      a.cr.boosted = !st->Stock(i) && !name.starts_with("None");
    }
  }
  // Without a tyre step to choose from, the car runs on the tyres it came with, and they wear.
  if (!tires && a.spec && a.spec->Drivetrain) a.cr.tireCost = career::TireWear(0, "");
}

std::string App::careerPass(double et) {
  if (!cr.on || !cr.c) return "";
  const double g = ch.fuel.Gal;
  // Fuel burned is the drop since the last reading: 8.0 gallons then 7.6 gives 0.4. With no
  // earlier reading, or with more fuel than before, it is 0.
  const double burned = cr.lastGal >= 0 && cr.lastGal > g ? cr.lastGal - g : 0;
  cr.lastGal = g;
  readParts(*this);
  // Damage only grows here. A pass that reads lower can't heal the engine; repairEngine is what
  // brings it back to zero.
  if (career::Car* car = cr.c->CurrentCar()) car->Damage = std::max(car->Damage, lastExt.Damage);
  const career::Time now = career::Now();
  // The strip length setting is held to 0 to 2 before it picks from laneFeet.
  std::string s = cr.c->Pass(now, laneFeet[std::clamp(strip.track, 0, 2)], spec ? spec->Fuel : "", cr.tireCost, et,
                             burned);
  // Sponsors are checked after the pass is recorded, so this pass can count. The space goes in
  // only when there is already text before it.
  if (std::string signing = cr.c->CheckSponsors(now); !signing.empty()) s += (s.empty() ? "" : " ") + signing;
  saveCareer();
  return s;
}

void App::careerDamage(double damage) {
  if (!cr.on || !cr.c) return;
  career::Car* car = cr.c->CurrentCar();
  // Growth of up to one percentage point is ignored, so slowly rising damage doesn't cause a save
  // at each step. From 0.20, a reading of 0.205 is dropped and 0.22 is stored. careerPass picks up
  // the small rest.
  if (!car || damage <= car->Damage + 0.01) return;
  car->Damage = damage;
  saveCareer();
}

// Makes the filled level the new starting point. Going from 5 gallons to 8 and finishing a pass at
// 7.5 then counts 0.5 burned; measured from the old 5, it would count nothing.
void App::careerRefuel() { cr.lastGal = ch.fuel.Gal; }

std::pair<std::string, bool> App::carClass() {
  std::string cls = "Street";
  if (spec)
    if (const vuveru::CarModel* m = vuveru::CarModelByName(spec->Model)) cls = m->Class;
  // Must run before cr.boosted is read, since no pass may have filled it in yet for this car.
  readParts(*this);
  return {cls, cr.boosted};
}

std::string App::repairWords() {
  const career::Car* car = cr.c ? cr.c->CurrentCar() : nullptr;
  if (!car || car->Damage <= 0.005) return "no damage";
  auto [cls, boosted] = carClass();
  // Damage is a fraction, rounded to whole percent: 0.237 reads as 24. The price comes from the
  // same call repairEngine charges by, so the two agree.
  return fmt::format("damage {} percent, {} to fix", std::lround(car->Damage * 100),
                     career::Dollars(career::RepairCost(cls, boosted, car->Damage)));
}

void App::repairEngine() {
  career::Car* car = cr.c ? cr.c->CurrentCar() : nullptr;
  if (!car || car->Damage <= 0.005) return say("The engine has no damage.");
  auto [cls, boosted] = carClass();
  const int64_t price = career::RepairCost(cls, boosted, car->Damage);
  // The money goes first. If it can't be spent, the damage and the simulation stay as they were.
  if (!cr.c->Spend(career::Now(), "Engine repair", price)) {
    say(fmt::format("The repair costs {} and you have {}. Race for a purse, sell spare parts, or race on: damage makes "
                    "the engine weaker and it can blow up.",
                    career::Dollars(price), career::Dollars(cr.c->Money)));
    return;
  }
  car->Damage = 0;
  if (spec) blown.erase(spec->Name);
  // The saved damage and the running engine are both reset. careerPass keeps the larger of the
  // saved and the last measured damage, so clearing only the saved one could bring it back.
  doCmd([](pista::Sim& s) { s.ResetDamage(); });
  locks = 0;
  knockWarned = false;
  saveCareer();
  say(fmt::format("Engine rebuilt for {}. {}.", career::Dollars(price), upperFirst(careerMoney())));
}

}  // namespace app
