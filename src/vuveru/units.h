#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vuveru {

// The script library's units: name -> value in SI units of one of that unit.
const std::map<std::string, double, std::less<>>& unitTable();

struct spokenUnit {
  std::string plural;
  std::string singular;
};
// Unit expression -> its spoken plural and singular.
const std::map<std::string, spokenUnit, std::less<>>& spokenUnits();

// SI factor of a unit expression such as "lb_ft/deg"; false when a piece is unknown.
std::pair<double, bool> unitFactor(std::string_view unit);
spokenUnit unitSpoken(std::string_view unit);
// Replaces each factor of a unit expression that equals word.
std::string replaceWord(std::string_view text, std::string_view word, std::string_view replacement);

}  // namespace vuveru
