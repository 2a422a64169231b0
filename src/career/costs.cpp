#include "career/costs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "career/career.h"
#include "career/prices.h"

namespace career {

namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// Whole dollars of a reckoned amount, halves away from zero; a figure beyond the int64 range
// saturates rather than reaching undefined behaviour in the conversion.
int64_t wholeDollars(double x) {
  constexpr double top = 9.2e18;
  if (x >= top) return std::numeric_limits<int64_t>::max();
  if (x <= -top) return std::numeric_limits<int64_t>::min();
  return std::llround(x);
}

}  // namespace

double FuelPerGallon(std::string_view fuel) {
  struct Row {
    std::string_view id;
    double usd;
  };
  static constexpr Row rows[] = {
      {"e85", 2.9}, {"nitro", 45}, {"race110", 15}, {"topfuel", 45}, {"methanol", 6}, {"premium93", 4.1},
  };
  for (const auto& r : rows)
    if (r.id == fuel) return r.usd;
  return 3.2;
}

int64_t TireLife(std::string_view tireName) {
  const std::string n = lower(tireName);
  auto has = [&](std::string_view w) { return n.find(w) != std::string::npos; };
  // Street is asked before radial: a street radial is a long-lived tyre, a drag radial is not.
  if (has("street")) return 300;
  if (has("radial")) return 80;
  if (has("pro stock") || has("pro mod")) return 30;
  if (has("slick")) return 50;
  return 150;
}

int64_t TireWear(int64_t tirePrice, std::string_view tireName) {
  const int64_t price = tirePrice > 0 ? tirePrice : 500;
  const int64_t life = TireLife(tireName);
  return price / life + (price % life != 0 ? 1 : 0);
}

int64_t RebuildCost(std::string_view carClass, bool boosted) {
  int64_t base = 3000;
  if (carClass == "Pro Stock")
    base = 45'000;
  else if (carClass == "Pro Mod")
    base = 35'000;
  else if (carClass == "Exotics")
    base = 12'000;
  else if (carClass == "Bracket")
    base = 9'000;
  else if (carClass == "Muscle" || carClass == "Trucks" || carClass == "Imports")
    base = 3'500;
  return boosted ? base * 3 / 2 : base;
}

int64_t RepairCost(std::string_view carClass, bool boosted, double damage) {
  // A damage figure that is not a number measures nothing.
  if (std::isnan(damage) || damage <= 0.005) return 0;
  const double rebuild = double(RebuildCost(carClass, boosted));
  const double cost = damage >= 1 ? rebuild * 1.2 : damage * rebuild;
  return std::max<int64_t>(75, std::llround(cost / 5) * 5);
}

std::string Career::Pass(const Time& now, int64_t raceFeet, std::string_view fuel, int64_t tireCost, double elapsed,
                         double gallons) {
  Stats.Passes += 1;
  if (career::Car* c = CurrentCar()) c->Passes += 1;
  // Only a measured, finite time can be a best: the file cannot hold anything else.
  if (elapsed > 0 && std::isfinite(elapsed)) {
    double* best = raceFeet == 660 ? &Stats.BestEighth : raceFeet == 1320 ? &Stats.BestQuarter : nullptr;
    if (best && (*best == 0 || elapsed < *best)) *best = elapsed;
  }
  // A tank reading that went up or is not a number burned nothing; it must not pay for the tyres.
  const double burned = std::isfinite(gallons) && gallons > 0 ? gallons : 0;
  int64_t cost = wholeDollars(FuelPerGallon(fuel) * burned);
  if (tireCost > 0) cost = cost > std::numeric_limits<int64_t>::max() - tireCost ? std::numeric_limits<int64_t>::max()
                                                                                   : cost + tireCost;
  if (cost <= 0) return "";
  Charge(now, fmt::format("Fuel {:.1f} gallons and tire wear", burned), cost);
  return fmt::format("Fuel and tires this pass: {}.", Dollars(cost));
}

Sale Career::SellSpare(const Time& now, int64_t index) {
  if (index < 0 || index >= int64_t(Spares.size())) return {};
  auto& items = Spares.items;
  const Spare s = items[size_t(index)];
  items.erase(items.begin() + std::ptrdiff_t(index));
  const int64_t value = s.SellValue();
  // Selling gets back what was paid; it is not winnings.
  if (value > 0) add(now, "Sold used " + lower(ShopName(s.Step)) + ": " + s.Option, value);
  return Sale{value, true};
}

}  // namespace career
