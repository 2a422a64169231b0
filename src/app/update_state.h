#pragma once
// The self-update's share of the application record.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/clock.h"
#include "online/update.h"

namespace app {

struct updateState {
  std::shared_ptr<const online::Update> avail;  // a verified update newer than the game
  bool busy = false;                             // a download and install is under way
  Clock::time_point checked{};                   // when the last check finished
  // The start-up check waits on its own thread for its timer's word, so a slow server never
  // holds up the other timers. Guarded by goMu, not the application lock.
  std::mutex goMu;
  std::condition_variable_any goCv;
  bool go = false;
};

}  // namespace app
