#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuveru/script.h"

namespace vuveru {

// The category titles in the order the editor offers them.
const std::vector<std::string_view>& categoryOrder();

// Per-script numbering of cylinders, banks and exhausts, made once before any setting.
struct partNumbers {
  std::map<int64_t, int64_t> cylinderOrdinal;     // add_cylinder call index -> 1, 2, 3 ...
  std::map<int64_t, std::string> cylinderLabels;  // add_cylinder call index -> label, unique
  std::map<std::string, int64_t> banks;           // cylinder_bank instance -> number
  std::map<std::string, int64_t> exhausts;        // exhaust_system instance -> number
};
partNumbers numberParts(const Script& sc);

// The ignition wire's number of a cylinder ("3", "12b"), else its ordinal.
std::string cylinderLabel(const Script& sc, const Call& c, const std::map<int64_t, int64_t>& ordinals);
// The category title the settings of a call are grouped under.
std::string category(const Script& sc, const Call& c, const partNumbers& numbers);
// Position of a title in categoryOrder, and the number it carries ("Cylinder 12" -> 18, 12).
std::pair<int64_t, int64_t> categoryRank(std::string_view title);

}  // namespace vuveru
