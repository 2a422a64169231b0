/*
 * Pins down the fuel tables: the menu order, the script node and kept inputs behind each fuel, and
 * the lookups by ID. Two tables are keyed by the same IDs, and the first case walks the IDs of one
 * through the other so that a fuel added to one alone is noticed. Lookups report an unknown ID,
 * whereas the density and heating value functions answer with a default.
 */
#include "vuveru/fuels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vuveru {
namespace {

using names = std::vector<std::string>;

TEST(Fuels, SevenFuelsInMenuOrder) {
    names ids;
    for (const auto& f : fuelTypes()) ids.push_back(f.ID);
    EXPECT_EQ(ids, (names{"pump87", "premium93", "race110", "e85", "methanol", "nitro", "topfuel"}));
    ASSERT_EQ(fuelNodes().size(), 7u);
    for (const auto& id : ids) EXPECT_NE(fuelNodeByID(id), nullptr) << id;

    int stock = 0;
    // Exactly one fuel may be marked as stock, and it has to be the first in the menu.
    for (const auto& f : fuelTypes()) stock += f.pzStock ? 1 : 0;
    EXPECT_EQ(stock, 1);
    EXPECT_TRUE(fuelTypes().front().pzStock);
}

TEST(Fuels, NodesAndTheInputsEachCarKeeps) {
    const names burn = {"max_burning_efficiency", "burning_efficiency_randomness",
                        "max_turbulence_effect"};
    struct nodeCase {
        const char* id;
        const char* node;
        names inputs;
    };
    // Works on a copy of the shared three inputs, so the rows do not affect each other. The extra
    // names go at the end, and the order is part of the comparison.
    auto plus = [&burn](names more) {
        names v = burn;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const std::vector<nodeCase> cases = {
        {"pump87", "gasoline_87", burn},
        {"premium93", "gasoline_93", burn},
        {"race110", "race_gas_110", burn},
        {"e85", "e85", burn},
        {"methanol", "methanol", burn},
        {"nitro", "nitromethane", plus({"rich_limit"})},
        {"topfuel", "top_fuel_nitro",
         plus({"rich_limit", "charge_cooling_fraction", "decomposition_fraction"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const fuelNode* n = fuelNodeByID(c.id);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->node, c.node);
        EXPECT_EQ(n->inputs, c.inputs);
    }
}

TEST(Fuels, LookupsByID) {
    auto nitro = fuelTypeByID("nitro");
    ASSERT_TRUE(nitro);
    EXPECT_EQ(nitro->Name, "Nitromethane");
    // Exact equality is fine here because these are table constants with no arithmetic done on
    // them.
    EXPECT_EQ(nitro->AFR, 1.7);
    EXPECT_EQ(nitro->LHV, 11.3);
    EXPECT_EQ(nitro->Density, 1.137);
    EXPECT_EQ(nitro->Molar, 61.04);
    EXPECT_EQ(fuelTypeByID("topfuel")->Help,
              "The Top Fuel mix of nitromethane and methanol: enormous power, a violent crackle, and "
              "cylinders that drop out if it is overfueled.");

    // The engine file's own fuel and hand-edited ids are in neither table.
    for (const char* id : {"", "diesel", "Nitro", "pump87 "}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(fuelTypeByID(id));
        EXPECT_EQ(fuelNodeByID(id), nullptr);
    }
}

TEST(Fuels, FuelModelsFallBackToGasoline) {
    EXPECT_EQ(fuelLHV(""), 43.4);
    EXPECT_EQ(fuelDensity(""), 0.75);
    EXPECT_EQ(fuelLHV("diesel"), 43.4);
    EXPECT_EQ(fuelDensity("diesel"), 0.75);
    EXPECT_EQ(fuelLHV("methanol"), 19.9);
    EXPECT_EQ(fuelDensity("methanol"), 0.792);
    // pump87 has its own density of 0.755, so the 0.75 used for unknown IDs is a separate default
    // and not the first row of the table.
    EXPECT_EQ(fuelDensity("pump87"), 0.755);
}

}  // namespace
}  // namespace vuveru
