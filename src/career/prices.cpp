/*
 * Quotes the price of a shop option and puts prices into words. PartPrice takes a step and an
 * option and tries its answers in a fixed order: stock parts at no charge, steps with one set
 * price, rear gears by ratio, then the tables of exact option names. The resulting Price keeps the
 * amount, unit, estimate mark and note apart, and Price::Words joins all but the note into a
 * phrase. The steps' internal names are the keys throughout, while ShopStepNames only changes what
 * is displayed. The lists at the end are built on first use and shared by reference.
 */
#include "career/prices.h"

#include <charconv>
#include <cctype>
#include <cstdlib>

namespace career {

namespace {

struct Row {
  // Both are compared whole and with case, so an option renamed elsewhere without its row here
  // stops being sold.
  std::string_view step, option;
  int64_t usd;
  // Price::Words has a phrase for "kit", "pair" and "fuel system" only. Another unit would be
  // stored in the quote but left out of the spoken price.
  std::string_view per;
  bool estimate;
  std::string_view note;
};

// Gives the bool column a readable word, so an estimated row stands out from the false ones in the
// book.
constexpr bool est = true;

// Prices follow real parts; an estimate is a part without a public price list.
const Row book[] = {
    {"Cam", "Street", 450, "kit", false, ""},
    {"Cam", "Mild", 650, "kit", false, ""},
    {"Cam", "Big", 1225, "kit", false, ""},
    {"Cam", "Race", 1625, "kit", false, ""},
    {"Cam", "Wild", 2400, "kit", est, ""},
    {"Heads", "Peanut port heads, stock big block", 800, "pair", false, "used iron castings"},
    {"Heads", "Rectangle port heads, high flow", 3085, "pair", false, ""},
    {"Heads", "Ported", 3200, "pair", false, ""},
    {"Heads", "Race ported", 5200, "pair", est, "full CNC port work"},
    {"Intake", "Bigger carburetor", 750, "", false, ""},
    {"Intake", "Dual four-barrel carburetors", 1900, "", false, "two carburetors and a tunnel ram style intake"},
    {"Intake", "Big throttle body", 450, "", false, ""},
    {"Intake", "Bigger throttle body", 650, "", false, ""},
    {"Intake", "Race intake", 650, "", false, ""},
    {"Engine size", "Bored 30 over", 2200, "", false, "pistons and machine work"},
    {"Engine size", "Bored 60 over", 2400, "", false, "pistons and machine work"},
    {"Engine size", "Short stroker", 3500, "", false, "rotating assembly and machine work"},
    {"Engine size", "Medium stroker", 4200, "", false, "rotating assembly and machine work"},
    {"Engine size", "Long stroker", 5000, "", false, "rotating assembly and machine work"},
    {"Engine size", "Big-bore stroker", 6500, "", est, "rotating assembly, machine work and sleeving"},
    {"Fuel", "E85", 600, "fuel system", false, "The parts: bigger injectors or jets, and a fuel pump"},
    {"Fuel", "Methanol", 1800, "fuel system", false, "The parts: an alcohol fuel pump, lines and jets"},
    {"Fuel", "Nitromethane", 2500, "fuel system", false, "The parts: a nitro fuel pump, lines and nozzles"},
    {"Fuel", "Top fuel, 90 percent nitro", 2500, "fuel system", false, "The parts: a nitro fuel pump, lines and nozzles"},
    {"Oil pump", "Stock oil pump", 60, "", false, ""},
    {"Oil pump", "High-volume oil pump", 80, "", false, ""},
    {"Oil pump", "High-pressure oil pump", 125, "", false, ""},
    {"Oil pump", "Race oil pump, high volume and high pressure", 195, "", false, "with its pickup"},
    {"Oil pump", "Dry sump", 4200, "", est,
     "a three-stage pump, about 1,640, a dry sump pan, about 1,400, a tank, lines and the drive"},
    {"Power adder", "Roots blower, 6 71", 5200, "kit", false, ""},
    {"Power adder", "Roots blower, 8 71", 6500, "kit", false, ""},
    {"Power adder", "Roots blower, 10 71", 9500, "kit", est, ""},
    {"Power adder", "Roots blower, 14 71", 14000, "kit", est, ""},
    {"Power adder", "Screw blower", 22000, "kit", est, ""},
    {"Power adder", "Centrifugal blower", 7100, "kit", false, ""},
    {"Power adder", "Single turbo", 6500, "kit", est, "a race turbo alone is about 4,600"},
    {"Power adder", "Twin turbos", 9500, "kit", est, "headers, two turbos, wastegates and piping"},
    {"Nitrous", "Dry 100 shot", 700, "kit", false, ""},
    {"Nitrous", "Dry 150 shot", 800, "kit", false, ""},
    {"Nitrous", "Wet 100 shot", 1050, "kit", false, ""},
    {"Nitrous", "Wet 150 shot", 1150, "kit", false, ""},
    {"Nitrous", "Wet 250 shot", 1400, "kit", false, ""},
    {"Nitrous", "Wet 500 shot", 2400, "kit", false, "a two-stage race system"},
    {"Exhaust", "Cast iron manifolds with mufflers", 350, "", false, ""},
    {"Exhaust", "Factory high-performance manifolds", 600, "pair", false, ""},
    {"Exhaust", "Stock manifolds and mufflers", 350, "", false, ""},
    {"Exhaust", "Shorty headers", 350, "pair", false, ""},
    {"Exhaust", "Headers and mufflers", 650, "", false, ""},
    {"Exhaust", "Headers with straight-through mufflers", 750, "", false, ""},
    {"Exhaust", "Long tube headers", 1150, "pair", false, ""},
    {"Exhaust", "Open headers", 550, "pair", false, ""},
    {"Exhaust", "Short open headers", 400, "pair", false, ""},
    {"Exhaust", "Tri-Y headers", 700, "pair", false, ""},
    {"Exhaust", "Side exit dumps", 250, "", false, ""},
    {"Exhaust", "Turbo manifolds and downpipe", 1400, "", false, ""},
    {"Exhaust", "Race turbo headers with dumps", 3000, "", est, ""},
    {"Exhaust", "Zoomies", 1800, "pair", est, ""},
    {"Mufflers", "Factory mufflers", 180, "pair", false, ""},
    {"Mufflers", "Chambered mufflers", 250, "pair", false, ""},
    {"Mufflers", "Glasspacks", 90, "pair", false, ""},
    {"Mufflers", "Turbo mufflers", 150, "pair", false, ""},
    {"Crossover pipe", "H-pipe", 120, "", false, ""},
    {"Crossover pipe", "X-pipe", 220, "", false, ""},
    {"Transmission", "4-speed manual", 3200, "", false, ""},
    {"Transmission", "5-speed manual", 2895, "", false, ""},
    {"Transmission", "6-speed manual", 4800, "", false, ""},
    {"Transmission", "Three-speed automatic, Turbo 400 style", 2795, "", false, ""},
    {"Transmission", "Two-speed race automatic, Powerglide style", 3800, "", false, ""},
    {"Transmission", "Four-speed overdrive automatic", 3500, "", false, ""},
    {"Transmission", "Clutchless 2-speed race box", 9000, "", est, ""},
    {"Transmission", "Clutchless 3-speed race box, Pro Mod style", 14000, "", est, ""},
    {"Transmission", "Clutchless 4-speed, Lenco style", 12000, "", est, ""},
    {"Transmission", "Clutchless 5-speed, Lenco style", 15000, "", est, ""},
    {"Transmission", "Clutchless 5-speed, Liberty style", 17000, "", est, ""},
    {"Transmission", "Air-shifted Pro Mod 4-speed", 16000, "", est, "with the air shifter"},
    {"Converter", "Street converter, 2,200 stall", 520, "", false, ""},
    {"Converter", "Lockup converter, 2,200 stall", 650, "", false, ""},
    {"Converter", "3,000 stall", 690, "", false, ""},
    {"Converter", "3,500 stall", 950, "", false, ""},
    {"Converter", "Race converter, 4,500 stall", 1400, "", est, ""},
    {"Converter", "Race converter, 5,500 stall", 1900, "", est, ""},
    {"Tires", "Street radials, 26.7 inch", 480, "pair", false, ""},
    {"Tires", "Drag radials, 28 inch", 760, "pair", false, ""},
    {"Tires", "Slicks, 28 by 10.5", 640, "pair", false, ""},
    {"Tires", "Slicks, 31 by 13.5", 760, "pair", false, ""},
    {"Tires", "Slicks, 33 by 16", 930, "pair", false, ""},
    {"Tires", "Pro Mod slicks, 33 by 17", 970, "pair", false, ""},
    {"Tires", "Pro Stock slicks, 36 by 17", 1215, "pair", false, ""},
    {"Suspension", "Stock street", 600, "", false, "a set of shocks"},
    {"Suspension", "Street drag", 1100, "", false, "drag shocks and springs"},
    {"Suspension", "Ladder bar with a short wheelie bar", 1500, "", false, "ladder bars, a wheelie bar and welding"},
    {"Suspension", "Four-link, long wheelie bar", 1750, "", false, "four-link kit, a long wheelie bar and welding"},
    {"Suspension", "Gasser, nose high", 1800, "", est, "a straight front axle kit"},
    {"Cooling", "Street radiator with a fan", 650, "", false, ""},
    {"Cooling", "Big aluminum race radiator with a fan", 1100, "", false, ""},
    {"Cooling", "Small race radiator, no fan", 450, "", false, ""},
};

// Options the book lists that charge nothing.
struct FreeRow {
  // The third text goes into Price::Free, which Words says in place of an amount when the price is
  // 0.
  std::string_view step, option, free;
};
// A row here makes an option available at no charge. An option in neither table gets an empty
// quote instead, so leaving a row out is not the same as making it free.
const FreeRow freeRows[] = {
    {"Fuel", "Pump gas 87", "no fuel system parts needed"},
    {"Fuel", "Premium 93", "no fuel system parts needed"},
    {"Fuel", "Race gas 110, leaded", "no fuel system parts needed"},
    {"Mufflers", "Pistara's recording", "nothing to buy"},
    {"Cooling", "No radiator", "nothing to buy"},
};

// The steps whose options are looked up in the book; any other step is not sold.
constexpr std::string_view bookSteps[] = {"Cam",     "Heads",          "Intake",       "Engine size",
                                          "Fuel",    "Oil pump",       "Power adder",  "Nitrous",
                                          "Exhaust", "Mufflers",       "Crossover pipe", "Transmission",
                                          "Converter", "Tires",        "Suspension",   "Cooling"};

// True for an option that means the car keeps what it has, either because the caller says so or
// because of its wording. The match on "Stock" is narrow on purpose of the tables: "Stock" alone
// or "Stock," with a comma counts, while "Stock oil pump" and "Stock street" don't and are sold
// from the book at 60 and 600 unless the stock flag is set.
bool stockLike(std::string_view option, bool stock) {
  return stock || option.starts_with("As the ") || option == "Stock" || option == "None" ||
         option == "As built" || option.starts_with("Stock,") || option == "No mufflers" ||
         option == "None, engine stand only";
}

// A rear gear is named by its ratio, such as 4.10.
bool isNumber(std::string_view s) {
  if (s.empty()) return false;
  // strtod needs a terminated string, which a string_view doesn't promise, hence the copy.
  std::string text(s);
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  // The whole text must be used up: "4.10" passes, while "4.10 gears" stops early and fails. Text
  // with no number leaves end at the start and fails too. The check for a space is needed because
  // strtod skips leading blanks by itself.
  return end == text.c_str() + text.size() && !std::isspace(static_cast<unsigned char>(text[0]));
}

// Builds a price for the steps that have no row in the book. Per is left alone, so Words names no
// unit for these.
Price fixed(int64_t usd, bool estimate, std::string_view note) {
  Price p;
  p.USD = usd;
  p.Estimate = estimate;
  p.Note = std::string(note);
  return p;
}

}  // namespace

std::string Price::Words() const {
  // A zero amount never reaches the unit or the estimate below; it reads as the reason in Free, or
  // as "no charge" when none was given.
  if (USD == 0) return Free.empty() ? "no charge" : Free;
  std::string s = Dollars(USD);
  if (Per == "kit")
    s += " for the kit";
  else if (Per == "pair")
    s += " a pair";
  else if (Per == "fuel system")
    s += " for the fuel system parts";
  // Comes after the unit, so the wild cam reads "2,400 dollars for the kit, estimated" and the
  // ported heads "3,200 dollars a pair".
  if (Estimate) s += ", estimated";
  return s;
}

// Returns the price with true for something the shop sells, or an empty quote for a step or option
// it doesn't know. The order of the tests matters, since the first that fits decides.
PriceQuote PartPrice(std::string_view step, std::string_view option, bool stock) {
  // Asked before any step is looked at, so the car's own part costs nothing even where the step
  // has a set price: a rear gear of 4.10 is 850 dollars, but free when stock is true.
  if (stockLike(option, stock)) {
    Price p;
    if (step == "Fuel") {
      p.Free = "no fuel system parts needed";
      // Even a stock fuel system burns fuel, so the note still gives the price per gallon. It
      // stays empty when the option's wording isn't a key of FuelPrices.
      p.Note = fuelNote(option);
    } else {
      p.Free = "came with the car";
    }
    return {p, true};
  }
  // Boost, gear ratios and pipe length cost the same whatever is chosen, so the option isn't
  // checked and any text gets a quote.
  if (step == "Boost") return {fixed(180, false, "a blower pulley or a wastegate spring"), true};
  if (step == "Gear ratios") return {fixed(1500, true, "a gear set and a transmission builder's time"), true};
  if (step == "Pipe length") return {fixed(150, false, "tubing and a muffler shop's time"), true};
  if (step == "Compression") {
    // Only the start of the name is tested; every other compression option falls through to the
    // 1,300 dollar price.
    if (option.starts_with("Alcohol")) return {fixed(1450, false, "high-dome pistons and machine work"), true};
    return {fixed(1300, false, "pistons and machine work"), true};
  }
  if (step == "Rear gear") {
    // Any ratio costs the same, because the work and the parts don't depend on the number. Text
    // that isn't a number is refused below.
    if (isNumber(option))
      return {fixed(850, false, "ring and pinion, about 350, and setting it up, about 500"), true};
    return {};
  }
  bool sold = false;
  // A step must be listed in bookSteps as well as have rows: rows added to the book under a new
  // step stay unsold until its name is added there too.
  for (auto s : bookSteps) sold = sold || s == step;
  if (!sold) return {};
  Price p;
  bool found = false;
  for (const Row& r : book)
    if (r.step == step && r.option == option) {
      // The first matching row wins, so a second row with the same step and option would never be
      // read.
      p.USD = r.usd;
      p.Per = std::string(r.per);
      p.Estimate = r.estimate;
      p.Note = std::string(r.note);
      found = true;
      break;
    }
  // Looked at only when the book has no such row, so a priced row takes precedence over a free
  // one. The amount isn't set here, just the words for why nothing is charged.
  if (!found)
    for (const FreeRow& r : freeRows)
      if (r.step == step && r.option == option) {
        p.Free = std::string(r.free);
        found = true;
        break;
      }
  if (!found) return {};
  if (step == "Fuel") {
    // The parts note has no full stop of its own, so one is put between the two sentences. For E85
    // the result runs "The parts: bigger injectors or jets, and a fuel pump. The fuel itself is
    // bought at the track...". Pump gas 87 has no parts note and gets the fuel sentence alone.
    if (!p.Note.empty()) p.Note += ". ";
    p.Note += fuelNote(option);
  }
  return {p, true};
}

// Writes an amount for reading aloud or on screen, with commas between thousands and the sign as a
// word: -1500 gives "minus 1,500 dollars".
std::string Dollars(int64_t amount) {
  // The magnitude as unsigned, so the most negative amount has one too.
  uint64_t magnitude = amount < 0 ? uint64_t(0) - uint64_t(amount) : uint64_t(amount);
  // The largest magnitude has 19 digits, so the buffer can't run out and the conversion needs no
  // error check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
  // to_chars writes no terminating zero; the length comes from the pointer it returns.
  const std::string_view digits(buf, size_t(r.ptr - buf));
  std::string s = amount < 0 ? "minus " : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left. For 1234567 that is before the
    // 2, with six left, and before the 5, with three left. Testing i > 0 keeps 123456 from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s + " dollars";
}

std::string ShopName(std::string_view step) {
  const auto& names = ShopStepNames();
  // Only steps whose displayed name differs are in the map, so a miss is normal and the step's own
  // name is used. The map's std::less<> lets find take the string_view without making a string.
  if (auto it = names.find(step); it != names.end()) return it->second;
  return std::string(step);
}

// Builds the sentence about the fuel's own cost, or nothing for an option that FuelPrices doesn't
// list. It ends without a full stop, like the notes in the book.
std::string fuelNote(std::string_view option) {
  const auto& prices = FuelPrices();
  auto it = prices.find(option);
  if (it == prices.end()) return "";
  return "The fuel itself is bought at the track, about " + it->second + " a gallon, and isn't part of this price";
}

// Groups the steps for the shop. Vectors hold them, so both the categories and the steps inside
// keep the order written here, where a map would sort them. The step names must be spelled as
// PartPrice tests them, or the step would show but get no quote.
const std::vector<ShopCategory>& ShopCategories() {
  static const std::vector<ShopCategory> categories = {
      {"Engine", {"Cam", "Heads", "Intake", "Engine size", "Compression", "Fuel", "Oil pump"}},
      {"Power adders", {"Power adder", "Boost", "Nitrous"}},
      {"Exhaust", {"Exhaust", "Mufflers", "Crossover pipe", "Pipe length"}},
      {"Drivetrain", {"Transmission", "Converter", "Gear ratios", "Rear gear", "Tires"}},
      {"Chassis", {"Suspension", "Cooling"}},
  };
  return categories;
}

// Keyed by the internal step name. Changing a text on the right alters only what is shown and
// leaves price lookups alone; Career::SellSpare also puts it, in lower case, into its bank entry.
const std::map<std::string, std::string, std::less<>>& ShopStepNames() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"Fuel", "Fuel system"},
      {"Power adder", "Blower or turbo"},
      {"Boost", "Boost level"},
      {"Engine size", "Engine size, bore and stroke"},
      {"Compression", "Compression, pistons"},
      {"Pipe length", "Exhaust pipe length"},
      {"Gear ratios", "Transmission gear ratios"},
      {"Cooling", "Radiator and cooling"},
      {"Suspension", "Suspension and wheelie bar"},
  };
  return names;
}

// Looked up by the internal step name, not the displayed one: "Cooling" finds its text, "Radiator
// and cooling" finds nothing.
const std::map<std::string, std::string, std::less<>>& PartHelp() {
  static const std::map<std::string, std::string, std::less<>> help = {
      {"Cam", "The camshaft decides when the valves open: a bigger cam makes power higher in the RPM range and "
              "idles rougher."},
      {"Heads", "Cylinder heads: better flowing heads let the engine breathe more air, and more air means more "
                "power."},
      {"Intake", "The carburetor or throttle body and intake manifold that feed air in."},
      {"Engine size", "More cubic inches from a bigger bore or a longer stroke: more torque everywhere."},
      {"Compression", "Higher-compression pistons squeeze the mixture harder for more power, but knock sooner on "
                      "low-octane fuel."},
      {"Fuel", "Converting the fuel system to run a different fuel: the price is the pump, lines and injectors or "
               "jets. The fuel itself is bought at the track and isn't part of the price."},
      {"Oil pump", "Keeps oil pressure up at high RPM so the bearings don't run dry."},
      {"Power adder", "A blower or turbo forces more air into the engine for much more power."},
      {"Boost", "How much pressure the blower or turbo makes: a different pulley or wastegate spring."},
      {"Nitrous", "A nitrous oxide kit: a big hit of power while the button is pressed."},
      {"Exhaust", "Headers or manifolds: how the exhaust leaves the engine, and how it sounds."},
      {"Mufflers", "How loud and what tone."},
      {"Crossover pipe", "A pipe joining the two exhaust sides: it changes the sound and a little power."},
      {"Pipe length", "Longer or shorter exhaust pipes, made at a muffler shop."},
      {"Transmission", "The gearbox: manual, automatic or a clutchless race box."},
      {"Converter", "The torque converter on an automatic: a higher stall launches at higher RPM."},
      {"Gear ratios", "Different ratios inside the transmission."},
      {"Rear gear", "The ring and pinion: a higher number accelerates harder but tops out sooner."},
      {"Tires", "Bigger, stickier tires put more power to the track."},
      {"Suspension", "Shocks, springs, bars and a wheelie bar: how the car plants the tires and keeps the front "
                     "down."},
      {"Cooling", "The radiator and fan that keep the engine from overheating."},
  };
  return help;
}

// The keys are the full option names of the Fuel step, and the values are words that fuelNote
// drops into its sentence. No charge is reckoned from them: Career::Pass takes its number from
// FuelPerGallon, which has its own table under other fuel names, so a new price has to be entered
// in both.
const std::map<std::string, std::string, std::less<>>& FuelPrices() {
  static const std::map<std::string, std::string, std::less<>> prices = {
      {"Pump gas 87", "3 dollars 20"},
      {"Premium 93", "4 dollars 10"},
      {"Race gas 110, leaded", "15 dollars"},
      {"E85", "2 dollars 90"},
      {"Methanol", "6 dollars"},
      {"Nitromethane", "45 dollars"},
      {"Top fuel, 90 percent nitro", "42 dollars"},
  };
  return prices;
}

}  // namespace career
