// The Engine size and Compression steps of guided mode: bore and stroke packages that keep the
// compression the car had, fixed compression ratios set through the piston top (or the deck), the
// spoken displacement and the warning when the fuel would knock at the car's compression.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vuveru/guided.h"

namespace vuveru {

struct Script;
struct CarSpec;
struct geometry;

// One bore and stroke package: inches added to the stock bore, the fraction added to the stroke.
struct engineSize {
  std::string_view name, desc;
  double bore, p;
};
const std::array<engineSize, 7>& engineSizes();

struct compressionRatio {
  std::string_view name, desc;
  double ratio;
};
// The fixed ratios after the stock one.
const std::array<compressionRatio, 5>& compressionRatios();

std::optional<GuideStep> sizeStep(const Script& sc);
std::optional<GuideStep> compressionStep(const Script& sc);

// Solves the piston tops (or else the deck heights) for ratio cr on the car's current size.
void setCompression(const Script& sc, CarSpec& car, double cr);

// "454 cubic inches", or litres below 150 cubic inches: "1.6 liters".
std::string dispWords(const geometry& g);

// The knock warning for the car's compression on its fuel, or empty.
std::string fuelWarning(const Script& sc, const CarSpec& car);

}  // namespace vuveru
