// A car's drivetrain as its car file keeps it, and the layered lookup every
// reader asks one parameter at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vuveru/drivetrain_presets.h"

namespace vuveru {

// Keys outside the parameter table. Gears are counted from 1.
std::string gearRatioKey(int gear);
std::string shiftTimerKey(int gear);
inline constexpr std::string_view autoShiftKey = "gearbox/auto_shift";

struct DrivetrainSpec {
    std::string Gearbox;                // gearbox preset key
    std::string GearSet;                // "", "wide" or "close"
    std::string Converter;              // converter preset key (automatics)
    std::string Tires;                  // tire preset key
    valueMap Values;                    // the player's own numbers
    stringMap Strings;                  // the player's own texts
    std::optional<bool> AutoShift;      // absent: the gearbox's own way
    std::vector<double> ShiftRPM;       // per upshift from first gear; 0 is at the redline
    std::optional<bool> AutoClutch;     // absent: on
    double ClutchRelease = 0;           // the car's own clutch let-out seconds; 0 is none
    double MeasuredTorque = 0;          // dyno peak torque in lb-ft; 0 is none
    valueMap Car;                       // the car's own values from its engine script
    std::string CarGearbox;             // gearbox the car's own gear values belong to
    std::string CarTires;               // tires the car's own tire values belong to

    // Layered number with the table default as the last layer.
    std::optional<double> Value(std::string_view key) const;
    // Layered number without the default.
    std::optional<double> value(std::string_view key) const;
    std::string String(std::string_view key) const;
    std::vector<double> Ratios() const;
    bool AutoShiftOn() const;
    bool AutoClutchOn() const;
    std::string Type() const;
    double RearGear() const;
    double LaunchRPM() const;
    void SetShiftPoint(int upshift, double rpm);
    DrivetrainSpec Clone() const;
    // Copy in the form two drivetrains are compared in.
    DrivetrainSpec normalized() const;
    // The car's own value, ignored when it belongs to another gearbox or other tires.
    std::optional<double> carValue(std::string_view key) const;

    bool operator==(const DrivetrainSpec&) const = default;
};

// Whether two drivetrains (nullptr is none) are the same for the player.
bool sameDrivetrain(const DrivetrainSpec* a, const DrivetrainSpec* b);

// Puts a gearbox preset into the drivetrain, dropping what belonged to the old box.
void setGearbox(DrivetrainSpec& d, std::string_view key);

// Drops the player's gear ratios.
void clearRatios(DrivetrainSpec& d);

}  // namespace vuveru
