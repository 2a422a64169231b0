#pragma once
#include <cstdint>
#include <string>

namespace vuveru {

// What the editor knows about one parameter. A row whose Min and Max are both 0
// offers no range.
struct Meta {
  std::string Name;
  std::string Unit;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  double Big = 0;
  std::int64_t Dec = 0;
  std::string Help;
  bool Layout = false;
  bool Hide = false;
};

}  // namespace vuveru
