// The car record: which engine script a car uses, the player's changes to it, and
// the choices script generation turns into script text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "parts/pipes.h"
#include "vuveru/drivetrain_spec.h"
#include "vuveru/error.h"
#include "vuveru/json_writer.h"
#include "vuveru/setting.h"

namespace vuveru {

// The player's pipe choices; empty or zero fields keep the script's own.
using PipeChoice = parts::PipeChoice;

// The simulator's sound settings, handed to it at every load.
struct RuntimeSpec {
  double Volume = 0;
  double Convolution = 0;
  double FluidSteps = 0;
  double AirNoiseCutoff = 0;
  double LevelerTarget = 0;
  double LevelerMaxGain = 0;

  bool operator==(const RuntimeSpec&) const = default;
};

// 1, 1, 8, 2000, 30000 and 1.9.
RuntimeSpec DefaultRuntime();

struct CarSpec;
// A plain car for an engine: its display name, no changes, no drivetrain, the default runtime.
CarSpec NewCar(std::string name, std::string engineID);

// The version every save writes.
inline constexpr int64_t carFileVersion = 4;

struct CarSpec {
  int64_t Version = 0;
  std::string Name;
  std::string Engine;  // engine identifier, "builtin:..." or "orvel:..."
  std::string Model;   // catalog model the car was made from
  vuveru::Overrides Overrides;  // setting identifier -> replacement script text
  std::string Fuel;             // fuel id; empty keeps the script's own fuel
  std::string StrokeMode;
  std::string PartsExhaust;
  // Shared with the car's copies: replace the whole choice, never change it in place.
  std::shared_ptr<const PipeChoice> Pipes;
  std::string ExhaustSound;
  std::string Induction;
  std::string InductionSize;
  std::string InductionLevel;
  std::string NitrousKit;
  double NitrousShot = 0;  // horsepower
  std::optional<DrivetrainSpec> Drivetrain;  // none: the engine is on a stand
  RuntimeSpec Runtime;

  // A copy that shares nothing the editors change in place.
  CarSpec Clone() const;
  bool operator==(const CarSpec& o) const;
};

// The car's JSON object with the car file's keys, member order and omissions.
ordered_json CarJSON(const CarSpec& car);
// Decodes a car's JSON object over the record: members it lacks leave the record's
// fields as they are, unknown members are ignored, null leaves a field alone (and
// clears a reference). A member of the wrong type fails with a message naming it.
Result<void> DecodeCar(const nlohmann::json& j, CarSpec& car);

// Whether the text is exactly one script expression, so that putting it in place of
// a setting's text cannot add statements or arguments to the generated script.
bool isSingleExpression(std::string_view text);

}  // namespace vuveru
