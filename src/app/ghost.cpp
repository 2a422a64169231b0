// Ghost runs: the ghost file of the player's best clean pass, its save at the finish line and the
// ghost lane's step, which holds the lane's engine on its dyno at the recorded speed.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/car_file.h"
#include "vuveru/file_replace.h"

namespace app {

std::filesystem::path App::ghostPath(const std::string& car, int feet) {
  return dir / "ghosts" / fmt::format("{} {}.txt", vuveru::SafeName(car), feet);
}

std::expected<racing::ghostRun, std::string> loadGhost(const std::filesystem::path& path) {
  auto text = vuveru::ReadWholeFile(path);
  if (!text) return std::unexpected("cannot read " + path.filename().string());
  return racing::parseGhost(*text);
}

std::optional<racing::ghostRun> App::ghostFor(const std::string& car, int feet) {
  const std::filesystem::path path = ghostPath(car, feet);
  // A new best saved in this run counts even while its file waits in the writer's queue.
  if (auto it = ghostsMade.find(path.string()); it != ghostsMade.end()) return it->second;
  auto g = loadGhost(path);
  if (!g) return std::nullopt;
  return std::move(*g);
}

std::string App::ghostWords(const racing::ghostRun& g) {
  // The reaction time as the tree in use reads it, without the sentence around it.
  const double rt = tree.kind == 1 ? g.rtn + 0.5 : g.rtn;
  return fmt::format("your ghost, {}: {} at {} miles an hour, reaction {}, from {}", g.car, fmt3(g.et), fmt2(g.mph),
                     fmt3(std::fabs(rt)), g.date);
}

void App::saveGhost(double et, double trap) {
  if (tree.red || tree.kind == 2 || race.myGreen == 0 || race.rec.size() < racing::ghostMinRows || et <= 0 || !spec)
    return;
  const int feet = laneFeet[std::clamp(strip.track, 0, 2)];
  if (auto old = ghostFor(spec->Name, feet); old && et >= old->et) return;
  racing::ghostRun g;
  g.car = spec->Name;
  g.feet = feet;
  g.rtn = race.myStart - race.myGreen;
  g.et = et;
  g.mph = trap;
  g.date = slipDate(clock->wallNs());
  const size_t n = std::min(race.rec.size(), race.recAbs.size());
  g.rows.reserve(n);
  for (size_t i = 0; i < n; i++) {
    racing::ghostRow r = race.rec[i];
    r.t = race.recAbs[i] - race.myGreen;
    g.rows.push_back(r);
  }
  const std::filesystem::path path = ghostPath(g.car, feet);
  (void)vuveru::MakeFolders(path.parent_path());
  // The lane races this run from memory either way; the new best is told only once its file is
  // on its way to the disk.
  std::string text = racing::ghostText(g);
  // Kept as the file reads back, so this run and the next start race the same ghost.
  if (auto same = racing::parseGhost(text)) g = std::move(*same);
  const bool queued = saveLater({path.string(), std::move(text), false});
  ghostsMade[path.string()] = std::move(g);
  if (!queued) {
    event("ghost save dropped: the file writer is full");
    return;
  }
  event(fmt::format("new best pass saved as the ghost: {:.3f}", et));
  newGhost = true;
}

void opponent::ghostTick(const oppRace& rc, double dt, const pista::Readings& r) {
  pista::Sim& s = *sim;
  startEngine(dt, r);
  if (ai.running && !ghost.rows.empty()) {
    racing::ghostRow row;
    if (rc.greenAt > 0) {
      row = ghost.at(nowSec() - rc.greenAt);
    } else if (!rc.armed) {
      s.SetDyno(false, false, 0);
      s.SetThrottle(0.05);
      return;
    } else {
      row = ghost.rows.front();
      std::lock_guard l(mu);
      lane.ready = true;
    }
    if (row.rpm < 600) {
      s.SetDyno(false, false, 0);
      s.SetThrottle(0.05);
    } else {
      s.SetDyno(true, true, row.rpm);
      s.SetThrottle(row.thr);
    }
    return;
  }
  if (ai.cranking > 0) s.SetThrottle(0.25);
}

}  // namespace app
