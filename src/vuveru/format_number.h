#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vuveru {

struct Script;

// Rounded to d decimals, halves away from zero.
double roundTo(int64_t d, double x);
// The one number formatter for speech: at most d decimals, no trailing zeros, "minus " for negatives.
std::string FormatNumber(double x, int64_t d);
// A formula or any piece of script text in words.
std::string speakable(std::string_view text);
// The script text of a unit expression against the script's own units instance, e.g. " * units.inch".
std::string unitExpr(const Script& sc, std::string_view unit);

}  // namespace vuveru
