// Towing the career car to another track, and the Sponsors screen.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app.h"
#include "career/prices.h"
#include "career/sponsors.h"
#include "career/travel.h"

namespace app {

namespace {

// Every trip is priced from home, wherever the car is now.
menu::Item tripItem(App& a, const tracks::Track& t) {
  // The career is used without a check, so callers must make sure there is one.
  const career::Career& c = *a.cr.c;
  const career::TripCost trip = career::TravelCost(tracks::Find(c.Home).track, t);
  std::string label = t.Name + ", " + t.City;
  // The current track is tested first, so at home the label says "you're here" and not "home,
  // free".
  if (t.Name == c.Venue)
    label += ", you're here";
  else if (t.Name == c.Home)
    label += ", home, free";
  else
    label += ", " + career::Dollars(trip.Price);
  return {.Label = label, .Help = "The trip: " + trip.Words + ". " + t.Words(), .Do = [&a, t] { a.travelTo(t); }};
}

}  // namespace

menu::Menu App::travelMenu() {
  menu::Menu m;
  m.Title = "Travel";
  m.Intro = "Choose a region, then a state, then a track. Each track says the trip's cost. " + careerMoney() + ".";
  if (!cr.c) return m;
  // Away from home, the trip back gets its own item at the top, so the player needn't search the
  // regions for it.
  if (cr.c->Venue != cr.c->Home) m.Items.push_back(tripItem(*this, tracks::Find(cr.c->Home).track));
  for (const tracks::Region& r : tracks::Regions()) {
    std::vector<std::string> states = tracks::RegionStates(r);
    if (states.empty()) continue;
    m.Items.push_back({.Label = r.Name, .Help = fmt::format("{}.", fmt::join(states, ", ")), .Open = [this, r, states] {
                         menu::Menu rm;
                         rm.Title = r.Name;
                         for (const std::string& s : states)
                           rm.Items.push_back({.Label = s, .Open = [this, s] {
                                                 menu::Menu sm;
                                                 sm.Title = s;
                                                 // Checked again when the state is opened, because
                                                 // tripItem needs a career and this runs later than
                                                 // the check above.
                                                 if (cr.c)
                                                   for (const tracks::Track& t : tracks::InState(s))
                                                     sm.Items.push_back(tripItem(*this, t));
                                                 return sm;
                                               }});
                         return rm;
                       }});
  }
  return m;
}

// Travel settles the money and may refuse. Only then do the event, the saves and the strip follow,
// so a trip that can't be paid for changes none of them here.
void App::travelTo(const tracks::Track& t) {
  if (!cr.c) return;
  // An entry or a bet is lost only by a trip that is made: a refused one keeps the event.
  career::TravelOutcome out = cr.c->Travel(career::Now(), t);
  if (out.error) {
    // The outcome carries the price of a refused trip too, so the player hears what was missing.
    say(fmt::format("The trip costs {} and you have {}.", career::Dollars(out.Price), career::Dollars(cr.c->Money)));
    return;
  }
  // The event belongs to the track being left. It is cleared before the save, so the file never
  // pairs the new venue with the old entry.
  cr.c->Event.reset();
  saveCareer();
  chooseVenue(t);
  // A free trip, such as going home, gets no message about cost.
  if (out.Price > 0) say(fmt::format("The trip cost {}. {}.", career::Dollars(out.Price), careerMoney()));
  saveGameFile();
}

menu::Menu App::sponsorMenu() {
  menu::Menu m;
  m.Title = "Sponsors";
  if (!cr.c) return m;
  for (const std::string& id : cr.c->Sponsors) {
    const career::Sponsor* s = career::SponsorByID(id);
    // A saved sponsor id that the sponsor list doesn't know is passed over without an item.
    if (!s) continue;
    std::string label = std::string(s->Name) + ", signed";
    // Each kind of pay is named only when it is above zero, so a sponsor can show one, both or
    // neither.
    if (s->RoundPay > 0) label += fmt::format(": {} for every round you win", career::Dollars(s->RoundPay));
    if (s->EventPay > 0) label += fmt::format(": {} for every event you win", career::Dollars(s->EventPay));
    m.Items.push_back({.Label = label});
  }
  // These items have no action; they only read out the sponsors still to be won.
  for (const std::string& line : cr.c->NextSponsors()) m.Items.push_back({.Label = "Not yet: " + line});
  return m;
}

}  // namespace app
