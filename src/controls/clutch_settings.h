#pragma once
// The clutch settings kept in the controller mapping file, and their spoken one-step changes.
#include <string>

namespace controls {

// Setting numbers of Adjust and Describe.
enum ClutchSetting : int { ReleaseTime = 0, BitePause = 1, BitePointSetting = 2 };

struct Settings {
  double ClutchRelease = 0.8;  // seconds to let the keyboard clutch all the way up
  double SlipHold = 0.3;       // seconds the pedal waits just past the bite point; 0 off
  double BitePoint = 0.55;     // fraction of pedal travel where the clutch grabs
  bool AutoClutch = true;      // kept in the file; the strip uses the car's own switch
  bool Rumble = true;

  // Made valid: an unset (exactly 0) release time or bite point takes its default, then each is
  // held to its range.
  void clamp();
  // Changes one setting by one step (direction > 0 up, < 0 down) and returns what to say.
  std::string Adjust(int setting, double direction);
  // The spoken help sentence of one setting with its current value.
  std::string Describe(int setting) const;

  bool operator==(const Settings&) const = default;
};

// "0.8 seconds", "1 second".
std::string secondsWords(double s);

}  // namespace controls
