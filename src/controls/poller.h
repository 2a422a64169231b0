#pragma once
// The controller poller: a thread of its own reads every controller every 4 ms and publishes each
// poll as an immutable snapshot that readers take without waiting for a poll.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "controls/devices.h"

namespace controls {

struct liveDev {
  srcDevice src;
  std::shared_ptr<const std::vector<std::string>> axisNames, buttonNames;
  std::vector<double> axes;
  std::vector<bool> buttons;
  std::vector<uint32_t> presses;
  bool rumbled = false;  // rumble was last sent to it as on
};

struct Poller {
  using clockFn = std::function<time_point()>;

  Poller(Source source, clockFn clock = {});
  ~Poller();  // stops the thread
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // The first scan and publishing (sequence 0) in the caller; then the poll thread.
  void Start();
  // The latest published snapshot; never null.
  std::shared_ptr<const controls::Snapshot> Snapshot() const {
    std::lock_guard l(snapMu);
    return snap;
  }
  // The next poll rescans deeply.
  void Rescan() { deep.store(true); }
  // Rumble of every game pad for the length (0 or less: until the next request), strengths 0 to 1.
  void Rumble(std::chrono::nanoseconds length, double low, double high);
  // Stops the poll thread; the game never does.
  void Close();

  // One poll, as the thread makes it every period; tests that drive the clock call it directly
  // instead of starting the thread.
  void poll();
  // The first scan and publishing alone.
  void first();

  Source src;
  clockFn now;
  std::chrono::nanoseconds period = std::chrono::milliseconds(4);

 private:
  void scan(bool deepScan);
  void sendRumble();
  void publish();
  void loop();

  // The latest snapshot. The lock is held only to copy or replace the pointer, never while a
  // snapshot is made, so a reader waits at most for a reference count to change.
  mutable std::mutex snapMu;
  std::shared_ptr<const controls::Snapshot> snap;
  std::atomic<bool> deep{false};

  // The poll thread's own.
  std::vector<liveDev> list;
  uint64_t seq = 0;
  time_point lastScan{};

  std::mutex rmu;  // the rumble request
  double rLow = 0, rHi = 0;
  std::optional<time_point> rUntil;
  bool rumbleOn = false;

  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopAsked = false;
  std::thread thread;
};

}  // namespace controls
