#pragma once
// One player's career: money and its ledger, the home track and where the career is now, the cars,
// the shelf of spare parts, the signed sponsors, the statistics and the event in progress. Only the
// record in memory changes here; callers save it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "career/error.h"
#include "career/list.h"
#include "career/time_stamp.h"

namespace vuveru {
struct CarModel;
}
namespace tracks {
struct Track;
}

namespace career {

// The ledger keeps this many of its newest entries.
inline constexpr size_t ledgerCap = 500;
inline constexpr int64_t startingMoney = 10'000;

struct Car {
  std::string Name;   // also its car file's name
  std::string Model;  // the catalog model it was bought as
  double Damage = 0;  // engine damage as last stored: 0 none, 1 or more blown
  int64_t Passes = 0;
  bool operator==(const Car&) const = default;
};

// A part taken off in the shop.
struct Spare {
  std::string Step;    // the guided step it belongs to
  std::string Option;  // the step's option it is
  int64_t Paid = 0;    // its shop price when it came off
  std::string Car;     // the career car it came off

  // Half of what it was worth, rounded half up; nothing for a part that was free.
  int64_t SellValue() const;
  bool operator==(const Spare&) const = default;
};

struct Entry {
  Time When;
  std::string Text;
  int64_t Amount = 0;  // positive when money came in
  bool operator==(const Entry&) const = default;
};

struct Event {
  std::string Kind;  // "test and tune", "bracket race", "big bracket race" or "grudge race"
  std::string Track;
  int64_t Round = 0;     // from 1; 0 for test and tune
  List<int64_t> Field;   // each round's opponent, an index into the computer racers
  int64_t Bet = 0;       // a grudge race's bet
  bool Out = false;
  bool Won = false;

  int64_t Rounds() const { return int64_t(Field.size()); }
  // The name of the round to be raced next.
  std::string RoundName() const;
  bool operator==(const Event&) const = default;
};

struct Stats {
  int64_t Passes = 0;
  int64_t RoundsWon = 0;
  int64_t RoundsLost = 0;
  int64_t Events = 0;
  int64_t EventWins = 0;
  int64_t GrudgeWins = 0;
  int64_t GrudgeLoss = 0;
  double BestQuarter = 0;  // seconds; 0 while there is none
  double BestEighth = 0;
  int64_t Earned = 0;  // purses, grudge winnings, sponsor pay and signing bonuses
  bool operator==(const Stats&) const = default;
};

// What selling a spare brought in; done is false when the shelf had no such spare.
struct Sale {
  int64_t Received = 0;
  bool done = false;
};

struct EventInfo;
struct TravelOutcome;

// What a decided race did to the event: the words to say, and whether the event is over.
struct RoundOutcome {
  std::string Said;
  bool over = false;
};

struct Career {
  int64_t Version = 0;
  Time Started;
  int64_t Money = 0;  // may be below zero: running costs are charged without a check
  std::string Home;
  std::string Venue;
  std::string Car;
  List<career::Car> Cars;
  List<Spare> Spares;   // oldest first
  List<Entry> Ledger;   // oldest first, at most ledgerCap
  List<std::string> Sponsors;  // ids in the order they signed
  career::Stats Stats;
  std::optional<career::Event> Event;

  // Every change of Money goes through one of these four and writes one ledger entry.
  void add(const Time& when, std::string text, int64_t amount);
  // Refuses with NotEnoughMoney and changes nothing when the bank can't cover it; a zero or
  // negative amount does nothing.
  Result<void> Spend(const Time& when, std::string text, int64_t amount);
  // Running costs: taken whatever the balance.
  void Charge(const Time& when, std::string text, int64_t amount);
  // Winnings: counted in Stats.Earned; a zero or negative amount does nothing.
  void Earn(const Time& when, std::string text, int64_t amount);

  // The spoken status: money, car, damage, where, the record, best times and sponsors.
  std::string Status() const;
  // The newest ledger entries as spoken lines, newest first.
  std::vector<std::string> LedgerLines(int64_t count) const;

  // The car named by Car, else the first car; none without cars.
  career::Car* CurrentCar();
  const career::Car* CurrentCar() const;

  void AddSpare(Spare s);
  // Takes the oldest shelf spare of that step, option and car off the shelf.
  bool TakeSpare(std::string_view step, std::string_view option, std::string_view car);

  bool Signed(std::string_view sponsorID) const;

  // A finished pass: counted, a best time kept for the eighth and the quarter, and its fuel and
  // tyre wear charged whatever the balance. Returns what to say, empty when nothing was charged.
  std::string Pass(const Time& now, int64_t raceFeet, std::string_view fuel, int64_t tireCost, double elapsed,
                   double gallons);
  // Pays the entry fee and starts the event at that track with one opponent per round; an event
  // in progress is replaced. Refused, changing nothing, when the bank can't cover the fee.
  Result<void> Enter(const Time& now, const tracks::Track& track, const EventInfo& info, std::vector<int64_t> field);
  // Pays the bet up front and starts a one-round race against that computer racer.
  Result<void> StartGrudge(const Time& now, int64_t opponent, int64_t bet, const tracks::Track& track);
  // Applies a decided race against the event's opponent, run at that track.
  RoundOutcome RoundResult(const Time& now, bool won, const tracks::Track& track);

  // Moves the career to the destination, priced as the round trip from home; going home is free.
  // Refused with the price, the venue unchanged, when the bank can't cover it.
  TravelOutcome Travel(const Time& now, const tracks::Track& destination);

  // Sells the spare at that shelf place for its sell value; the others keep their order.
  Sale SellSpare(const Time& now, int64_t index);

  // Signs every sponsor whose condition the statistics now meet; one sentence per sponsor, each
  // beginning with a blank; empty when nobody signed.
  std::string checkSponsors(const Time& now);
  // The same without the blanks at its ends.
  std::string CheckSponsors(const Time& now);
  // The signed sponsors' money for a round win or an event win; empty when nothing was paid.
  std::string sponsorRoundPay(const Time& now);
  std::string sponsorEventPay(const Time& now);
  // One line per sponsor still to win, in table order.
  std::vector<std::string> NextSponsors() const;

  // The career file's bytes. Fails for a time the file can't hold or a value that is not a number.
  Result<std::string> Bytes() const;

  bool operator==(const Career&) const = default;
};

// A new career: the starting money with its ledger entry, one car, home and venue the home track.
Career New(const Time& now, std::string_view home, std::string_view carName, std::string_view model);

// Reads a career file. A read error comes back as it was (a missing file is the usual case before
// the first career); a file that is not a career gives "career file: " and the decoder's message.
Result<Career> Load(const std::filesystem::path& path);
// Decodes a career file's bytes; errors as Load's.
Result<Career> Decode(std::string_view bytes);
// Writes the career through a temporary file renamed over the old one, so a crash or a full disk
// never leaves half a career; the folder is made when missing.
Result<void> Save(const std::filesystem::path& path, const Career& c);

// "career.json" in the "career" folder of the data folder, and the career cars' folder beside it.
std::filesystem::path Path(const std::filesystem::path& dataDir);
std::filesystem::path CarsDir(const std::filesystem::path& dataDir);

// The catalog's Street-class models sorted by name, equal names in catalog order.
std::vector<const vuveru::CarModel*> StartingCars();

}  // namespace career
