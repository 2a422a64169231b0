// The leaderboards: the racing name they show, each career pass sent to them with a new personal
// best spoken a few seconds later, and the boards read as menus.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "app/app.h"
#include "career/prices.h"
#include "vuveru/catalog.h"

namespace app {

namespace {

constexpr auto bestDelay = std::chrono::seconds(6);

// Words one row for speech, such as "3. Ann, you: 9.870 at 140.25, Coupe". The earnings board
// returns early with money and wins, since its rows are not ranked by a single pass.
std::string rowWords(const std::string& boardKey, const online::Row& r) {
  std::string s = fmt::format("{}. {}", r.Rank, r.Name);
  if (r.You) s += ", you";
  if (boardKey == "earnings") return s + fmt::format(": {}, {} event wins", career::Dollars(r.Money), r.Wins);
  s += fmt::format(": {:.3f} at {:.2f}, {}", r.ET, r.MPH, r.Car);
  // Searching backwards from position 0 can match only at the start, so this tests for a key
  // beginning with "track/". Those boards leave the track out of each row.
  if (!r.Track.empty() && boardKey.rfind("track/", 0) != 0) s += ", " + r.Track;
  return s;
}

}  // namespace

void App::askRacingName() {
  say("Type your racing name, then Enter. Escape cancels.");
  entry = numEntry{};
  entry->text = true;
  entry->max = 20;
  entry->onText = [this](const std::string& typed) {
    // Refuses an empty or all-space name before any request. Spaces around a real name are sent as
    // typed.
    if (typed.find_first_not_of(' ') == std::string::npos) return say("No name typed. Nothing changed.");
    if (!ol.cfg) return;
    // The thread works on its own copy of the config, so the request runs without the lock and
    // without reading ol.cfg.
    threads.emplace_back([this, copy = *ol.cfg, typed] {
      auto r = onlineClient(copy).SetName(typed);
      std::lock_guard l(mu);
      if (!r) return say("That name didn't work: " + r.error().msg + ".");
      // The config may have gone while the request ran, so it is tested again under the lock. The
      // name kept is the one the reply returned, which may differ from the typed one.
      if (ol.cfg) {
        ol.cfg->Name = *r;
        onlineSaveConfig();
      }
      say("Your racing name is " + *r + ".");
    });
  };
}

void App::careerBoardPass(double et, double trap) {
  // Written as !(et > 0) so that a NaN time is dropped along with zero and negative ones.
  if (!ol.cfg || !cr.on || !(et > 0)) return;
  online::Pass p;
  p.ET = et;
  p.MPH = trap;
  const std::string model = spec ? spec->Model : std::string();
  if (model.empty()) {
    p.Car = spec ? spec->Name : std::string();
    // The suffix is nine characters long: "Coupe (career)" has 14, leaving the 5 of "Coupe".
    if (p.Car.ends_with(" (career)")) p.Car.resize(p.Car.size() - 9);
  } else {
    p.Car = model;
    const auto& cat = vuveru::Catalog();
    // A model not in the catalog is still sent, with Class left at its default.
    if (auto it = std::find_if(cat.begin(), cat.end(), [&](const vuveru::CarModel& m) { return m.Name == model; });
        it != cat.end())
      p.Class = it->Class;
  }
  p.Track = tracks::Find(strip.venue).track.Name;
  p.Feet = strip.track == 1 ? 1000 : strip.track == 2 ? 660 : 1320;
  threads.emplace_back([this, p, copy = *ol.cfg] {
    auto r = onlineClient(copy).SendTimes(p);
    // A failed send and a pass that improved nothing both end here without a word.
    if (!r || r->empty()) return;
    std::vector<std::string> parts;
    for (const online::Improved& i : *r) parts.push_back(fmt::format("{}, number {} of {}", i.Title, i.Rank, i.Count));
    const std::string sentence = "New personal best on the leaderboards: " + fmt::format("{}", fmt::join(parts, "; ")) + ".";
    // Long enough for the timeslip to be heard first.
    timers.after(bestDelay, [this, sentence] {
      std::lock_guard l(mu);
      speak(sentence);
    });
  });
}

void App::boardList(online::Config copy) {
  auto r = onlineClient(copy).Boards();
  std::lock_guard l(mu);
  if (!r) return say("Couldn't get the leaderboards: " + r.error().msg + ".");
  // The player may have left the menus during the request; the reply is then dropped.
  if (!nav || !inMenu) return;
  nav->Open([this, boards = std::move(*r), copy] {
    menu::Menu m;
    m.Title = "Leaderboards";
    m.Intro = "Each board has every racer's best career pass. Enter reads one.";
    for (const online::BoardInfo& b : boards) {
      // Empty boards are left out; if that leaves none, the placeholder item below keeps the menu
      // from being empty.
      if (b.Count == 0) continue;
      m.Items.push_back({.Label = b.Title + ", " + (b.Count == 1 ? std::string("1 racer") : fmt::format("{} racers", b.Count)),
                         .Do = [this, key = b.Key, copy] {
                           threads.emplace_back([this, key, copy] { boardShow(key, copy); });
                         }});
    }
    if (m.Items.empty()) m.Items.push_back({.Label = "No times yet. Finish a career pass and it goes on the boards."});
    return m;
  });
}

void App::boardShow(std::string key, online::Config copy) {
  auto r = onlineClient(copy).GetBoard(key);
  std::lock_guard l(mu);
  if (!r) return say("Couldn't get that board: " + r.error().msg + ".");
  if (!nav || !inMenu) return;
  nav->Open([board = std::move(*r), key] {
    menu::Menu m;
    m.Title = board.Title;
    m.Intro = fmt::format("{} racers.", board.Count);
    if (board.You) m.Intro += fmt::format(" You're number {}.", board.You->Rank);
    for (const online::Row& row : board.Rows) m.Items.push_back({.Label = rowWords(key, row)});
    // Adds the player's own row when it lies past the rows listed: with 50 rows, rank 73 is
    // appended, while rank 12 is taken to be among them already.
    if (board.You && board.You->Rank > int64_t(board.Rows.size()))
      m.Items.push_back({.Label = rowWords(key, *board.You)});
    return m;
  });
}

}  // namespace app
