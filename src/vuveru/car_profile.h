// The car an engine script describes (its vehicle, gears and the comment naming it),
// sorted into a drag-racing class, and the drivetrain such a car starts with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vuveru/drivetrain_spec.h"

namespace vuveru {

struct Script;

struct CarProfile {
  std::string Comment;  // the comment line above the vehicle node, trimmed
  std::string Class;    // "pro_mod", "pro_stock", "dragster", "race_street", "pickup", "muscle", "sports", "street" or empty
  std::string Gearbox;  // gearbox preset key
  std::string Tires;    // tire preset key
  std::vector<double> Ratios;  // forward gears, first gear first
  double RearGear = 0;         // 0: not given
  double TireDiameter = 0;     // inches
  double Mass = 0;             // pounds
  double DragCoefficient = 0;
  double FrontalArea = 0;  // square metres; 0 when not given or implausible

  CarProfile() = default;
  // The profile of the script, classified. Whatever the script lacks stays empty or 0.
  explicit CarProfile(const Script& sc);

  // Class, tires and gearbox from the comment, the number of gears and the mass.
  void classify();
};

// The comment line directly above the script's vehicle node, without the slashes; empty when none.
std::string vehicleComment(std::string_view text);

// The words the strip speaks for the car as it was built; empty when the script names none.
std::string CarWords(const Script& sc);

// A complete drivetrain for the script's car: its gearbox, tires, converter, rear gear
// and body as the script describes them.
DrivetrainSpec DefaultDrivetrainFor(const Script& sc);

// The default drivetrain with the rest of the chassis the catalog builds a car of its class with
// on this engine (wheelbase, centre of gravity, suspension, wheelie bar, aero, launch): the car a
// computer racer runs. What the script says of its car stays.
DrivetrainSpec ClassDrivetrainFor(const Script& sc, std::string_view engineID);

}  // namespace vuveru
