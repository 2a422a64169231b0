// The Power adder, Boost, Nitrous, Ignition timing and Volume steps of guided mode: the first three
// choose parts that script generation writes into the engine, timing shifts the file's spark
// advance, volume sets how loud the car plays.
#pragma once

#include <optional>

#include "vuveru/guided.h"

namespace vuveru {

struct Script;

std::optional<GuideStep> powerStep(const Script& sc);
std::optional<GuideStep> boostStep(const Script& sc);
std::optional<GuideStep> nitrousStep(const Script& sc);
std::optional<GuideStep> timingStep(const Script& sc);
std::optional<GuideStep> volumeStep(const Script& sc);

}  // namespace vuveru
