// The fuels a car can burn in place of its engine file's own, and the script
// node that brings each one.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vuveru {

struct FuelType {
    std::string ID;
    std::string Name;
    std::string Help;
    double AFR = 0;      // stoichiometric air to fuel ratio by mass
    double LHV = 0;      // lower heating value, MJ/kg
    double Density = 0;  // kg/L
    double Molar = 0;    // g/mol
    bool pzStock = false;
};

// The script node replacing the engine's fuel call, and the parameters of that
// call whose values the car keeps (how the fuel burns in this engine).
struct fuelNode {
    std::string node;
    std::vector<std::string> inputs;
};

// The seven fuels in menu order.
const std::vector<FuelType>& fuelTypes();

// Fuel id to its node; the same seven ids as fuelTypes.
const std::map<std::string, fuelNode, std::less<>>& fuelNodes();

// A copy of the fuel of an id; the empty id (the engine file's own fuel) is none.
std::optional<FuelType> fuelTypeByID(std::string_view id);

// The node of a fuel id, or nullptr.
const fuelNode* fuelNodeByID(std::string_view id);

// Heating value and density the fuel models use; an id without a fuel type,
// the engine file's own fuel included, burns like gasoline.
inline constexpr double defaultFuelLHV = 43.4;
inline constexpr double defaultFuelDensity = 0.75;
double fuelLHV(std::string_view id);
double fuelDensity(std::string_view id);

}  // namespace vuveru
