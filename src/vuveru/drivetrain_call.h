// The drivetrain block of a car's script, the engine figures it is sized from, and
// the spoken texts of a drivetrain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vuveru/drivetrain_spec.h"
#include "vuveru/error.h"

namespace vuveru {

struct Script;
struct CarSpec;

// Numbers in the drivetrain block: 6 decimals at most, the shortest text that reads
// back the same, ".0" when whole.
std::string num(double x);

// Whether the engine runs a power adder: the car's induction kind decides, and an
// empty kind leaves the engine file's own supercharger or turbocharger calls.
bool boostedEngine(const Script& sc, std::string_view inductionKind);

// The torque in lb-ft the converter and clutch are sized from: the dyno's measure
// when there is one, else from the displacement (m^3; none when the geometry is
// unknown), times 1.7 for a boosted engine; a multiple of 10, at least 100.
double engineTorque(const DrivetrainSpec* d, std::optional<double> displacementM3, bool boosted);

// Whole RPM of an engine redline in script units (rad/s); 6000 when there is none.
double Redline(double redline);

// The block that sets up the drivetrain, sized for an engine of torqueLbFt; empty
// for a car without a drivetrain.
std::string DrivetrainCall(const DrivetrainSpec* d, double torqueLbFt);

// The script text with the car's drivetrain block in place; unchanged for a car
// without a drivetrain.
Result<std::string> applyDrivetrain(std::string_view src, const DrivetrainSpec* d, double torqueLbFt);

// The same for a car on its parsed engine script: the car's geometry and induction
// size the engine, its drivetrain is written.
double engineTorque(const Script& sc, const CarSpec& car);
// The engine's redline in whole RPM for the car; 6000 when the script has none.
double Redline(const Script& sc, const CarSpec& car);
std::string DrivetrainCall(const Script& sc, const CarSpec& car);
Result<std::string> applyDrivetrain(const Script& sc, std::string_view src, const CarSpec& car);

// Spoken name of a gear index: 0 is first gear, below 0 neutral.
std::string GearWords(int64_t gear);

// One paragraph on the drivetrain, or on the stand for none.
std::string DrivetrainSummary(const DrivetrainSpec* d);

}  // namespace vuveru
