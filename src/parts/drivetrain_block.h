#pragma once
// The drivetrain block: the one set_drivetrain call at the end of a car's script.
#include <string>
#include <string_view>

#include "parts/patcher.h"

namespace parts {

// Cuts an earlier drivetrain block from its marker on, removes every other
// set_drivetrain call, and appends drivetrainText (when not empty).
Result<std::string> ApplyDrivetrain(std::string_view src, std::string_view drivetrainText);

}  // namespace parts
