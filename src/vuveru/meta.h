#pragma once
#include <cstdint>
#include <string_view>

namespace vuveru {

// One known parameter: the words the player hears, the unit its value is spoken in, the range
// and steps the editor offers and the decimals kept. The texts live in the game's own tables.
// Min and Max both 0: no range (and no steps).
struct Meta {
  std::string_view Name;
  std::string_view Unit;
  double Min = 0, Max = 0;
  double Step = 0, Big = 0;
  int64_t Dec = 0;
  std::string_view Help;
  bool Layout = false;  // part of the engine's layout: spoken, never changed
  bool Hide = false;    // never made a setting
};

}  // namespace vuveru
