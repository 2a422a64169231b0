#include "app/timers.h"

namespace app {

Timers::Timers(std::shared_ptr<Clock> c) : clock(std::move(c)) {
  if (!clock->manual) worker = std::jthread([this](std::stop_token stop) { work(stop); });
}

Timers::~Timers() {
  if (worker.joinable()) {
    worker.request_stop();
    wake.notify_all();
    worker.join();
  }
}

Timers::Id Timers::at(Clock::time_point when, std::function<void()> fn) {
  Id id;
  {
    std::lock_guard l(mu);
    id = nextId++;
    queue.emplace(std::pair{when, id}, std::move(fn));
  }
  wake.notify_all();
  return id;
}

Timers::Id Timers::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
  return at(clock->now() + delay, std::move(fn));
}

bool Timers::cancel(Id id) {
  std::lock_guard l(mu);
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if (it->first.second == id) {
      queue.erase(it);
      return true;
    }
  return false;
}

size_t Timers::pending() {
  std::lock_guard l(mu);
  return queue.size();
}

std::function<void()> Timers::takeDue() {
  std::lock_guard l(mu);
  if (queue.empty() || queue.begin()->first.first > clock->now()) return {};
  auto fn = std::move(queue.begin()->second);
  queue.erase(queue.begin());
  return fn;
}

size_t Timers::runDue() {
  size_t n = 0;
  // One at a time, the lock released while each runs: a timer may set another.
  while (auto fn = takeDue()) {
    fn();
    n++;
  }
  return n;
}

void Timers::work(std::stop_token stop) {
  std::unique_lock l(mu);
  while (!stop.stop_requested()) {
    if (queue.empty()) {
      wake.wait(l, stop, [&] { return !queue.empty(); });
      continue;
    }
    auto when = queue.begin()->first.first;
    if (when > clock->now()) {
      wake.wait_until(l, stop, when, [&] { return queue.empty() || queue.begin()->first.first < when; });
      continue;
    }
    auto fn = std::move(queue.begin()->second);
    queue.erase(queue.begin());
    l.unlock();
    // Nothing may escape the timer thread.
    try {
      fn();
    } catch (...) {
    }
    l.lock();
  }
}

}  // namespace app
