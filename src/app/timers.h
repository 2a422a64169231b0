#pragma once
// One-shot timers on the game's clock: tree lights, beeps, the parachute, the blow-up's bursts.
// With the steady clock a worker thread runs them when they are due; under a test's hand-moved
// clock nothing runs by itself, and the test runs what is due with runDue.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/clock.h"

namespace app {

struct Timers {
  using Id = uint64_t;

  explicit Timers(std::shared_ptr<Clock> clock);
  ~Timers();  // pending timers are dropped; a running one finishes first
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Runs fn once, at or after the moment, on the timer thread, with no lock of ours held.
  Id at(Clock::time_point when, std::function<void()> fn);
  Id after(std::chrono::nanoseconds delay, std::function<void()> fn);
  // False when the timer has already run or was cancelled.
  bool cancel(Id id);
  // Runs every timer due by the clock now, in order of their moments, on the calling thread;
  // returns how many ran. For the hand-moved clock; the worker does this for the steady one.
  size_t runDue();
  size_t pending();

 private:
  void work(std::stop_token stop);
  // The next due timer, taken out of the queue; none when nothing is due.
  std::function<void()> takeDue();

  std::shared_ptr<Clock> clock;
  std::mutex mu;
  std::condition_variable_any wake;
  // Keyed by moment, then by id so equal moments keep their order.
  std::map<std::pair<Clock::time_point, Id>, std::function<void()>> queue;
  Id nextId = 1;
  std::jthread worker;  // last: started once everything above is ready
};

}  // namespace app
