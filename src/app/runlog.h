#pragma once
// The data logger on the car: the open run, the last run kept for its summary, and the background
// work of saving runs and opening their folder.
#include <memory>

#include "app/tuning.h"
#include "runlog/run.h"

namespace app {

struct runlogState {
  runlog::Logger log;                       // the open run and the events already noted in it
  std::shared_ptr<const runlog::Run> last;  // the last run kept, of whatever car
  tuneWriter saves;                         // run files, written one at a time off the tick
  tuneWriter opener;                        // folder opens, which never wait behind a save
  bool open() const { return log.run.has_value(); }
};

}  // namespace app
