#pragma once
// Nitrous: one kit attached to the engine right after its crankshaft, replacing
// whatever nitrous the script had.
#include <string>
#include <string_view>
#include <vector>

#include "parts/patcher.h"

namespace parts {

struct NitrousKit {
  std::string Key;
  std::string Name;
  std::string Help;
  double MinShot = 0;  // the default shot, hp
  double MaxShot = 0;  // the largest shot the kit is rated for, hp
};

// The five kits, smallest first.
const std::vector<NitrousKit>& nitrousKits();

// Kit "" or "none" removes every nitrous kit; a shot of zero or less is the kit's
// MinShot.
Result<std::string> ApplyNitrous(std::string_view src, std::string_view kit, double shotHp);

// The library call of a kit with a shot already decided.
std::string nitrousCall(std::string_view kit, double shotHp);

}  // namespace parts
