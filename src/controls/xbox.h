#pragma once
// The game pad's axes and buttons by name, its quick layout, and the first start's automatic one.
#include <optional>
#include <string>
#include <vector>

#include "controls/mapping.h"

namespace controls {

// The axes and buttons of a game pad (kind GamePad), in reading order.
const std::vector<std::string>& padAxisNames();
const std::vector<std::string>& padButtonNames();

// Lays the pad's triggers, left stick and buttons over the mapping; with clutchOnTrigger the left
// trigger is the clutch and the left stick pulled down the brake, else the left trigger is the brake.
void QuickXbox(Mapping& m, const DeviceState& pad, bool clutchOnTrigger);
// What a player hears about the layout.
std::string quickSummary(bool clutchOnTrigger);

struct autoLayout {
  Mapping m;
  std::string text;
};
// The first game pad of the snapshot laid out with the brake on the left trigger; none without one.
std::optional<autoLayout> AutoSetup(const Snapshot& s);

}  // namespace controls
