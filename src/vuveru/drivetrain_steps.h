// The guided builder's drivetrain steps: Transmission, Gear ratios, Rear gear, Converter, Tires, Car
// weight, Shift points and Launch, then the chassis steps. The step and option names are the shop's
// price keys.
#pragma once

#include <string>
#include <vector>

#include "vuveru/guided.h"

namespace vuveru {

struct Script;

// The twelve steps, from what the engine file says of its car and its redline, read once.
std::vector<GuideStep> drivetrainSteps(const Script& sc);

// "At the redline: 59 miles per hour in first, 145 in third."; empty without gears, tires or rear gear.
std::string topSpeedWords(const DrivetrainSpec* d, double redlineRpm);

}  // namespace vuveru
