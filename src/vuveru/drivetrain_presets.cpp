/*
 * Holds the stock tables a car's drivetrain is assembled from and finds their rows by key. The
 * tables refer to one another by name: a gearbox row names either a clutch class from
 * clutchClasses or a converter from converterPresets, and leaves the other text empty. The tables
 * are function-local statics, built on first call and constant afterwards, so the references and
 * pointers handed out stay valid until the program ends. An unknown key gives a fallback row for
 * gearboxes and tires, but nullptr for converters.
 */
#include "vuveru/drivetrain_presets.h"

namespace vuveru {

// Row order matters outside this function: the transmission choice list follows it, and a choice
// index is used as a row index. The current row is found again by its key, so renaming a key
// leaves drivetrains that hold the old one without a matching choice.
const std::vector<GearboxPreset>& gearboxPresets() {
    // The fields are positional: after the ratios come the numbers, then the texts, then clutch
    // and converter. The empty braces hold places, as in od4, whose gearbox/shift_logic is text
    // and must come third after its ratios and empty numbers. The longest ratio list has six
    // gears, as many as the editor has ratio settings for.
    static const std::vector<GearboxPreset> table = {
        {"manual4", "4-speed manual",
         "A classic 4-speed with a clutch pedal: you work the clutch and the shifter, or let the "
         "automatic clutch do it.",
         "manual", {2.52, 1.88, 1.46, 1.0}, {}, {}, "street", ""},
        {"manual5", "5-speed manual",
         "A 5-speed street manual with an overdrive fifth, as in many imports and late muscle cars.",
         "manual", {2.95, 1.94, 1.34, 1.0, 0.73}, {}, {}, "street", ""},
        {"manual6", "6-speed manual",
         "A modern 6-speed street manual. Fifth and sixth are overdrives for the highway; a quarter "
         "mile usually ends in third or fourth.",
         "manual", {2.66, 1.78, 1.3, 1.0, 0.74, 0.5}, {}, {}, "street", ""},
        {"powerglide", "Two-speed race automatic, Powerglide style",
         "Two gears, one shift, very tough: the bracket racer's favorite. It needs a deep rear gear "
         "and a loose converter.",
         "automatic", {1.76, 1.0}, {}, {}, "", "race4500"},
        {"th400", "Three-speed automatic, Turbo 400 style",
         "A strong 3-speed automatic: easy, consistent launches and firm shifts.",
         "automatic", {2.48, 1.48, 1.0}, {}, {}, "", "c3000"},
        {"od4", "Four-speed overdrive automatic",
         "A street automatic with a deep first gear, overdrive and a lockup converter. It shifts by "
         "the throttle like a daily driver.",
         "automatic", {3.06, 1.63, 1.0, 0.7}, {}, {{"gearbox/shift_logic", "street"}}, "",
         "lockup2200"},
        {"lenco4", "Clutchless 4-speed, Lenco style",
         "A race box that shifts in a few hundredths of a second without the clutch: you hear a "
         "crack of ignition cut at each shift. The clutch is only for leaving the line.",
         "clutchless", {2.59, 1.7, 1.3, 1.0},
         {{"gearbox/auto_shift", 0}, {"gearbox/shift_torque", 2500}}, {}, "launch", ""},
        {"lenco5", "Clutchless 5-speed, Lenco style",
         "Five close gears with lightning shifts: the engine stays right in its power band.",
         "clutchless", {2.66, 1.9, 1.45, 1.19, 1.0}, {{"gearbox/auto_shift", 0}}, {}, "launch", ""},
        {"liberty5", "Clutchless 5-speed, Liberty style",
         "The Pro Stock style box: the fastest dog-ring shifts there are, with five gears close "
         "together.",
         "clutchless", {2.6, 1.92, 1.48, 1.21, 1.0},
         {{"gearbox/auto_shift", 0}, {"gearbox/shift_time", 0.025}, {"gearbox/shift_cut_time", 0.04}},
         {}, "launch", ""},
        {"clutchless3", "Clutchless 3-speed race box, Pro Mod style",
         "Three gears for big-power door cars: the huge torque doesn't need more. Clutchless shifts "
         "with a crack of ignition cut; the clutch is only for leaving the line.",
         "clutchless", {2.1, 1.45, 1.0},
         {{"gearbox/auto_shift", 0}, {"gearbox/shift_torque", 2500}}, {}, "launch", ""},
        {"clutchless2", "Clutchless 2-speed race box",
         "Two gears and one lightning shift, for alcohol dragsters: the engine pulls the whole track "
         "with one change.",
         "clutchless", {1.6, 1.0}, {{"gearbox/auto_shift", 0}, {"gearbox/shift_torque", 2500}}, {},
         "launch", ""},
        {"airshift", "Air-shifted Pro Mod 4-speed",
         "A clutchless 4-speed with an air shifter: it shifts by itself at your shift points, so you "
         "just steer and stay on the gas.",
         "clutchless", {2.36, 1.62, 1.24, 1.0},
         {{"gearbox/auto_shift", 1}, {"gearbox/shift_cut_time", 0.04}}, {}, "launch", ""},
    };
    return table;
}

// race4500, c3000 and lockup2200 are named by the automatic gearboxes, so those keys have to stay
// here for converterPreset to find them.
const std::vector<ConverterPreset>& converterPresets() {
    // Each row sets a stall speed. Torque ratio and lockup appear just in the rows that change
    // them; the other rows leave those keys unset.
    static const std::vector<ConverterPreset> table = {
        {"street2200", "Street converter, 2,200 stall",
         "Tight: smooth and quiet, the engine barely rises before the car moves. Soft launches.",
         {{"converter/stall_speed", 2200}}},
        {"lockup2200", "Lockup converter, 2,200 stall",
         "A tight street converter with a lockup clutch, so it stops slipping at cruising speed.",
         {{"converter/stall_speed", 2200}, {"converter/lockup", 1}, {"converter/lockup_speed", 45}}},
        {"c3000", "3,000 stall",
         "A mild performance converter: the engine flashes to about 3,000 RPM and the car leaves "
         "with a little more punch.",
         {{"converter/stall_speed", 3000}}},
        {"c3500", "3,500 stall",
         "A hot street converter: the revs jump on launch and the car hits harder.",
         {{"converter/stall_speed", 3500}}},
        {"race4500", "Race converter, 4,500 stall",
         "Loose: the engine flashes right up into its power before the car moves. Made for big cams "
         "and transbrakes.",
         {{"converter/stall_speed", 4500}, {"converter/torque_ratio", 2.1}}},
        {"race5500", "Race converter, 5,500 stall",
         "Very loose, for high-revving race engines and power adders: a hard, violent launch.",
         {{"converter/stall_speed", 5500}, {"converter/torque_ratio", 2.1}}},
    };
    return table;
}

// Each row gives both a diameter and a width, so sizes set by hand can be dropped when other tires
// are chosen. The compound has its own field because valueMap holds numbers only.
const std::vector<TirePreset>& tirePresets() {
    // drag_radial has to stay second, because tirePreset falls back to index 1 and not to a key.
    static const std::vector<TirePreset> table = {
        {"street", "Street radials, 26.7 inch",
         "Hard street tires: they spin easily and keep spinning. Feed the gas in gently.",
         {{"tires/diameter", 26.7}, {"tires/width", 10.8}}, "street"},
        {"drag_radial", "Drag radials, 28 inch",
         "Street-legal radials with a soft drag compound: strong grip, but once they spin the grip "
         "drops sharply.",
         {{"tires/diameter", 28}, {"tires/width", 10.8}}, "drag_radial"},
        {"slick28", "Slicks, 28 by 10.5", "Small drag slicks: big grip and forgiving, for light cars.",
         {{"tires/diameter", 28}, {"tires/width", 10.5}}, "slick"},
        {"slick31", "Slicks, 31 by 13.5",
         "Medium drag slicks: lots of grip for a strong street-and-strip car.",
         {{"tires/diameter", 31}, {"tires/width", 13.5}}, "slick"},
        {"slick33x16", "Slicks, 33 by 16", "Bracket car slicks: tall and wide, they hook hard.",
         {{"tires/diameter", 33}, {"tires/width", 16}}, "slick"},
        {"slick33x17", "Pro Mod slicks, 33 by 17",
         "The widest door-car slicks, for 2,000 horsepower Pro Mods.",
         {{"tires/diameter", 33}, {"tires/width", 17}}, "slick"},
        {"slick36x17", "Pro Stock slicks, 36 by 17",
         "Very tall slicks: they grow at speed and act like a lower gear, made for deep gears and "
         "high revs.",
         {{"tires/diameter", 36}, {"tires/width", 17}}, "slick"},
    };
    return table;
}

// The manual gearboxes share "street" and the clutchless ones share "launch", so a change here
// reaches all gearboxes of that class.
const std::map<std::string, valueMap, std::less<>>& clutchClasses() {
    // std::less<> lets a lookup take a string_view without building a string first.
    static const std::map<std::string, valueMap, std::less<>> classes = {
        {"street", {{"clutch/torque", 600}}},
        {"launch",
         {{"clutch/torque", 2000},
          {"clutch/base_torque", 550},
          {"clutch/release_time", 0.7},
          {"clutch/centrifugal_torque", 600}}},
    };
    return classes;
}

const GearboxPreset& gearboxPreset(std::string_view key) {
    const auto& table = gearboxPresets();
    // One pass finds both the match and the fallback. For "airshift", th400 is remembered at the
    // fifth row and then ignored when the twelfth row matches.
    const GearboxPreset* fallback = nullptr;
    for (const auto& p : table) {
        if (p.Key == key) return p;
        if (!fallback && p.Key == "th400") fallback = &p;
    }
    // front() covers a table without th400; an unknown key would then read as manual4. The table
    // must hold at least one row, since front() on an empty vector is undefined.
    return fallback ? *fallback : table.front();
}

// The empty converter name that manual and clutchless gearboxes carry matches no row, so callers
// must test for nullptr before using the result.
const ConverterPreset* converterPreset(std::string_view key) {
    // p has to be a reference: the address returned is that of the table's row, and the address of
    // a loop copy would dangle.
    for (const auto& p : converterPresets())
        if (p.Key == key) return &p;
    return nullptr;
}

const TirePreset& tirePreset(std::string_view key) {
    const auto& table = tirePresets();
    for (const auto& p : table)
        if (p.Key == key) return p;
    return table[1];
}

}  // namespace vuveru
