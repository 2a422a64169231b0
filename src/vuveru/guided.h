// Guided mode's build steps: each step offers a short list of named options, and choosing one
// rewrites the part of the car the step governs. The editor recognises which option a car has by
// applying each option to a copy and comparing the cars.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/car_spec.h"
#include "vuveru/geometry.h"

namespace vuveru {

struct Script;
struct Editor;

struct GuideOption {
  std::string Name;
  std::string Desc;
  // Sets what the step governs to this option's state, from the engine file's own values, so
  // applying it to a car that already has it changes nothing.
  std::function<void(CarSpec&)> apply;
};

struct GuideStep {
  std::string Name;
  std::string Help;
  std::vector<GuideOption> Options;
  int64_t StockIdx = 0;
  // An extra sentence after a change; given the geometry from before it. Empty for none.
  std::function<std::string(const Editor&, const geometry&)> headline;
  // A non-empty text stands for the option name, and every option applies even when it matches.
  std::function<std::string(const Editor&)> emptyName;
  // Identifies the car's option for this step, from what the step governs only.
  std::function<std::string(const CarSpec&)> key;

  // Whether option i is the car as it came.
  bool Stock(int64_t i) const;
};

// A step builder: the step for an engine, or none when the engine has nothing it can change.
using stepBuilder = std::function<std::optional<GuideStep>(const Script&)>;

// The engine's builders in the order guided mode walks them; the drivetrain steps come after them.
const std::vector<stepBuilder>& stepBuilders();

// The steps of an engine: every built step with more than one option, in order, the drivetrain and
// chassis steps last.
std::vector<std::shared_ptr<GuideStep>> buildGuide(const Script& sc);

// Whether two cars build the same car for this engine.
bool sameCar(const Script& sc, const CarSpec& a, const CarSpec& b);
// Whether two script texts are the same up to spacing and numbers within a millionth.
bool textsClose(std::string_view a, std::string_view b);

// The option name of a step that needs a drivetrain, on a car that has none.
std::string noDT(const Editor& e);

}  // namespace vuveru
