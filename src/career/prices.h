#pragma once
// The shop's price book: what each option of a guided build step costs, and how a price and an
// amount of money are spoken. Fixed data and pure functions, safe on any thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace career {

// One quoted price. The zero value means no charge.
struct Price {
  std::string Free;  // spoken instead of a price when nothing is charged
  int64_t USD = 0;   // whole dollars; 0 charges nothing
  std::string Per;   // "kit", "pair", "fuel system" or empty
  bool Estimate = false;  // no public price list: what racers report paying
  std::string Note;  // what the price is made of, spoken after the option's description

  // The spoken price.
  std::string Words() const;
  bool operator==(const Price&) const = default;
};

struct PriceQuote {
  Price price;
  bool ok = false;  // the book prices this step and option
};

// The price of choosing the option in the guided step; stock is what the step's own stock test
// says for the option. Names are compared exactly.
PriceQuote PartPrice(std::string_view step, std::string_view option, bool stock);

// Whole dollars in words: digits grouped by commas, " dollars", "minus " in front of a debt.
std::string Dollars(int64_t amount);

// The shop's name of a step; the step's own name when it has none.
std::string ShopName(std::string_view step);

// The sentence on a fuel's pump price, or empty for an option that is not a fuel.
std::string fuelNote(std::string_view option);

struct ShopCategory {
  std::string Name;
  std::vector<std::string> Steps;  // in the order the shop lists them
};

// The shop's five departments in order.
const std::vector<ShopCategory>& ShopCategories();
const std::map<std::string, std::string, std::less<>>& ShopStepNames();
// One help sentence per step the shop sells.
const std::map<std::string, std::string, std::less<>>& PartHelp();
// Pump price per gallon in words, by Fuel option.
const std::map<std::string, std::string, std::less<>>& FuelPrices();

}  // namespace career
