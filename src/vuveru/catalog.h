// The catalog of ready-made cars, its classes and the values each class brings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/drivetrain_spec.h"

namespace vuveru {

struct CarModel {
  std::string Name;       // also the new car's name and model
  std::string Class;      // one of carClasses()
  std::string Engine;     // engine identifier
  std::string Desc;       // spoken
  std::string Gearbox;    // gearbox preset key
  std::string Converter;  // converter preset key; empty for manual and clutchless boxes
  std::string Tires;      // tire preset key
  double RearGear = 0;    // 0: none given
  valueMap Body;          // in the drivetrain table's units
  std::optional<valueMap> Extra;

  // A fresh car of this model, with the body, class and extra values as the player's.
  CarSpec NewCar() const;
  // The values the model is built with beyond its gearbox, converter, tires and rear gear: its
  // body, its class's set-up and its own extras, in that order.
  valueMap Chassis() const;
};

// The 68 models, in the order the menus offer them.
const std::vector<CarModel>& Catalog();
// "Street", "Muscle", "Trucks", "Imports", "Exotics", "Bracket", "Pro Stock", "Pro Mod", "Weird".
const std::vector<std::string>& carClasses();

// A body map with exactly the six body keys.
valueMap carBody(double massLb, double rearWeightPct, double cgHeightIn, double wheelbaseIn,
                 double frontalAreaM2, double dragCoefficient);
// The first map with every entry of the second put in.
valueMap carWith(valueMap m, const valueMap& more);

// The chassis, fuel, cooling and launch values of a class; a new map each call.
valueMap classSetup(std::string_view className);
// The radiator and oil pump texts of a class, possibly none.
stringMap classStrings(std::string_view className);

// The first model with exactly this name, or nullptr.
const CarModel* CarModelByName(std::string_view name);

// Gearbox "th400", converter "c3000", tires "drag_radial" and nothing else.
DrivetrainSpec DefaultDrivetrain();

// The model that shows how a car of an engine's profile class ("dragster", "pro_mod", ...) is
// built: one of that class on the same engine file, else any on that file; nullptr when none.
const CarModel* ClassModelFor(std::string_view profileClass, std::string_view engineID);

// Gives a car file from before the class values its model's missing class values;
// values the car already holds are kept.
void addChassisSetup(CarSpec& car);

}  // namespace vuveru
