// The drag strip the player races at: choosing it from the Track menu, and the air and grip it
// gives the simulator.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "app/app.h"
#include "vuveru/catalog.h"

namespace app {

namespace {

// The venue's track; a stored name no longer in the list races at the test track.
tracks::Track venueTrack(const stripSettings& s) { return tracks::Find(s.venue).track; }

// Both callers leave out groups without tracks, so the smallest count worded here is 1.
std::string countText(size_t n) { return n == 1 ? "1 track" : fmt::format("{} tracks", n); }

}  // namespace

std::string App::venueShort() { return venueTrack(strip).Short(); }

// Multiplies two factors: the car's own grip setting, stored as a percentage, and the track's.
// With 95 in the drivetrain record and a track grip of 1.1 the result is 0.95 * 1.1 = 1.045.
// Without a spec the car's factor stays 1.0.
double App::venueGrip() {
  double car = 1.0;
  if (spec) {
    // Read every tick while the tyres are wet: the car's own record, copied only when it has none.
    std::optional<double> v = spec->Drivetrain ? spec->Drivetrain->Value("drivetrain/track_grip")
                                               : vuveru::DefaultDrivetrain().Value("drivetrain/track_grip");
    // A missing, zero or negative setting keeps the factor at 1.0, so it can't take away all grip.
    if (v && *v > 0) car = *v / 100;
  }
  return car * venueTrack(strip).Grip();
}

void App::applyVenue() {
  tracks::Track t = venueTrack(strip);
  // Worked out now, under the application lock; the tick only hands them on.
  const double dryPa = t.DryPa(), kelvin = t.TempK(), grip = venueGrip();
  // The command carries plain copies of three numbers, so a later change of strip reaches the
  // simulator only through another call.
  doCmd([=](pista::Sim& s) {
    s.SetAtmosphere(dryPa, kelvin);
    s.SetTrackGrip(grip);
  });
}

// The strip fields are filled in first because applyVenue looks the track up again from
// strip.venue instead of taking t; called earlier, it would send the old track's air and grip.
void App::chooseVenue(const tracks::Track& t) {
  strip.venue = t.IsTestTrack() ? std::string() : t.Name;
  // Two codes are used here: 2 for the eighth mile and 0 for the quarter. A length other than
  // "eighth" falls to 0, and the spoken race length below is read back from the code.
  strip.track = t.Length == "eighth" ? 2 : 0;
  if (oppPresent()) oppForget();
  saveGameFile();
  applyVenue();
  chassisAir(t.TempC());
  say("Now racing at " + t.Words() + " Race length: " + (strip.track == 2 ? "Eighth mile" : "Quarter mile") + ".");
}

menu::Item App::venueItem(const tracks::Track& t) {
  // The comparison goes through venueTrack, so a stored name that is no longer listed puts the
  // chosen mark on the test track.
  const bool chosen = t.Name == venueTrack(strip).Name;
  std::string label = t.Name + (t.City.empty() ? "" : ", " + t.City) + (chosen ? ", chosen" : "");
  // The track is captured by value because the menu runs this after the call or loop that supplied
  // t has ended.
  return {.Label = label, .Help = t.Words(), .Do = [this, t] {
            chooseVenue(t);
            inMenu = false;
            saveGameFile();
          }};
}

menu::Item App::venueSetting() {
  return {.Label = "Track",
          .Help = "Which drag strip you race at: the test track, or one of about 200 real drag strips across the "
                  "country: NHRA member tracks with full details, and IHRA, WDRA and independent tracks. Each has its "
                  "real length, elevation and typical race-night weather: thin, hot or humid air makes less power, so "
                  "a car runs slower in Albuquerque than in Florida. Enter opens the list.",
          .Open =
              [this] {
                // Asked each time the entry is opened, so starting or leaving a career takes
                // effect without rebuilding this item.
                if (!cr.on) return venueMenu();
                // A career's venue is where the car was towed to.
                menu::Menu m;
                m.Title = "Track";
                // An item with neither Do nor Open only explains, so the free choice of track
                // can't be reached from here during a career.
                m.Items.push_back({.Label = "In your career you tow the car there: Career menu, Travel to another track."});
                return m;
              },
          .Value = [this] { return venueTrack(strip).Name; }};
}

// Builds three levels: regions here, then states, then tracks. The lower levels are made by their
// Open functions when entered and read strip at that time, while now is a copy taken when this
// level is built.
menu::Menu App::venueMenu() {
  const tracks::Track now = venueTrack(strip);
  menu::Menu m;
  m.Title = "Track";
  m.Intro = "Now: " + now.Short() +
            ". Choose a region, then a state, then a track. F1 on a track describes it; Enter races there.";
  m.Items.push_back(venueItem(tracks::TestTrack()));
  m.Items.push_back(
      {.Label = "National event tracks",
       .Help = "The tracks that host the NHRA pro tour: Pomona, Gainesville, Indianapolis and the rest.",
       .Open = [this] {
         menu::Menu e;
         e.Title = "National event tracks";
         const std::string chosen = venueTrack(strip).Name;
         for (const tracks::Track& t : tracks::List()) {
           if (t.NationalEvent.empty()) continue;
           menu::Item it = venueItem(t);
           // Replaces the city that venueItem put in the label with the event's name; the help
           // text and the action stay those of the ordinary item.
           it.Label = t.Name + ", " + t.NationalEvent + (t.Name == chosen ? ", chosen" : "");
           e.Items.push_back(std::move(it));
         }
         return e;
       }});
  // A state outside the table would leave its tracks unreachable: they gather under one more
  // region at the end.
  std::vector<tracks::Region> regions = tracks::Regions();
  for (const tracks::Track& t : tracks::List()) {
    if (!tracks::RegionOf(t.State).empty()) continue;
    // The extra region is appended last, so looking at the final entry is enough to tell whether
    // it exists already.
    if (regions.back().Name != "Elsewhere") regions.push_back({"Elsewhere", {}});
    auto& st = regions.back().States;
    // Without this test a stray state with three tracks would be listed three times and its tracks
    // counted as nine.
    if (std::find(st.begin(), st.end(), t.State) == st.end()) st.push_back(t.State);
  }
  auto tracksIn = [](const std::string& state) {
    std::vector<tracks::Track> out;
    for (const tracks::Track& t : tracks::List())
      if (t.State == state) out.push_back(t);
    return out;
  };
  for (const tracks::Region& r : regions) {
    std::vector<std::string> states;
    size_t count = 0;
    for (const std::string& s : r.States) {
      size_t n = tracksIn(s).size();
      // States without tracks are dropped, and so is a region with none left. A region whose
      // states hold 4, 0 and 2 tracks names two states and counts 6.
      if (n == 0) continue;
      states.push_back(s);
      count += n;
    }
    if (count == 0) continue;
    const bool here = std::find(states.begin(), states.end(), now.State) != states.end();
    m.Items.push_back(
        {.Label = r.Name + (here ? ", chosen track here" : ""),
         .Help = countText(count) + " in " + fmt::format("{}", fmt::join(states, ", ")) + ".",
         .Open = [this, r, states, tracksIn] {
           menu::Menu rm;
           rm.Title = r.Name;
           const std::string chosenState = venueTrack(strip).State;
           for (const std::string& s : states) {
             std::vector<tracks::Track> list = tracksIn(s);
             rm.Items.push_back({.Label = s + (s == chosenState ? ", chosen track here" : ""),
                                 .Help = countText(list.size()) + ".",
                                 .Open = [this, s, tracksIn] {
                                   menu::Menu sm;
                                   sm.Title = s;
                                   for (const tracks::Track& t : tracksIn(s)) sm.Items.push_back(venueItem(t));
                                   return sm;
                                 }});
           }
           return rm;
         }});
  }
  return m;
}

}  // namespace app
