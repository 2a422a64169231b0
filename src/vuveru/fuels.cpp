/*
 * Keeps two tables under the same fuel ids, one with names and physical figures and one with the
 * script node that brings the fuel, and looks entries up by id. Both are function-local statics,
 * built on first use and kept until the program ends. A new fuel needs a row in each: with only
 * the first, its figures are found but applyFuel in generate.cpp rejects it as unknown.
 */
#include "vuveru/fuels.h"

namespace vuveru {

// The rows are filled by position in the order of FuelType's fields, so two swapped numbers would
// still compile.
const std::vector<FuelType>& fuelTypes() {
    static const std::vector<FuelType> table = {
        {"pump87", "Pump gas 87", "Pistara's standard gasoline: the baseline for power and sound.",
         14.7, 43.4, 0.755, 100.0, true},
        {"premium93", "Premium 93",
         "Higher octane gasoline. Pistara does not model knock, so it pulls and sounds like pump "
         "gas; in a real engine octane is what lets you run more timing and compression.",
         14.7, 43.4, 0.745, 100.0, false},
        {"race110", "Race gas 110, leaded",
         "Leaded race fuel, close to pure iso-octane. A hair more energy per breath of air than "
         "pump gas: about the same power and sound.",
         15.1, 44.3, 0.72, 114.2, false},
        {"e85", "E85",
         "85 percent ethanol. The intake feeds about half again as much fuel by weight; with the "
         "same air it makes about 1 percent more power than gasoline. Sounds much like gasoline.",
         9.8, 29.2, 0.781, 50.4, false},
        {"methanol", "Methanol",
         "Alcohol race fuel. More than twice the fuel of gasoline for the same air and about 4 "
         "percent more power. Pistara does not model its cooling effect.",
         6.46, 19.9, 0.792, 32.04, false},
        {"nitro", "Nitromethane",
         "Carries its own oxygen, so the same air burns about 2 and a quarter times the energy: "
         "huge power and a violent, hard bang. The mixture is extremely rich.",
         1.7, 11.3, 1.137, 61.04, false},
        {"topfuel", "Top fuel, 90 percent nitro",
         "The Top Fuel mix of nitromethane and methanol: enormous power, a violent crackle, and "
         "cylinders that drop out if it is overfueled.",
         1.9, 11.9, 1.1, 58.0, false},
    };
    return table;
}

// The transparent comparator std::less<> lets find take a string_view without building a string
// first.
const std::map<std::string, fuelNode, std::less<>>& fuelNodes() {
    static const std::map<std::string, fuelNode, std::less<>> nodes = [] {
        // Every fuel keeps the engine's burn tuning; the fast-burning ones also their
        // richness and charge behaviour.
        const std::vector<std::string> burn = {"max_burning_efficiency",
                                               "burning_efficiency_randomness",
                                               "max_turbulence_effect"};
        // Works on a copy of burn, so the shared list stays at three names: nitro ends up with
        // four inputs and topfuel with six.
        auto with = [&burn](std::initializer_list<const char*> more) {
            std::vector<std::string> v = burn;
            v.insert(v.end(), more.begin(), more.end());
            return v;
        };
        // The input names must equal the argument names in the script exactly, since applyFuel
        // compares them as text and drops an argument that matches none. Their order here does not
        // matter, because the output follows the order of the script's arguments.
        return std::map<std::string, fuelNode, std::less<>>{
            {"pump87", {"gasoline_87", burn}},
            {"premium93", {"gasoline_93", burn}},
            {"race110", {"race_gas_110", burn}},
            {"e85", {"e85", burn}},
            {"methanol", {"methanol", burn}},
            {"nitro", {"nitromethane", with({"rich_limit"})}},
            {"topfuel",
             {"top_fuel_nitro",
              with({"rich_limit", "charge_cooling_fraction", "decomposition_fraction"})}},
        };
    }();
    return nodes;
}

// The match is exact and case-sensitive: "e85" is found, "E85" is not.
std::optional<FuelType> fuelTypeByID(std::string_view id) {
    for (const auto& f : fuelTypes())
        if (f.ID == id) return f;
    return std::nullopt;
}

// The pointer leads into the static map, so it stays valid and the caller must not delete it.
const fuelNode* fuelNodeByID(std::string_view id) {
    const auto& nodes = fuelNodes();
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
}

// "e85" gives 29.2, the empty id 43.4. Each call copies the whole record, strings included, to
// read one number.
double fuelLHV(std::string_view id) {
    auto f = fuelTypeByID(id);
    return f ? f->LHV : defaultFuelLHV;
}

// The default is not quite pump gas: an empty id gives 0.75, "pump87" gives 0.755.
double fuelDensity(std::string_view id) {
    auto f = fuelTypeByID(id);
    return f ? f->Density : defaultFuelDensity;
}

}  // namespace vuveru
