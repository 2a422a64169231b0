#pragma once
// What racing costs a career: fuel by the gallon, tyre wear by the pass, and engine repairs by car
// class. Fixed data and pure functions, safe on any thread.
#include <cstdint>
#include <string_view>

namespace career {

// Dollars per gallon of a fuel choice; the pump price for the engine file's own fuel ("") and any
// fuel the table doesn't know.
double FuelPerGallon(std::string_view fuel);

// Passes a set of tyres lasts, judged from the words in the tyre option's name.
int64_t TireLife(std::string_view tireName);

// Dollars of tyre wear in one pass, rounded up; a set the shop gives away (price 0 or less, as the
// car's stock tyres) is reckoned at 500 dollars, so stock rubber still wears.
int64_t TireWear(int64_t tirePrice, std::string_view tireName);

// A full engine rebuild for the catalog class; a power adder costs half as much again.
int64_t RebuildCost(std::string_view carClass, bool boosted);

// Mending the engine's damage (0 none, 1 or more blown): nothing for a trace, 20 percent over a
// rebuild for a blown engine, else its share of a rebuild; in steps of 5 dollars, at least 75.
int64_t RepairCost(std::string_view carClass, bool boosted, double damage);

}  // namespace career
