#pragma once
// A game with the shipped drag engines, for careers: the Street cars and the computer racers.
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "career/career.h"
#include "career/events.h"
#include "game_fixture.h"
#include "tracks/tracks.h"
#include "vuveru/catalog.h"

struct CareerGame : Game {
  explicit CareerGame(const std::string& library = "full", const std::string& wav = "") : Game(library, wav) {
    const fs::path from = fs::path(VANTORY_SOURCE_DIR) / "engines" / "builtin" / "0-drag";
    fs::create_directories(prog / "engines" / "builtin");
    fs::copy(from, prog / "engines" / "builtin" / "0-drag", fs::copy_options::recursive);
  }

  // The first starting car, and a small track (a weekly bracket race, no big one).
  static const vuveru::CarModel& firstCar() { return *career::StartingCars().front(); }
  static tracks::Track smallTrack(size_t skip = 0) {
    for (const tracks::Track& t : tracks::List())
      if (career::Size(t) == 0 && t.Length == "quarter" && !t.City.empty() && skip-- == 0) return t;
    return tracks::TestTrack();
  }

  void newCareer(const tracks::Track& home) {
    std::lock_guard l(a->mu);
    a->startCareer(firstCar(), home);
  }
  // Started, with a new career at the small track; false when the game did not start.
  bool begin() {
    if (start()) return false;
    newCareer(smallTrack());
    return a->cr.on;
  }
  career::Career& career() { return *a->cr.c; }

  static std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The career file as the writer left it.
  career::Career onDisk() {
    EXPECT_TRUE(app::waitForSaves(2s));
    auto c = career::Load(career::Path(dataDir()));
    EXPECT_TRUE(c) << c.error().msg;
    return c ? *c : career::Career{};
  }
  // Whether a printed line holds the text: what say printed, as the voice got it.
  bool printed(const std::string& part) {
    for (const auto& l : console())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string lastSaid() {
    auto s = console();
    return s.empty() ? "" : s.back();
  }
};
