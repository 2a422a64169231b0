// The Fuel, Intake and Heads steps of guided mode: the fuel the car burns, a bigger carburetor or
// throttle body up to a race intake (keeping the idle air the car had), and better heads, either
// a head part of the library or the file's own heads ported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vuveru/guided.h"

namespace vuveru {

struct Script;

// The Fuel step's sentence for a fuel id; empty for an id it does not know.
std::string fuelDescription(std::string_view id);
// The Heads step's sentence for a library head part; empty for any other.
std::string headDescription(std::string_view part);

std::optional<GuideStep> fuelStep(const Script& sc);
std::optional<GuideStep> intakeStep(const Script& sc);
std::optional<GuideStep> headsStep(const Script& sc);

}  // namespace vuveru
