#pragma once
// A logged pass in words: the time slip, the peaks, wheelspin and traction control, knock, each
// gear, the chassis, the checkpoints and the notable events, one sentence a line.
#include <string>
#include <vector>

#include "runlog/run.h"

namespace runlog {

std::vector<std::string> Summary(const Run& r);

// "plus 1.5", "minus 2.0", "0".
std::string signedText(double x);
std::vector<std::string> traction(const std::vector<Sample>& s);
std::string knock(const std::vector<Sample>& s);
std::vector<std::string> gears(const std::vector<Sample>& s);
std::vector<std::string> chassisLines(const std::vector<Sample>& s);

}  // namespace runlog
