/*
 * Answers what number, text or gear ratio a drivetrain has by asking its layers in turn: the
 * player's own entry, the car's own value, the presets that the gearbox, converter and tires name,
 * and last the parameter table's default. value() stops short of that default and Value() adds it,
 * while Ratios() applies the layers in an order of its own and texts have no layer from the car.
 * Nothing is cached, so erasing a player's entry is enough to let a lower layer answer again;
 * setGearbox() and clearRatios() rely on this.
 */
#include "vuveru/drivetrain_spec.h"

#include <cmath>
#include <string>

#include "vuveru/drivetrain_params.h"

namespace vuveru {

namespace {

std::optional<double> lookup(const valueMap& m, std::string_view key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

// Gear ratio and shift keys the gearbox change and the ratio reset clear.
constexpr int clearedGears = 6;

void eraseRatios(valueMap& values) {
    for (int g = 1; g <= clearedGears; ++g) values.erase(gearRatioKey(g));
}

}  // namespace

std::string gearRatioKey(int gear) { return "gears/ratio" + std::to_string(gear); }

std::string shiftTimerKey(int gear) { return "gears/shift_timer" + std::to_string(gear); }

// A car's own gears/ratio1 is ignored once Gearbox differs from CarGearbox and counts again when
// the same box is put back, because Car itself is left untouched.
std::optional<double> DrivetrainSpec::carValue(std::string_view key) const {
    auto v = lookup(Car, key);
    if (!v) return std::nullopt;
    // The car's own gears and tires only hold while the car still has them.
    if (key.starts_with("gears/") && Gearbox != CarGearbox) return std::nullopt;
    if (key.starts_with("tires/") && Tires != CarTires) return std::nullopt;
    return v;
}

std::optional<double> DrivetrainSpec::value(std::string_view key) const {
    if (auto v = lookup(Values, key)) return v;
    if (auto v = carValue(key)) return v;
    // The gearbox preset is asked before the key's prefix is looked at, so a converter, clutch or
    // tire number it carries wins over the presets below.
    const GearboxPreset& box = gearboxPreset(Gearbox);
    if (auto v = lookup(box.Values, key)) return v;
    if (key.starts_with("converter/")) {
        if (const ConverterPreset* conv = converterPreset(Converter))
            if (auto v = lookup(conv->Values, key)) return v;
    } else if (key.starts_with("clutch/")) {
        const auto& classes = clutchClasses();
        if (auto cls = classes.find(box.Clutch); cls != classes.end())
            if (auto v = lookup(cls->second, key)) return v;
        // A clutchless box whose class sets no launch timer uses the car's own let-out time.
        if (key == "clutch/release_time" && ClutchRelease > 0 && Type() == "clutchless")
            return ClutchRelease;
    } else if (key.starts_with("tires/")) {
        if (auto v = lookup(tirePreset(Tires).Values, key)) return v;
    }
    return std::nullopt;
}

std::optional<double> DrivetrainSpec::Value(std::string_view key) const {
    if (auto v = value(key)) return v;
    if (const dtParam* row = findDtParam(key)) return row->def;
    return std::nullopt;
}

std::string DrivetrainSpec::String(std::string_view key) const {
    if (auto it = Strings.find(key); it != Strings.end() && !it->second.empty()) return it->second;
    const GearboxPreset& box = gearboxPreset(Gearbox);
    if (key == "gearbox/type") return box.Type;
    if (key == "tires/compound") return tirePreset(Tires).Compound;
    if (auto it = box.Strings.find(key); it != box.Strings.end()) return it->second;
    if (const dtParam* row = findDtParam(key); row && !row->choices.empty())
        return row->choices.front().ID;
    return {};
}

std::string DrivetrainSpec::Type() const {
    if (auto it = Strings.find("gearbox/type"); it != Strings.end() && !it->second.empty())
        return it->second;
    return gearboxPreset(Gearbox).Type;
}

std::vector<double> DrivetrainSpec::Ratios() const {
    const GearboxPreset& box = gearboxPreset(Gearbox);
    // A gear set works as a power, so 1.00 stays 1.00 and the other ratios move away from it or
    // toward it: 2.48 becomes 2.84 with wide and 2.20 with close.
    std::optional<double> exponent;
    if (GearSet == "wide") exponent = 1.15;
    else if (GearSet == "close") exponent = 0.87;

    std::vector<double> out;
    out.reserve(box.Ratios.size());
    for (std::size_t i = 0; i < box.Ratios.size(); ++i) {
        const std::string key = gearRatioKey(static_cast<int>(i) + 1);
        double r = box.Ratios[i];
        // The car's own ratio replaces the preset's before the power is applied, so a gear set
        // reshapes it too. Zero and negative entries are passed over.
        if (auto own = carValue(key); own && *own > 0) r = *own;
        if (exponent) r = std::round(std::pow(r, *exponent) * 100) / 100;
        // The player's ratio is never reshaped by the gear set.
        if (auto mine = lookup(Values, key); mine && *mine > 0) r = *mine;
        out.push_back(r);
    }
    return out;
}

bool DrivetrainSpec::AutoShiftOn() const {
    if (AutoShift) return *AutoShift;
    // This asks value() and not Value(), so a table default can't answer ahead of the gearbox
    // type.
    if (auto v = value(autoShiftKey)) return *v != 0;
    return Type() == "automatic";
}

bool DrivetrainSpec::AutoClutchOn() const { return AutoClutch.value_or(true); }

double DrivetrainSpec::RearGear() const { return Value("drivetrain/rear_gear").value_or(0); }

double DrivetrainSpec::LaunchRPM() const { return Value("drivetrain/launch_rpm").value_or(0); }

void DrivetrainSpec::SetShiftPoint(int upshift, double rpm) {
    if (upshift < 0) return;
    const auto i = static_cast<std::size_t>(upshift);
    // Upshifts skipped over are filled with 0, the redline: setting upshift 2 on an empty list
    // gives 0, 0, rpm.
    if (ShiftRPM.size() <= i) ShiftRPM.resize(i + 1, 0.0);
    ShiftRPM[i] = rpm;
}

DrivetrainSpec DrivetrainSpec::Clone() const { return *this; }

DrivetrainSpec DrivetrainSpec::normalized() const {
    // Trailing zeros mean the same as no entry, so {6000, 0} and {6000} compare equal. A zero
    // before a set point stays, because it holds the place of its upshift.
    DrivetrainSpec n = Clone();
    while (!n.ShiftRPM.empty() && n.ShiftRPM.back() == 0) n.ShiftRPM.pop_back();
    return n;
}

bool sameDrivetrain(const DrivetrainSpec* a, const DrivetrainSpec* b) {
    if (!a || !b) return a == b;
    return a->normalized() == b->normalized();
}

void setGearbox(DrivetrainSpec& d, std::string_view key) {
    d.Gearbox = std::string(key);
    d.GearSet.clear();
    eraseRatios(d.Values);
    // If the player's type text stayed, Type() and String() would return it instead of the new
    // box's type.
    d.Strings.erase("gearbox/type");
    d.Strings.erase("gearbox/shift_logic");
    d.ShiftRPM.clear();
    d.AutoShift.reset();
    const GearboxPreset& box = gearboxPreset(key);
    // Only an automatic that names a converter replaces the current one. The player's stall speed
    // goes with it, since value() would find that number before the new preset's.
    if (box.Type == "automatic" && !box.Converter.empty()) {
        d.Converter = box.Converter;
        d.Values.erase("converter/stall_speed");
    }
}

void clearRatios(DrivetrainSpec& d) { eraseRatios(d.Values); }

}  // namespace vuveru
