#pragma once
// A bounded queue shared by threads: the key queue (one writer that waits when full) and the speech
// queue (writers that never wait and drop the oldest waiting entry instead).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace platform {

template <typename T>
struct BoundedQueue {
  explicit BoundedQueue(std::size_t capacity) : cap(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Waits while the queue is full; false once the queue is closed.
  bool Post(T v) {
    std::unique_lock lock(mu);
    notFull.wait(lock, [&] { return closed || items.size() < cap; });
    if (closed) return false;
    items.push_back(std::move(v));
    notEmpty.notify_one();
    return true;
  }

  // Never waits; false when full or closed.
  bool TryPost(T v) {
    std::lock_guard lock(mu);
    if (closed || items.size() >= cap) return false;
    items.push_back(std::move(v));
    notEmpty.notify_one();
    return true;
  }

  // Never waits: when full, the oldest waiting entry makes room. Returns how many were dropped.
  std::size_t PostDroppingOldest(T v) {
    std::lock_guard lock(mu);
    if (closed) return 0;
    std::size_t dropped = 0;
    while (items.size() >= cap) {
      items.pop_front();
      ++dropped;
    }
    items.push_back(std::move(v));
    notEmpty.notify_one();
    return dropped;
  }

  // Waits for an entry; empty once the queue is closed and drained.
  std::optional<T> Take() {
    std::unique_lock lock(mu);
    notEmpty.wait(lock, [&] { return closed || !items.empty(); });
    return popLocked();
  }

  template <typename Rep, typename Period>
  std::optional<T> TakeFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu);
    notEmpty.wait_for(lock, timeout, [&] { return closed || !items.empty(); });
    return popLocked();
  }

  std::optional<T> TryTake() {
    std::lock_guard lock(mu);
    return popLocked();
  }

  std::size_t Size() const {
    std::lock_guard lock(mu);
    return items.size();
  }

  std::size_t Capacity() const { return cap; }

  // Whether any waiting entry matches; the entries stay.
  template <typename Pred>
  bool AnyWaiting(Pred pred) const {
    std::lock_guard lock(mu);
    for (const T& v : items)
      if (pred(v)) return true;
    return false;
  }

  void Close() {
    std::lock_guard lock(mu);
    closed = true;
    notEmpty.notify_all();
    notFull.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu);
    return closed;
  }

 private:
  std::optional<T> popLocked() {
    if (items.empty()) return std::nullopt;
    T v = std::move(items.front());
    items.pop_front();
    notFull.notify_one();
    return v;
  }

  const std::size_t cap;
  mutable std::mutex mu;
  std::condition_variable notEmpty, notFull;
  std::deque<T> items;
  bool closed = false;
};

}  // namespace platform
