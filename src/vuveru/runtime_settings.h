#pragma once
#include <memory>
#include <vector>

#include "vuveru/setting.h"

namespace vuveru {

struct Script;

// The fuel type of a car as a setting: stored in the car, written into the script at generation.
std::shared_ptr<Setting> fuelSetting(const Script& sc);
// The six sound values the simulation library takes directly, as settings of the car's Runtime.
std::vector<std::shared_ptr<Setting>> runtimeSettings();

}  // namespace vuveru
