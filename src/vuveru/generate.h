#pragma once
// Stand-in until script generation lands: the engine file with the car's drivetrain block.
#include <string_view>

#include "vuveru/car_spec.h"

namespace vuveru {
Result<std::string> GenerateMR(const CarSpec& car, std::string_view engineText);
}
