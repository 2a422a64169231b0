// The exhaust steps of guided mode: exhaust packages and the parts library's layouts, then, for
// engines whose exhaust sound is built from pipes, the mufflers, the crossover pipe, the pipe
// lengths and how much of the pipes' ringing is heard.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vuveru/car_spec.h"
#include "vuveru/guided.h"

namespace vuveru {

struct Script;

// One exhaust package. Big-block rows hold absolute values, generic rows factors on the file's.
struct exhaustPackage {
  std::string name, desc;
  double plen, pflow, out, vol, pipe, left, right;
  std::string header, muffler, outlet;
};
const std::vector<exhaustPackage>& bigBlockExhausts();
const std::vector<exhaustPackage>& genericExhausts();

std::optional<GuideStep> exhaustStep(const Script& sc);
std::optional<GuideStep> mufflerStep(const Script& sc);
std::optional<GuideStep> crossoverStep(const Script& sc);
std::optional<GuideStep> pipeLengthStep(const Script& sc);
std::optional<GuideStep> pipeAmountStep(const Script& sc);

// Edits a copy of the car's pipe choice and stores it, or none when it is left empty: the old
// choice may be shared with the car's copies.
void editPipes(CarSpec& car, const std::function<void(PipeChoice&)>& edit);
// The text up to and including its first full stop followed by a space.
std::string firstSentence(std::string_view text);
// Whether the engine's exhaust sound is built from pipes.
bool hasPipes(const Script& sc);

}  // namespace vuveru
