#pragma once
// The game's time: the monotonic clock, or in tests one that only moves when the test moves it.
#include <chrono>
#include <cstdint>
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
  // Wall-clock time as Unix nanoseconds: the moments both lanes of a race compare. A hand-moved
  // clock keeps its own, a fixed day plus the time it has been moved.
  int64_t wallNs() {
    if (!manual)
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    std::lock_guard l(mu);
    return manualEpochNs + std::chrono::duration_cast<std::chrono::nanoseconds>(t - time_point(std::chrono::hours(1))).count();
  }
  double wallSeconds() { return double(wallNs()) / 1e9; }
  // 1 January 2026, midnight UTC.
  static constexpr int64_t manualEpochNs = 1'767'225'600'000'000'000;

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
