// The poller over a scripted source: sequence numbers, devices dropped and found again, presses
// counted between polls, rumble; and the poll thread beside readers on other threads.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "controls/poller.h"

using namespace controls;
using namespace std::chrono_literals;

namespace {

// Devices the test plugs in and moves, and what reached them.
struct fakeDevices {
  struct dev {
    srcDevice d;
    std::vector<double> axes;
    std::vector<bool> buttons;
    int failReads = 0;  // the next reads that fail
    bool present = true;
  };
  std::mutex mu;
  std::vector<dev> devs;
  std::vector<std::tuple<int64_t, double, double>> rumbles;  // slot, low, high
  int scans = 0, deepScans = 0;
  bool closed = false;

  void add(int kind, int64_t slot, std::string name, int axes, int buttons) {
    dev x;
    x.d.kind = kind;
    x.d.slot = slot;
    x.d.name = std::move(name);
    for (int i = 0; i < axes; i++) x.d.axisNames.push_back("axis " + std::to_string(i));
    for (int i = 0; i < buttons; i++) x.d.buttonNames.push_back("button " + std::to_string(i));
    x.axes.assign(size_t(axes), 0);
    x.buttons.assign(size_t(buttons), false);
    std::lock_guard l(mu);
    devs.push_back(std::move(x));
  }
  dev* find(int64_t slot) {
    for (auto& x : devs)
      if (x.d.slot == slot) return &x;
    return nullptr;
  }

  Source source() {
    Source s;
    s.close = [this] { closed = true; };
    s.read = [this](const srcDevice& d, std::vector<double>& axes, std::vector<bool>& buttons) {
      std::lock_guard l(mu);
      dev* x = find(d.slot);
      if (!x || !x->present) return false;
      if (x->failReads > 0) {
        x->failReads--;
        return false;
      }
      axes = x->axes;
      buttons = x->buttons;
      return true;
    };
    s.rumble = [this](const srcDevice& d, double low, double high) {
      std::lock_guard l(mu);
      rumbles.emplace_back(d.slot, low, high);
    };
    s.scan = [this](bool deep, const std::function<bool(int, int64_t)>& known) {
      std::lock_guard l(mu);
      scans++;
      deepScans += deep;
      std::vector<srcDevice> out;
      for (auto& x : devs)
        if (x.present && !known(x.d.kind, x.d.slot)) out.push_back(x.d);
      return out;
    };
    return s;
  }
};

struct manualTime {
  time_point t = time_point(1h);
  Poller::clockFn fn() {
    return [this] { return t; };
  }
};

std::vector<std::string> names(const Snapshot& s) {
  std::vector<std::string> out;
  for (const auto& d : s.Devices) out.push_back(d.DisplayName());
  return out;
}

}  // namespace

TEST(Poller, SequenceNumbersOrderAndInstances) {
  fakeDevices f;
  manualTime t;
  f.add(GamePad, 1, "Xbox controller", 6, 14);
  f.add(Joystick, 3, "Pedals", 3, 0);
  f.add(GamePad, 0, "Xbox controller", 6, 14);
  Poller p(f.source(), t.fn());
  EXPECT_EQ(p.Snapshot()->Seq, 0u);
  EXPECT_TRUE(p.Snapshot()->Devices.empty()) << "an empty snapshot before the first scan";
  p.first();
  auto s = p.Snapshot();
  EXPECT_EQ(s->Seq, 0u);
  EXPECT_EQ(names(*s), (std::vector<std::string>{"Pedals", "Xbox controller", "Xbox controller 2"}));
  EXPECT_EQ(s->Devices[2].Slot, 1);
  t.t += 4ms;
  p.poll();
  EXPECT_EQ(p.Snapshot()->Seq, 1u);
  EXPECT_EQ(p.Snapshot()->Time, t.t);
  p.poll();
  EXPECT_EQ(p.Snapshot()->Seq, 2u);
  EXPECT_EQ(s->Seq, 0u) << "a published snapshot never changes";

  // The first pad unplugged: the second is instance 0 in the next snapshot.
  f.find(0)->present = false;
  p.poll();
  EXPECT_EQ(names(*p.Snapshot()), (std::vector<std::string>{"Pedals", "Xbox controller"}));
  EXPECT_EQ(p.Snapshot()->Devices[1].Slot, 1);
  EXPECT_EQ(p.Snapshot()->Devices[1].Instance, 0);
}

TEST(Poller, AFailedReadDropsTheDeviceAndTheForcedScanBringsItBack) {
  fakeDevices f;
  manualTime t;
  f.add(Joystick, 0, "Wheel", 2, 2);
  Poller p(f.source(), t.fn());
  p.first();
  f.find(0)->buttons[1] = true;
  p.poll();
  ASSERT_EQ(p.Snapshot()->Devices.size(), 1u);
  EXPECT_EQ(p.Snapshot()->Devices[0].Presses[1], 1u);
  int scans = f.scans;

  // One failed read: the scan it forces finds the wheel again in the same poll, counters at 0.
  f.find(0)->failReads = 1;
  p.poll();
  EXPECT_EQ(f.scans, scans + 1);
  auto s = p.Snapshot();
  ASSERT_EQ(s->Devices.size(), 1u);
  EXPECT_EQ(s->Devices[0].Presses, (std::vector<uint32_t>{0, 0}));
  EXPECT_TRUE(s->Devices[0].Buttons[1]);

  // Two failed reads: gone from this poll's snapshot, and back when the next scan reads it.
  f.find(0)->failReads = 2;
  p.poll();
  EXPECT_TRUE(p.Snapshot()->Devices.empty());
  t.t += 3s;
  p.poll();
  EXPECT_TRUE(p.Snapshot()->Devices.empty()) << "3 s is not more than 3 s";
  t.t += 1ns;
  p.poll();
  EXPECT_EQ(p.Snapshot()->Devices.size(), 1u);

  // A rescan request makes the next scan deep.
  p.Rescan();
  p.poll();
  EXPECT_EQ(f.deepScans, 1);
}

TEST(Poller, PressesCountOnlyWhatAPollSees) {
  fakeDevices f;
  manualTime t;
  f.add(Joystick, 0, "Wheel", 0, 1);
  Poller p(f.source(), t.fn());
  p.first();
  // Down and up again between two polls: the poller never sees it.
  {
    std::lock_guard l(f.mu);
    f.find(0)->buttons[0] = true;
    f.find(0)->buttons[0] = false;
  }
  p.poll();
  EXPECT_EQ(p.Snapshot()->Devices[0].Presses[0], 0u);
  // Held over three polls: one press.
  f.find(0)->buttons[0] = true;
  for (int i = 0; i < 3; i++) p.poll();
  EXPECT_EQ(p.Snapshot()->Devices[0].Presses[0], 1u);
  f.find(0)->buttons[0] = false;
  p.poll();
  f.find(0)->buttons[0] = true;
  p.poll();
  EXPECT_EQ(p.Snapshot()->Devices[0].Presses[0], 2u);
}

TEST(Poller, RumbleEveryPollForItsTimeThenOneZero) {
  fakeDevices f;
  manualTime t;
  f.add(GamePad, 0, "Xbox controller", 6, 14);
  f.add(Joystick, 0, "Wheel", 1, 0);
  Poller p(f.source(), t.fn());
  p.first();
  p.Rumble(150ms, 0.5, 0.8);
  int polls = 0;
  for (auto start = t.t; t.t - start <= 160ms; t.t += 4ms, polls++) p.poll();
  // 0 to 148 ms are within the 150; the poll at 152 ms sends the one zero; then nothing.
  ASSERT_EQ(f.rumbles.size(), 39u);
  for (size_t i = 0; i + 1 < f.rumbles.size(); i++)
    EXPECT_EQ(f.rumbles[i], std::make_tuple(int64_t(0), 0.5, 0.8)) << "poll " << i;
  EXPECT_EQ(f.rumbles.back(), std::make_tuple(int64_t(0), 0.0, 0.0));

  // No length: it lasts until the next request; strengths held to 0 to 1.
  f.rumbles.clear();
  p.Rumble(0ns, -1, 2);
  for (int i = 0; i < 1000; i++, t.t += 4ms) p.poll();
  EXPECT_EQ(f.rumbles.size(), 1000u);
  EXPECT_EQ(f.rumbles.back(), std::make_tuple(int64_t(0), 0.0, 1.0));
  p.Rumble(0ns, 0, 0);
  p.poll();
  p.poll();
  EXPECT_EQ(f.rumbles.size(), 1001u);
  EXPECT_EQ(f.rumbles.back(), std::make_tuple(int64_t(0), 0.0, 0.0));
}

// The poll thread publishes while other threads read snapshots, ask for rumble and rescans, and
// devices come and go; run under the thread checker too.
TEST(Poller, ThreadPublishesWhileOthersRead) {
  fakeDevices f;
  f.add(GamePad, 0, "Xbox controller", 6, 14);
  f.add(Joystick, 2, "Wheel", 3, 12);
  {
    Poller p(f.source());
    p.period = 1ms;
    p.Start();
    // Start publishes the devices before its thread's first poll, which may already have run.
    EXPECT_EQ(p.Snapshot()->Devices.size(), 2u);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
      uint64_t last = 0;
      while (!stop) {
        auto s = p.Snapshot();
        EXPECT_GE(s->Seq, last) << "sequence numbers only grow";
        last = s->Seq;
        for (const auto& d : s->Devices) EXPECT_EQ(d.Buttons.size(), d.Presses.size());
      }
    });
    std::thread asker([&] {
      while (!stop) {
        p.Rumble(10ms, 0.3, 0.4);
        p.Rescan();
        std::this_thread::sleep_for(1ms);
      }
    });
    for (int i = 0; i < 40; i++) {
      {
        std::lock_guard l(f.mu);
        f.find(2)->buttons[3] = i % 2;
        f.find(2)->present = i % 7 != 0;
      }
      std::this_thread::sleep_for(2ms);
    }
    auto until = std::chrono::steady_clock::now() + 2s;
    while (p.Snapshot()->Seq < 20 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    stop = true;
    reader.join();
    asker.join();
    EXPECT_GE(p.Snapshot()->Seq, 20u);
  }
  // Stopping sends the pad one zero and closes the source.
  EXPECT_TRUE(f.closed);
  EXPECT_EQ(f.rumbles.back(), std::make_tuple(int64_t(0), 0.0, 0.0));
}
