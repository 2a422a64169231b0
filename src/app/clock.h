#pragma once
// The game's time: the monotonic clock, or in tests one that only moves when the test moves it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace app {

struct Clock {
  using time_point = std::chrono::steady_clock::time_point;

  // A clock under a test's hand starts one hour in, so "zero" time points stay distinct.
  static Clock manualClock() {
    Clock c;
    c.manual = true;
    return c;
  }

  Clock() = default;
  Clock(Clock&& o) noexcept : manual(o.manual), t(o.t) {}

  time_point now() {
    if (!manual) return std::chrono::steady_clock::now();
    std::lock_guard l(mu);
    return t;
  }
  void sleepUntil(time_point until) {
    if (!manual) {
      std::this_thread::sleep_until(until);
      return;
    }
    std::unique_lock l(mu);
    moved.wait(l, [&] { return t >= until; });
  }
  void advance(std::chrono::nanoseconds d) {
    {
      std::lock_guard l(mu);
      t += d;
    }
    moved.notify_all();
  }

  bool manual = false;

 private:
  std::mutex mu;
  std::condition_variable moved;
  time_point t = time_point(std::chrono::hours(1));
};

}  // namespace app
