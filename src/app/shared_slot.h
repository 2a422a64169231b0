#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace app {

// A shared pointer that one thread publishes and others take. A plain lock, not
// std::atomic<std::shared_ptr>: that one lets go of a reader's hold with a relaxed
// write, so a reader's look is not ordered before the next store.
template <class T>
struct sharedSlot {
  std::shared_ptr<T> load() const {
    std::lock_guard l(mu);
    return p;
  }
  void store(std::shared_ptr<T> v) {
    std::shared_ptr<T> old;
    {
      std::lock_guard l(mu);
      old = std::exchange(p, std::move(v));
    }
    // The last hold may end here, and ending a lane can take a while: outside the lock.
  }

 private:
  mutable std::mutex mu;
  std::shared_ptr<T> p;
};

}  // namespace app
