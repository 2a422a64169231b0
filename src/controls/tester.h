#pragma once
// The controller tester: reads the controls through a mapping and says, as the player moves things,
// how far each pedal is pressed, where the steering is, and which buttons were pressed.
#include <array>
#include <functional>
#include <string>

#include "controls/mapping.h"

namespace controls {

using speakFn = std::function<void(const std::string&)>;

struct Tester {
  speakFn speak;  // may be empty: then nothing is spoken
  Reader r;       // over the mapping under test
  // Per analog control, gas, brake, clutch, steering.
  std::array<int, 4> lastPct{};  // the percentage last spoken, or taken at first sight
  std::array<double, 4> lastV{};
  std::array<bool, 4> seen{};  // it had a reading at the previous feed
  std::array<double, 4> steadyV{};
  std::array<time_point, 4> steadyAt{};

  void Feed(const Snapshot& s);
};

// A control value as the tester speaks it: steps of 10 from -100 to 100.
int spokenPercent(double v);

}  // namespace controls
