// The gearboxes, converters, clutch classes and tires a drivetrain is built from.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vuveru {

// Parameter key to number, as the presets and a car's drivetrain keep them.
using valueMap = std::map<std::string, double, std::less<>>;
using stringMap = std::map<std::string, std::string, std::less<>>;

struct GearboxPreset {
    std::string Key;
    std::string Name;
    std::string Desc;
    std::string Type;            // "manual", "automatic" or "clutchless"
    std::vector<double> Ratios;  // forward gears, first gear first
    valueMap Values;
    stringMap Strings;
    std::string Clutch;          // clutch class; empty for automatics
    std::string Converter;       // the converter an automatic comes with
};

struct ConverterPreset {
    std::string Key;
    std::string Name;
    std::string Desc;
    valueMap Values;
};

struct TirePreset {
    std::string Key;
    std::string Name;
    std::string Desc;
    valueMap Values;
    std::string Compound;  // "street", "drag_radial" or "slick"
};

const std::vector<GearboxPreset>& gearboxPresets();
const std::vector<ConverterPreset>& converterPresets();
const std::vector<TirePreset>& tirePresets();

// Class name ("street", "launch") to the clutch values it brings.
const std::map<std::string, valueMap, std::less<>>& clutchClasses();

// The gearbox of a key; an unknown or empty key reads as th400.
const GearboxPreset& gearboxPreset(std::string_view key);
// The converter of a key, or nullptr.
const ConverterPreset* converterPreset(std::string_view key);
// The tires of a key; an unknown key reads as drag_radial.
const TirePreset& tirePreset(std::string_view key);

}  // namespace vuveru
