// "game.txt": the strip settings, the tutorial flag and where every menu was left.
#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/trimmed.h"
#include "app/files.h"

namespace app {

namespace {

// A setting is held as its position in these lists, and parseGameFile spells out the same numbers
// by hand. Reordering a list means changing the parser too, or saved choices come back as others.
constexpr const char* treeWords[] = {"pro", "full", "off"};
constexpr int trackFeet[] = {1320, 1000, 660};
constexpr const char* treeVolWords[] = {"quiet", "medium", "loud", "very loud"};
constexpr const char* otherWords[] = {"none", "computer", "ghost"};
constexpr const char* skillWords[] = {"rookie", "club", "pro"};
constexpr const char* raceTypeWords[] = {"headsup", "bracket"};
constexpr const char* laneWords[] = {"left", "right"};

// The array's length is part of its type, so each list is checked against its own size. A number
// outside it gives the first word, and negatives are caught before the cast would make them huge.
template <size_t N>
const char* word(const char* const (&words)[N], int i) {
  return words[(i >= 0 && size_t(i) < N) ? size_t(i) : 0];
}

}  // namespace

// The file stores the name, not the position, so the list can be reordered without changing a
// saved choice. A renamed racer is no longer found in an older file.
const std::vector<std::string>& racerNames() {
  static const std::vector<std::string> names = {"Rava Vovizud", "Tammy Rourke", "Ray Dunbar",    "Marcus Bell",
                                                 "Danny Vega",   "Lonnie Pratt", "Jolene Carver", "Wes Holloway",
                                                 "Mike Tolliver", "Carla Ruiz",  "Dewayne Sutter", "Ronnie Jessup"};
  return names;
}

// Starts from the defaults and changes only what the text names, so an empty text gives a fresh
// game. Unknown keys are passed over, and when a key appears twice the later line normally wins.
gameFile parseGameFile(std::string_view text) {
  gameFile g;
  stripSettings& s = g.strip;
  size_t at = 0;
  // A last line without a line break still counts: for "a=1", of length 3, no break is found and
  // at becomes 4, which ends the loop. After a final break one empty piece is read and skipped.
  while (at <= text.size()) {
    size_t lf = text.find('\n', at);
    std::string_view piece = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    at = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    // The first equals sign splits the line, so a value may hold more of them. Lines with none,
    // such as the heading gameFileText writes, are skipped.
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(piece.substr(0, eq));
    std::string_view raw = piece.substr(eq + 1);
    if (key.starts_with("menu:")) {
      // The label is stored untrimmed, so spaces at its ends survive the round trip. The 5 is the
      // length of "menu:".
      g.positions[key.substr(5)] = std::string(raw);
      continue;
    }
    std::string v = trimmed(raw);
    if (key == "tutorial") {
      g.tutorialDone = v == "done";
    } else if (key == "tree") {
      // An unknown word falls back to 0, the first choice. Most of the settings below do the same.
      s.tree = v == "full" ? 1 : v == "off" ? 2 : 0;
    } else if (key == "track") {
      s.track = v == "1000" ? 1 : v == "660" ? 2 : 0;
    } else if (key == "venue") {
      s.venue = v;
    } else if (key == "staging") {
      s.selfStage = v == "self";
    } else if (key == "burnout") {
      // Anything but "off" means on, while staging above needs the exact word "self" to be turned
      // on.
      s.burnout = v != "off";
    } else if (key == "finishtone") {
      s.finishTone = v != "off";
    } else if (key == "other") {
      s.other = v == "computer" ? 1 : v == "ghost" ? 2 : 0;
    } else if (key == "racer") {
      if (v == "closest") {
        s.racer = -1;
      } else {
        const auto& names = racerNames();
        // A name that isn't in the list leaves the racer as it was.
        for (size_t i = 0; i < names.size(); i++)
          if (names[i] == v) s.racer = int(i);
      }
    } else if (key == "skill") {
      s.skill = v == "club" ? 1 : v == "pro" ? 2 : 0;
    } else if (key == "racetype") {
      s.raceType = v == "bracket" ? 1 : 0;
    } else if (key == "lane") {
      s.lane = v == "right" ? 1 : 0;
    } else if (key == "treevolume") {
      // Unlike the tree, an unknown word keeps the volume already set. The 4 must match the length
      // of treeVolWords.
      for (int i = 0; i < 4; i++)
        if (v == treeVolWords[i]) s.treeVol = i;
    }
  }
  return g;
}

// The counterpart of parseGameFile: a key or word changed here must change there too. Numbers out
// of range are written as a valid choice, so the file stays readable.
std::string gameFileText(const gameFile& g) {
  const stripSettings& s = g.strip;
  std::string out = "# Vantory game settings. Safe to delete: the game starts fresh.\r\n";
  // Written only when done. Otherwise the line is left out and the reader keeps its default.
  if (g.tutorialDone) out += "tutorial=done\r\n";
  out += fmt::format("tree={}\r\ntrack={}\r\n", word(treeWords, s.tree), trackFeet[(s.track >= 0 && s.track < 3) ? s.track : 0]);
  if (!s.venue.empty()) out += fmt::format("venue={}\r\n", s.venue);
  out += fmt::format("staging={}\r\nfinishtone={}\r\ntreevolume={}\r\n", s.selfStage ? "self" : "auto",
                     s.finishTone ? "on" : "off", word(treeVolWords, s.treeVol));
  out += fmt::format("burnout={}\r\n", s.burnout ? "on" : "off");
  const auto& names = racerNames();
  // The -1 for the closest racer lands here, as does any position past the end of the list.
  std::string racer = (s.racer >= 0 && size_t(s.racer) < names.size()) ? names[size_t(s.racer)] : "closest";
  out += fmt::format("other={}\r\nracer={}\r\nskill={}\r\nracetype={}\r\nlane={}\r\n", word(otherWords, s.other), racer,
                     word(skillWords, s.skill), word(raceTypeWords, s.raceType), word(laneWords, s.lane));
  // std::map keeps the paths in byte order.
  for (const auto& [path, label] : g.positions) out += fmt::format("menu:{}={}\r\n", path, label);
  return out;
}

gameFile App::loadGameFile() {
  // Binary mode keeps the bytes as they were written, and the parser strips the carriage returns
  // itself. A file that can't be opened gives empty text and so the defaults.
  std::ifstream f(dir / "game.txt", std::ios::binary);
  std::stringstream ss;
  if (f) ss << f.rdbuf();
  return parseGameFile(ss.str());
}

void App::saveGameFile() {
  gameFile g;
  g.tutorialDone = tutorialDone;
  g.strip = strip;
  // The free play settings are updated in place, not just in the file, so they also hold when the
  // career is left. Track, venue, race type, skill and opponent keep the values freeStrip already
  // had.
  if (cr.on) {
    // The career's venue, races and opponents stay out of free play's settings; what the player
    // hears and drives with carries over.
    cr.freeStrip.tree = strip.tree;
    cr.freeStrip.selfStage = strip.selfStage;
    cr.freeStrip.burnout = strip.burnout;
    cr.freeStrip.finishTone = strip.finishTone;
    cr.freeStrip.treeVol = strip.treeVol;
    cr.freeStrip.lane = strip.lane;
    g.strip = cr.freeStrip;
  }
  if (nav) g.positions = nav->Positions();
  // The text is built now and handed over whole, so settings changed while the job waits don't
  // alter it. It replaces the entire file.
  saveLater({(dir / "game.txt").string(), gameFileText(g), false});
}

}  // namespace app
