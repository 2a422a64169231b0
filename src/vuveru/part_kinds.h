#pragma once
#include <string>
#include <string_view>

#include "vuveru/script.h"

namespace vuveru {

// The part a call configures: "engine", "fuel", "crankshaft", "rod_journal", "piston",
// "rod", "bank", "head", "cam", "intake", "exhaust", "pipes", "timing", "ignition",
// "vehicle", "transmission", "governor", "supercharger", "turbo", "nitrous",
// "cylinder", or empty. It also picks the known-parameter rows "kind/name".
std::string callKind(const Script& sc, const Call& c);
// The kind a name suggests: "ignition", "exhaust", "head", "cam", "intake", "fuel",
// "transmission" or empty.
std::string nameKind(std::string_view name);
// The category title of a part kind; empty for kinds without a title of their own.
std::string_view kindTitle(std::string_view kind);
// "Intake", "Exhaust", "VTEC intake" or "VTEC exhaust" for the settings of a cam lobe.
std::string lobeQualifier(const Script& sc, const Call& c);

}  // namespace vuveru
