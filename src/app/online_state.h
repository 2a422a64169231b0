#pragma once
// Cloud backup's share of the application record.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/clock.h"
#include "online/config.h"

namespace app {

struct onlineState {
  std::optional<online::Config> cfg;  // none: cloud backup is off
  Clock::time_point due{};            // the next automatic backup; zero: none due
  bool running = false;               // a backup is under way
  std::string lastErr;                // of the last failed backup; emptied by a success
  Clock::time_point lastOK{};         // the last success in this run; zero until one
  bool ticking = false;               // the backup timer has been started
  // The backup timer's thread waits for the game clock's five-second beats here, so it needs no
  // clock of its own and ends with the game. Guarded by beatMu, not the application lock.
  std::mutex beatMu;
  std::condition_variable_any beatCv;
  uint64_t beats = 0;
};

}  // namespace app
