// An engine's size and compression, gathered from the many calls that carry them,
// and the writer that puts one value into every setting sharing it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuveru/setting.h"

namespace vuveru {

struct Script;
struct CarSpec;

// The settings of a script that carry one value: those of part kind `kind` and
// argument `arg`, own numbers or formulas, not inserted, not labels or node inputs.
std::vector<const Setting*> group(const Script& sc, std::string_view kind, std::string_view arg);

// A setting's value for the car in SI units, and whether it is known.
std::pair<double, bool> siValue(const CarSpec& car, const Setting& s);
// The SI value of the first setting whose value is known.
std::pair<double, bool> firstSI(const CarSpec& car, const std::vector<const Setting*>& settings);

// Head chamber volume in cc of the library heads the game knows.
const std::vector<std::pair<std::string_view, double>>& headChambers();

// An engine's dimensions for a car, in metres and cubic metres.
struct geometry {
  double bore = 0;
  double crankThrow = 0;  // half the stroke
  double rod = 0;
  double deck = 0;     // crank centre to the top of the block
  double ch = 0;       // piston compression height
  double pdisp = 0;    // piston dome volume
  double chamber = 0;  // head chamber volume
  int64_t cylinders = 0;
  double redline = 0;  // in the script's speed unit; 0 when not known
  bool ok = false;     // bore, throw, rod and deck are all known

  geometry() = default;
  geometry(const Script& sc, const CarSpec& car);

  double area() const;
  double stroke() const { return 2 * crankThrow; }
  double displacement() const { return area() * stroke() * double(cylinders); }
  // The volume above the piston at top dead centre.
  double clearance() const;
  // 0 when the piston would reach into the head.
  double compression() const;
};

// The head chamber volume in cubic metres: the engine node's own chamber setting, a
// known library head, any chamber setting, else 118 cc.
double chamberVolume(const Script& sc, const CarSpec& car);

// Writes the SI value x into setting s for the car. A setting that names a label
// writes the label instead (scaled when written as "label / n" or "label * n"), so a
// shared value changes once; `written` keeps every setting of one change to a single write.
void setLinked(CarSpec& car, const Setting& s, std::set<std::string>& written, double x);

// Decimals to write a number with: 6, one more for each power of ten below 0.1, at most 15.
int64_t sigDecimals(double x);

// The warning on the piston's place, or empty.
std::string warning(const geometry& g);
// Size, compression and the piston warning as a spoken remark (starting with a space),
// or empty when the geometry is not known.
std::string report(const Script& sc, const CarSpec& car);

}  // namespace vuveru
