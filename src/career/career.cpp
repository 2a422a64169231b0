/*
 * Keeps a career's bank balance and its ledger in step, and words both for speech. Spend, Charge
 * and Earn each apply their own rule to the amount and then go through add, which changes the
 * balance, writes the entry and trims the ledger. A new career gets its starting money by the same
 * path, so its first entry accounts for its whole balance. The remaining functions look up cars,
 * spares and sponsors in the record, or list the models a career can start with.
 */
#include "career/career.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "career/prices.h"
#include "career/sponsors.h"
#include "vuveru/catalog.h"

namespace career {

namespace {

// Money saturates instead of wrapping, so a damaged balance can never flip sign.
int64_t plus(int64_t a, int64_t b) {
  // Addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which limit was passed.
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The smallest value has no positive counterpart, and negating it would overflow.
int64_t negated(int64_t a) { return a == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -a; }

}  // namespace

// Halving first and adding the remainder rounds up without overflowing: 75 gives 37 + 1 = 38,
// where adding 1 before halving would overflow at the largest value.
int64_t Spare::SellValue() const { return Paid > 0 ? Paid / 2 + Paid % 2 : 0; }

void Career::add(const Time& when, std::string text, int64_t amount) {
  Money = plus(Money, amount);
  Ledger.push_back(Entry{when, std::move(text), amount});
  // Usually one entry goes, but Decode accepts a longer ledger, and the first add after loading
  // such a file cuts it to the cap in one step.
  if (Ledger.size() > ledgerCap)
    Ledger.items.erase(Ledger.items.begin(), Ledger.items.begin() + std::ptrdiff_t(Ledger.size() - ledgerCap));
}

Result<void> Career::Spend(const Time& when, std::string text, int64_t amount) {
  if (amount <= 0) return {};
  // A balance equal to the amount is enough. With a balance at or below zero every real purchase
  // is refused.
  if (Money < amount) return std::unexpected(NotEnoughMoney());
  add(when, std::move(text), -amount);
  return {};
}

// Unlike Spend, a zero amount still writes a ledger entry.
void Career::Charge(const Time& when, std::string text, int64_t amount) { add(when, std::move(text), negated(amount)); }

void Career::Earn(const Time& when, std::string text, int64_t amount) {
  if (amount <= 0) return;
  add(when, std::move(text), amount);
  Stats.Earned = plus(Stats.Earned, amount);
}

std::string Career::Status() const {
  std::string s = fmt::format("{} in the bank. Your car: {}.", Dollars(Money), Car);
  // Damage is a fraction: 0.25 is spoken as 25 percent, and anything up to 0.01 goes unmentioned.
  if (const career::Car* c = CurrentCar(); c && c->Damage > 0.01)
    s += fmt::format(" Engine damage {} percent.", std::llround(c->Damage * 100));
  if (Venue == Home)
    s += " At your home track, " + Home + ".";
  else
    s += " At " + Venue + "; your home track is " + Home + ".";
  s += fmt::format(" Record: {} events, {} won; rounds {} won, {} lost", Stats.Events, Stats.EventWins, Stats.RoundsWon,
                   Stats.RoundsLost);
  if (Stats.GrudgeWins + Stats.GrudgeLoss > 0)
    s += fmt::format("; grudge races {} won, {} lost", Stats.GrudgeWins, Stats.GrudgeLoss);
  s += ".";
  if (Stats.BestQuarter > 0) s += fmt::format(" Best quarter mile {:.3f}.", Stats.BestQuarter);
  if (Stats.BestEighth > 0) s += fmt::format(" Best eighth mile {:.3f}.", Stats.BestEighth);
  std::vector<std::string> names;
  for (const auto& id : Sponsors)
    if (const Sponsor* sp = SponsorByID(id)) names.emplace_back(sp->Name);
  // An id the table doesn't know is left out; with no name left there is nothing to say.
  if (!names.empty()) s += " Sponsors: " + fmt::format("{}", fmt::join(names, ", ")) + ".";
  return s;
}

// Walks the ledger backwards from its newest end; a count of zero or less gives no lines.
std::vector<std::string> Career::LedgerLines(int64_t count) const {
  std::vector<std::string> lines;
  for (auto it = Ledger.items.rbegin(); it != Ledger.items.rend() && int64_t(lines.size()) < count; ++it)
    lines.push_back(fmt::format("{}: {}, {}", ClockWords(it->When), it->Text,
                                it->Amount >= 0 ? "plus " + Dollars(it->Amount) : Dollars(it->Amount)));
  return lines;
}

// The pointer leads into Cars, so adding or removing a car can invalidate it.
const career::Car* Career::CurrentCar() const {
  for (const auto& c : Cars)
    if (c.Name == Car) return &c;
  return Cars.empty() ? nullptr : &Cars[0];
}

// as_const selects the const overload; without it this function would call itself without end.
// Casting the const away is sound because the object here is not const.
career::Car* Career::CurrentCar() { return const_cast<career::Car*>(std::as_const(*this).CurrentCar()); }

void Career::AddSpare(Spare s) { Spares.push_back(std::move(s)); }

bool Career::TakeSpare(std::string_view step, std::string_view option, std::string_view car) {
  auto& items = Spares.items;
  // AddSpare appends, so the first match from the front is the oldest one.
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const Spare& s) { return s.Step == step && s.Option == option && s.Car == car; });
  if (it == items.end()) return false;
  items.erase(it);
  return true;
}

bool Career::Signed(std::string_view sponsorID) const {
  return std::find(Sponsors.begin(), Sponsors.end(), sponsorID) != Sponsors.end();
}

Career New(const Time& now, std::string_view home, std::string_view carName, std::string_view model) {
  Career c;
  c.Version = 1;
  c.Started = now;
  c.Home = std::string(home);
  c.Venue = std::string(home);
  c.Car = std::string(carName);
  // The same name goes into Car and into this entry, which is how CurrentCar finds it.
  c.Cars.push_back(career::Car{std::string(carName), std::string(model), 0, 0});
  // The starting money is a gift, not winnings.
  c.add(now, "Starting money", startingMoney);
  return c;
}

std::filesystem::path Path(const std::filesystem::path& dataDir) { return dataDir / "career" / "career.json"; }
std::filesystem::path CarsDir(const std::filesystem::path& dataDir) { return dataDir / "career" / "cars"; }

std::vector<const vuveru::CarModel*> StartingCars() {
  std::vector<const vuveru::CarModel*> cars;
  // The range variable must stay a reference: the result holds pointers to the catalog's own
  // records, not copies.
  for (const auto& m : vuveru::Catalog())
    if (m.Class == "Street") cars.push_back(&m);
  std::stable_sort(cars.begin(), cars.end(), [](const auto* a, const auto* b) { return a->Name < b->Name; });
  return cars;
}

}  // namespace career
