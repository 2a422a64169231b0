/*
 * Holds the unit factors of the script language and the words the editor speaks for units.
 * unitFactor and unitSpoken both take a unit written as names joined by "*" and "/", and cut it at
 * those signs from left to right. They use separate tables, so a unit can have words without
 * having a factor, as "Hz" does. The tables are built on first use and do not change afterwards.
 */
#include "vuveru/units.h"

#include <vector>

namespace vuveru {

// Factors only multiply and carry no offset: F is 5/9 without the 32 degrees, so it converts a
// temperature difference, not a reading.
const std::map<std::string, double, std::less<>>& unitTable() {
  // Some factors differ from the physical unit of the same name (psi, kmol, mmol,
  // rpm): scripts were written against these values, so they stay as they are.
  static const std::map<std::string, double, std::less<>> table = {
      {"N", 1.0},
      {"lbf", 4.44822},
      {"kg", 1.0},
      {"g", 0.001},
      {"lb", 0.45359237},
      {"m", 1.0},
      {"cm", 0.01},
      {"mm", 0.001},
      {"km", 1000.0},
      {"inch", 0.0254},
      {"foot", 0.3048},
      {"thou", 2.54e-05},
      {"mile", 1609.344},
      {"sec", 1.0},
      {"minute", 60.0},
      {"hour", 3600.0},
      {"Nm", 1.0},
      {"lb_ft", 1.355817456},
      {"m3", 1.0},
      {"cc", 1e-06},
      {"mL", 1e-06},
      {"L", 0.001},
      {"cubic_feet", 0.028316846592},
      {"cubic_inches", 1.6387064e-05},
      {"gal", 0.003785411784},
      {"mol", 1.0},
      {"kmol", 0.001},
      {"mmol", 1e-06},
      {"lbmol", 453.59237},
      {"mol_per_sec", 1.0},
      {"scfm", 0.019965624152833334},
      {"m2", 1.0},
      {"cm2", 0.0001},
      {"Pa", 1.0},
      {"kPa", 1000.0},
      {"MPa", 1000000.0},
      {"atm", 101325.0},
      {"psi", 703.0695796391593},
      {"psig", 703.0695796391593},
      {"inHg", 3386.3886666666713},
      {"inH2O", 248.839966559467},
      {"K", 1.0},
      {"C", 1.0},
      {"F", 0.5555555555555556},
      {"J", 1.0},
      {"kJ", 1000.0},
      {"MJ", 1000000.0},
      {"rad", 1.0},
      {"deg", 0.017453292519943295},
      {"rpm", 0.104719755},
      {"mph", 0.44704},
      {"psi_lbf", 6894.757},
      {"W", 1.0},
      {"kW", 1000.0},
      {"hp", 745.7},
  };
  return table;
}

// Plural first, then singular. Compound units are listed where joining the words one by one would
// read badly: "inch*inch" would come out as "inches inches". Empty words, as for k_28inH2O, make
// WithUnit speak the number alone.
const std::map<std::string, spokenUnit, std::less<>>& spokenUnits() {
  static const std::map<std::string, spokenUnit, std::less<>> table = {
      {"inch", {"inches", "inch"}},
      {"mm", {"millimeters", "millimeter"}},
      {"cm", {"centimeters", "centimeter"}},
      {"m", {"meters", "meter"}},
      {"foot", {"feet", "foot"}},
      {"thou", {"thousandths", "thousandth"}},
      {"deg", {"degrees", "degree"}},
      {"rad", {"radians", "radian"}},
      {"rpm", {"RPM", "RPM"}},
      {"lb", {"pounds", "pound"}},
      {"g", {"grams", "gram"}},
      {"kg", {"kilograms", "kilogram"}},
      {"lb_ft", {"pound feet", "pound foot"}},
      {"Nm", {"newton meters", "newton meter"}},
      {"N", {"newtons", "newton"}},
      {"lbf", {"pounds force", "pound force"}},
      {"cc", {"cc", "cc"}},
      {"L", {"liters", "liter"}},
      {"mL", {"milliliters", "milliliter"}},
      {"cm2", {"square centimeters", "square centimeter"}},
      {"m2", {"square meters", "square meter"}},
      {"sec", {"seconds", "second"}},
      {"minute", {"minutes", "minute"}},
      {"mph", {"miles per hour", "mile per hour"}},
      {"kJ/g", {"kilojoules per gram", "kilojoule per gram"}},
      {"kg/L", {"kilograms per liter", "kilogram per liter"}},
      {"k_carb", {"CFM", "CFM"}},
      {"cfm", {"CFM", "CFM"}},
      {"k_28inH2O", {"", ""}},
      {"kPa", {"kilopascals", "kilopascal"}},
      {"psi", {"PSI", "PSI"}},
      {"atm", {"atmospheres", "atmosphere"}},
      {"inHg", {"inches of mercury", "inch of mercury"}},
      {"percent", {"percent", "percent"}},
      {"Hz", {"hertz", "hertz"}},
      {"ft/s", {"feet per second", "foot per second"}},
      {"lb_ft/deg", {"pound feet per degree", "pound foot per degree"}},
      {"psi_lbf", {"PSI", "PSI"}},
      {"hp", {"horsepower", "horsepower"}},
      {"kW", {"kilowatts", "kilowatt"}},
      {"kJ/kg", {"kilojoules per kilogram", "kilojoule per kilogram"}},
      {"g/sec", {"grams per second", "gram per second"}},
      {"cubic_inches", {"cubic inches", "cubic inch"}},
      {"degC", {"degrees Celsius", "degree Celsius"}},
      {"inch*inch", {"square inches", "square inch"}},
      {"kg*m2", {"kilogram square meters", "kilogram square meter"}},
      {"lb_in", {"pounds per inch", "pound per inch"}},
      {"gal", {"gallons", "gallon"}},
      {"lb_hr", {"pounds per hour", "pound per hour"}},
      {"degF", {"degrees Fahrenheit", "degree Fahrenheit"}},
      {"clicks", {"clicks", "click"}},
  };
  return table;
}

// Works strictly from left to right: "kJ/g" is 1000 / 0.001 = 1000000, and in "a/b*c" the c
// multiplies.
std::pair<double, bool> unitFactor(std::string_view unit) {
  // These names are not in the table and count as 1, so values in them are not converted.
  if (unit.empty() || unit == "cfm" || unit == "k_carb" || unit == "k_28inH2O") return {1, true};
  if (unit == "percent") return {0.01, true};
  const auto& table = unitTable();
  double f = 1;
  char op = '*';
  size_t i = 0;
  for (;;) {
    size_t j = unit.find_first_of("*/", i);
    std::string_view piece = unit.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    auto it = table.find(piece);
    // One unknown piece makes the whole unit unknown; "ft/s" fails here because the table has
    // "foot" and "sec". An empty piece between two operators fails too.
    if (it == table.end()) return {0, false};
    if (op == '*')
      f *= it->second;
    else
      f /= it->second;
    // Without the second test, the empty piece after the sign in "kg*" would fail the lookup
    // above.
    if (j == std::string_view::npos || j + 1 == unit.size()) break;  // a trailing operator ends the scan
    op = unit[j];
    i = j + 1;
  }
  return {f, true};
}

// Compares whole pieces, so replacing "g" by "grams" turns "kg/g" into "kg/grams" and leaves the
// "kg" alone. The operators are copied through for the caller to read.
std::string replaceWord(std::string_view text, std::string_view word, std::string_view replacement) {
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t j = text.find_first_of("*/", i);
    std::string_view piece = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    out += piece == word ? replacement : piece;
    if (j == std::string_view::npos) break;
    out += text[j];
    i = j + 1;
  }
  return out;
}

// A listed unit gives its own words. Otherwise the words are put together from the pieces, so
// "N/mm" becomes "newtons per millimeters", and a piece without words stays as written.
spokenUnit unitSpoken(std::string_view unit) {
  const auto& table = spokenUnits();
  if (auto it = table.find(unit); it != table.end()) return it->second;
  if (unit.empty()) return {};
  std::string text(unit);
  std::vector<std::string> pieces;
  for (size_t i = 0;;) {
    size_t j = unit.find_first_of("*/", i);
    pieces.emplace_back(unit.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  // replaceWord changes all matching pieces at once, so for "mm*mm" the second round finds nothing
  // left to replace.
  for (const auto& p : pieces)
    if (auto it = table.find(p); it != table.end() && p.find_first_of("*/") == std::string::npos)
      text = replaceWord(text, p, it->second.plural);
  std::string out;
  for (char c : text) {
    if (c == '/')
      out += " per ";
    else if (c == '*')
      out += ' ';
    else
      out += c;
  }
  // No singular is worked out for a combined unit, so both forms are the same.
  return {out, out};
}

}  // namespace vuveru
