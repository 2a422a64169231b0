// The guided builder's chassis steps: Suspension, Cooling, Fuel load and Oil pump, each writing a few
// values or texts of the car's drivetrain; and the key by which the drivetrain and chassis steps tell
// which option a car has, from its drivetrain or, on the stand, the engine's default one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/drivetrain_settings.h"
#include "vuveru/guided.h"

namespace vuveru {

using dtText = std::function<std::string(const DrivetrainSpec&)>;

// A step key that reads the car's drivetrain, or `stand` for a car without one.
std::function<std::string(const CarSpec&)> dtKey(standRef stand, dtText text);

// The drivetrain's values of the keys, each with "/" after it: a full tank reads 100.0/.
std::string valuesText(const DrivetrainSpec& d, const std::vector<std::string>& keys);

// The four steps in their order, each naming a car's option through `emptyName` first.
std::vector<GuideStep> chassisSteps(standRef stand, std::function<std::string(const Editor&)> emptyName);

}  // namespace vuveru
