/*
 * A background thread reads the connected controllers at a fixed period, counts button presses,
 * and swaps in a fresh immutable snapshot for other threads to copy. Each poll keeps one order:
 * read the known devices and drop those that fail, rescan if asked or due, send rumble, then
 * publish. The device list has no lock because only the poll thread touches it once running; other
 * threads leave their requests in an atomic flag, the rumble fields and the stop flag.
 */
#include "controls/poller.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace controls {

Poller::Poller(Source source, clockFn clock) : src(std::move(source)), now(std::move(clock)) {
  if (!now) now = [] { return std::chrono::steady_clock::now(); };
  // An empty snapshot is in place from construction on, so Snapshot() has something to return
  // before the first scan.
  auto s = std::make_shared<controls::Snapshot>();
  s->Time = now();
  snap = std::move(s);
}

Poller::~Poller() { Close(); }

void Poller::first() {
  lastScan = now();
  scan(false);
  seq = 0;
  publish();
}

void Poller::Start() {
  // The first scan works on the unlocked list, so it must finish before the thread that takes the
  // list over exists.
  first();
  thread = std::thread([this] { loop(); });
}

void Poller::Close() {
  {
    std::lock_guard l(stopMu);
    stopAsked = true;
  }
  stopCv.notify_all();
  if (thread.joinable()) thread.join();
}

void Poller::loop() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock l(stopMu);
  for (;;) {
    next += period;
    // A late poll does not try to catch up with the ones it missed.
    auto at = std::chrono::steady_clock::now();
    if (next < at) next = at;
    if (stopCv.wait_until(l, next, [this] { return stopAsked; })) break;
    // The lock is free during a poll, so Close can set its flag without waiting for the device
    // reads; the wait checks the flag before it sleeps.
    l.unlock();
    poll();
    l.lock();
  }
  l.unlock();
  for (auto& d : list)
    if (d.src.kind == GamePad && src.rumble) src.rumble(d.src, 0, 0);
  // The devices let go of their handles before the source goes.
  list.clear();
  if (src.close) src.close();
}

void Poller::poll() {
  bool failed = false;
  for (auto it = list.begin(); it != list.end();) {
    // The read overwrites the buttons in place, so the old states are copied first. Only a change
    // from up to down counts: a button held over 100 polls adds one press.
    std::vector<bool> was = it->buttons;
    if (src.read && src.read(it->src, it->axes, it->buttons)) {
      for (size_t i = 0; i < it->buttons.size() && i < it->presses.size(); i++)
        if (it->buttons[i] && !(i < was.size() && was[i])) it->presses[i]++;
      ++it;
    } else {
      it = list.erase(it);
      failed = true;
    }
  }
  // Taking and clearing the request in one step keeps a Rescan that arrives later for the next
  // poll.
  bool deepScan = deep.exchange(false);
  time_point t = now();
  if (deepScan || failed || t - lastScan > std::chrono::seconds(3)) {
    scan(deepScan);
    lastScan = t;
  }
  sendRumble();
  seq++;
  publish();
}

void Poller::scan(bool deepScan) {
  if (src.scan) {
    auto known = [this](int kind, int64_t slot) {
      return std::any_of(list.begin(), list.end(), [&](const liveDev& d) { return d.src.kind == kind && d.src.slot == slot; });
    };
    for (auto& s : src.scan(deepScan, known)) {
      liveDev d;
      d.axes.assign(s.axisNames.size(), 0.0);
      d.buttons.assign(s.buttonNames.size(), false);
      d.presses.assign(s.buttonNames.size(), 0);
      d.axisNames = std::make_shared<const std::vector<std::string>>(s.axisNames);
      d.buttonNames = std::make_shared<const std::vector<std::string>>(s.buttonNames);
      d.src = std::move(s);
      // The first read counts no presses.
      if (src.read && src.read(d.src, d.axes, d.buttons)) list.push_back(std::move(d));
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const liveDev& a, const liveDev& b) {
    return a.src.kind != b.src.kind ? a.src.kind < b.src.kind : a.src.slot < b.src.slot;
  });
}

void Poller::Rumble(std::chrono::nanoseconds length, double low, double high) {
  // std::clamp would let a NaN through, so it becomes 0 first.
  auto hold = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  time_point t = now();
  std::lock_guard l(rmu);
  rLow = hold(low);
  rHi = hold(high);
  if (length.count() > 0)
    rUntil = t + length;
  else
    rUntil.reset();
  rumbleOn = rLow > 0 || rHi > 0;
}

void Poller::sendRumble() {
  double low, high;
  bool on;
  {
    time_point t = now();
    std::lock_guard l(rmu);
    if (rUntil && t > *rUntil) {
      rLow = rHi = 0;
      rumbleOn = false;
      rUntil.reset();
    }
    low = rLow;
    high = rHi;
    on = rumbleOn;
  }
  for (auto& d : list) {
    if (d.src.kind != GamePad) continue;
    // While rumble is on it is resent at each poll. Once it ends, a pad that was rumbling gets one
    // last send of zeros.
    if (on || d.rumbled) {
      if (src.rumble) src.rumble(d.src, low, high);
      d.rumbled = on;
    }
  }
}

void Poller::publish() {
  auto s = std::make_shared<controls::Snapshot>();
  s->Time = now();
  s->Seq = seq;
  s->Devices.reserve(list.size());
  for (const auto& d : list) {
    DeviceState x;
    x.Name = d.src.name;
    x.Kind = d.src.kind;
    x.Slot = d.src.slot;
    // Counts the earlier devices of the same name, so three equal names get instances 0, 1 and 2
    // in list order.
    for (const auto& y : s->Devices) x.Instance += y.Name == x.Name;
    x.AxisNames = d.axisNames;
    x.ButtonNames = d.buttonNames;
    x.Axes = d.axes;
    x.Buttons = d.buttons;
    x.Presses = d.presses;
    s->Devices.push_back(std::move(x));
  }
  std::shared_ptr<const controls::Snapshot> old;
  {
    std::lock_guard l(snapMu);
    old = std::exchange(snap, std::move(s));
  }
  // The old one is let go outside the lock: its last reader may be the one to free it.
}

}  // namespace controls
