/*
 * Puts one nitrous kit into a script as text, working on the source and never on engine objects.
 * Earlier nitrous calls and marker lines are stripped first, then a call built from the kit table
 * and the shot goes in behind the crankshaft, so repeated runs replace the kit instead of stacking
 * it.
 */
#include "parts/nitrous.h"

#include <algorithm>
#include <fmt/format.h>

#include "parts/induction.h"

namespace parts {

const std::vector<NitrousKit>& nitrousKits() {
  static const std::vector<NitrousKit> kits = {
      {"dry", "Dry nitrous kit",
       "A small dry kit: nitrous only, the fuel injectors add the fuel. Hold the nitrous button at full throttle for a "
       "hit of power and a hiss.",
       50, 150},
      {"wet", "Wet nitrous kit",
       "A wet kit sprays fuel with the nitrous through one nozzle. A hard shove and a louder, harsher engine.", 75,
       500},
      {"plate", "Plate system",
       "A race plate under the carburettor sprays nitrous and fuel evenly into every cylinder.", 150, 600},
      {"fogger", "Direct-port fogger system", "One nozzle per cylinder: big, even shots for race engines.", 300, 1200},
      {"multi_stage", "Multi-stage race nitrous",
       "Plate plus direct-port stages, as on Pro Stock style and Pro Mod nitrous cars: enormous power with lots of "
       "timing pulled. Brutal, crackling and loud.",
       500, 2000},
  };
  return kits;
}

std::string nitrousCall(std::string_view kit, double shotHp) {
  // The simulator knows two kinds: nitrous alone, or nitrous with its own fuel.
  std::string_view kind = kit == "dry" ? "dry" : "wet";
  double minRPM = shotHp >= 500 ? 4500 : 3000;
  // Two degrees plus one per 100 hp, capped at 16 from 1400 hp up: 150 hp gives 3.5, rounded to 4,
  // and 500 hp gives 7.
  double retard = nearest(std::min(16.0, 2 + shotHp / 100));
  return fmt::format(
      "nitrous(\n"
      "            kit: \"{}\",\n"
      "            shot: {} * units.hp,\n"
      "            min_rpm: {} * units.rpm,\n"
      "            timing_retard: {} * units.deg,\n"
      "            arm_throttle: 0.9)",
      kind, f(shotHp), f(minRPM), f(retard));
}

Result<std::string> ApplyNitrous(std::string_view src, std::string_view kit, double shotHp) {
  // Must come before the insertion, or the new call would be removed too. With no kit chosen, this
  // stripped text is already the result.
  auto removed = removeCalls(src, {"add_nitrous"}, nitrousMarker);
  if (!removed) return removed;
  if (kit.empty() || kit == "none") return removed;
  const auto& kits = nitrousKits();
  auto it = std::find_if(kits.begin(), kits.end(), [&](const NitrousKit& k) { return k.Key == kit; });
  if (it == kits.end()) return fail(fmt::format("unknown nitrous kit {}", quote(kit)));
  // A positive shot below MinShot is kept: 20 on the dry kit stays 20, while 0 becomes 50.
  double shot = shotHp <= 0 ? it->MinShot : shotHp;
  std::string markerLine = fmt::format("{}{} {} hp\n", nitrousMarker, it->Key, f(shot));
  return insertAfterCrankshaft(*removed, markerLine, nitrousCall(it->Key, shot));
}

}  // namespace parts
