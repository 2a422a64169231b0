// The car's drivetrain as settings of the full editor, and the two ways every drivetrain setting and
// guided step reaches a car's drivetrain: to read it, a car on the stand reads as its engine's default
// drivetrain; to write it, that default is stored in the car first.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/drivetrain_params.h"
#include "vuveru/setting.h"

namespace vuveru {

struct Script;

// A default drivetrain worked out once and shared by the settings and steps that read it.
using standRef = std::shared_ptr<const DrivetrainSpec>;

// The drivetrain a car without one reads as: the engine's default, or with no script a Turbo 400
// with a 3,000 stall converter on drag radials.
DrivetrainSpec standDrivetrain(const Script* sc);

// The drivetrain to read: the car's own, else `stand`, which is not stored.
const DrivetrainSpec& dtView(const CarSpec& car, const DrivetrainSpec& stand);
// The drivetrain to write: a car without one gets `stand` first.
DrivetrainSpec& ensureDT(CarSpec& car, const DrivetrainSpec& stand);

// The same, working out the engine's default drivetrain each time.
DrivetrainSpec dtView(const Script* sc, const CarSpec& car);
DrivetrainSpec& ensureDT(const Script* sc, CarSpec& car);

// The editor category of a drivetrain parameter key.
std::string dtCategory(std::string_view key);

// "Gears 2.48, 1.48, 1."
std::string ratioWords(const DrivetrainSpec& d);

// The number setting of one parameter row, reading and writing the player's value of its key.
std::shared_ptr<Setting> dtNumber(const Script* sc, standRef stand, const dtParam& row);

// Every drivetrain setting of the full editor, in the editor's order; each keeps the script.
std::vector<std::shared_ptr<Setting>> drivetrainSettings(const Script& sc);

}  // namespace vuveru
