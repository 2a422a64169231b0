#pragma once
// The engine computer on the car: the running tune, what was last sent to the simulator, and the
// background writer of the car's tune folder.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ecu/grid.h"
#include "ecu/tune.h"
#include "menu/menu.h"

namespace app {

// What the computer last sent to the simulator.
struct ecuSent {
  double timing = 0;   // degrees of timing offset
  double fuel = 0;     // enrichment factor
  double boost = 0;    // psi of boost target
  double twoStep = 0;  // launch RPM
  bool ok = false;     // a tick with a tune has sent; until then the next one sends everything
};

// Tune saves and active marks, carried out one at a time in the order asked, so a held key leaves
// the folder with the newest copy and the last choice. Its jobs touch only what they carry.
struct tuneWriter {
  tuneWriter() = default;
  tuneWriter(const tuneWriter&) = delete;
  tuneWriter& operator=(const tuneWriter&) = delete;
  ~tuneWriter();

  void post(std::function<void()> job);
  // Waits until every job asked so far is done, at most the timeout; false when some still wait.
  bool flush(std::chrono::milliseconds timeout);

 private:
  void run(std::stop_token stop);
  std::mutex mu;
  std::condition_variable_any wake, idle;
  std::deque<std::function<void()>> jobs;
  bool busy = false;
  std::jthread worker;  // started by the first job
};

// The car's wastegate spring as the editor reads it: not yet looked up after a car load, looked up
// and absent, or looked up with its value.
struct springCache {
  bool looked = false;
  std::optional<double> psi;
};

// The figures a new tune is made from.
struct ecuFigures {
  double idleRPM = 0, redlineRPM = 0;
  int64_t gears = 0;
  bool turbo = false, blower = false;
  double boostPsi = 0;
};

struct ecuState {
  // The running tune; the computer points at the same record.
  std::shared_ptr<ecu::Tune> tune;
  ecu::ECU computer;
  ecuSent sent;
  ecu::Outputs out;  // this tick's outputs, for the data logger
  springCache carSpring;
  tuneWriter writer;
};

// The tuning overlay while it is open: its own navigator, so its positions last only while it is
// open, and the table editor when one is open over it.
struct tuningState {
  bool open = false;  // the mode flag the keys and the strip read
  std::unique_ptr<menu::Nav> nav;
  std::optional<ecu::Grid> grid;
  std::shared_ptr<ecu::Tune> gridTune;  // keeps the edited table alive
};

}  // namespace app
