// Turns a car into the script the simulator runs: the engine file's text with the
// car's overrides and fuel written in, the parts library's blocks, a default main
// node when the file starts no engine by itself, and the drivetrain block last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parts/induction.h"
#include "vuveru/error.h"
#include "vuveru/setting.h"

namespace vuveru {

struct Script;
struct CarSpec;

// One replacement of the byte span [start, end) of a text; start == end inserts.
struct edit {
  int64_t start = 0;
  int64_t end = 0;
  std::string text;
};

// Applies a batch of non-overlapping edits whose offsets all refer to the given text.
// Insertions at one offset land in the order given, before a replacement starting there.
std::string applyEdits(std::string_view text, std::vector<edit> edits);

// The script's text with the car's overrides in place.
Result<std::string> ApplyOverrides(const Script& sc, const Overrides& overrides);
// Every engine inside a node burns the car's fuel, keeping the inputs the fuel keeps.
Result<std::string> applyFuel(std::string_view text, const CarSpec& car);
// What to append so the script starts an engine when loaded on its own; often empty.
std::string standaloneSuffix(const Script& sc);

// Power adder level of a car's level word: "mild" 0, "" 1, "high" 2, anything else 0.
int inductionLevel(std::string_view word);
// The power adder options generation hands the parts library for the car.
parts::InductionOptions inductionOptions(const CarSpec& car);

// The car's script from the engine file's text; never changes the car.
Result<std::string> GenerateMR(const CarSpec& car, std::string_view engineText);

}  // namespace vuveru
