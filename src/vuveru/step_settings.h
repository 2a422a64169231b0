#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "vuveru/script.h"
#include "vuveru/setting.h"

// What the guided steps share to find the settings they change.
namespace vuveru::steps {

using list = std::vector<const Setting*>;

bool has(std::string_view id, std::string_view part);

// The settings a step may change (literal or formula, not virtual) that `pick` accepts.
list select(const Script& sc, const std::function<bool(const Setting&)>& pick);

// The settings passed as argument `arg`, leaving out node inputs.
list byArg(const Script& sc, std::string_view arg);

// The script language's factor for a unit name; 1 for an unknown name.
double unit(std::string_view name);

}  // namespace vuveru::steps
