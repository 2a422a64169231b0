// The desktop backend in child processes: the window's keys under a virtual X server (keys typed with
// xdotool must arrive as the exact key records the game's handlers expect), and the sound output
// through SDL's file-writing audio driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clk = std::chrono::steady_clock;

#include "../support/x_session.h"

namespace {

using testsupport::child;
using testsupport::onPath;

struct KeysUnderXvfb : ::testing::Test {
  void SetUp() override {
    if (!onPath("Xvfb") || !onPath("xdotool"))
      GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/packages.txt lists xvfb and xdotool)";
    display = testsupport::startXvfb(server);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  }

  void TearDown() override {
    probes.clear();
    if (server) server->stop();
  }

  // Runs xdotool and returns its first output line; fails the test when it does not finish in time.
  std::string xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    child c(args, display);
    auto l = c.line(10s);
    auto status = c.wait(10s);
    EXPECT_TRUE(status.has_value()) << "xdotool " << args[1] << " hung";
    return l.value_or("");
  }

  child& probe(const std::string& title, const std::string& mode = "keys") {
    probes.push_back(std::make_unique<child>(std::vector<std::string>{PLATFORM_PROBE, mode, title}, display));
    return *probes.back();
  }

  // The window once it is mapped: a window found before its map can take the focus after the test moved it.
  std::string window(const std::string& title) {
    std::string pattern = title;
    pattern.insert(0, 1, '^').push_back('$');
    std::string id = xdotool({"search", "--sync", "--onlyvisible", "--name", pattern});
    EXPECT_FALSE(id.empty()) << "no window named " << title;
    return id;
  }

  // Moves the X focus and waits until the server reports it there; a slow child (under a sanitizer)
  // can still be settling its own window, so the move is asked again until it holds. xdotool's own
  // --sync waits without end when the focus moves on before it looks, so the test looks itself.
  void focus(const std::string& id) {
    const auto until = clk::now() + 20s;
    bool held = false;
    while (!held && clk::now() < until) {
      xdotool({"windowfocus", id});
      for (int i = 0; i < 20 && !held; ++i) {
        held = xdotool({"getwindowfocus", "-f"}) == id;
        if (!held) std::this_thread::sleep_for(50ms);
      }
    }
    EXPECT_TRUE(held) << "window " << id << " never took the focus";
    std::this_thread::sleep_for(300ms);  // the window takes the focus change in its own time
  }

  std::vector<std::string> records(child& c, std::size_t n) {
    std::vector<std::string> got;
    while (got.size() < n) {
      auto l = c.line(10s);
      if (!l) break;
      got.push_back(*l);
    }
    return got;
  }

  std::optional<child> server;
  std::string display;
  std::vector<std::unique_ptr<child>> probes;
};

TEST_F(KeysUnderXvfb, TypedKeysArriveAsExactRecordsAndFocusLossAsOneZeroRecord) {
  const std::string title = "Vantory key test " + std::to_string(getpid());
  child& game = probe(title);
  const std::string win = window(title);
  ASSERT_FALSE(win.empty());
  focus(win);

  xdotool({"key", "--delay", "30", "a", "shift+a", "ctrl+c", "F12", "comma", "period", "BackSpace", "Return",
           "space", "8", "Escape", "KP_Multiply"});
  // key Down VK Char Shift Ctrl Repeat
  const std::vector<std::string> want = {
      "key 1 0x41 97 0 0 0",  "key 0 0x41 97 0 0 0",                          // a
      // xdotool lets go of the modifier first; a key-up keeps the character of its key-down.
      "key 1 0x10 0 1 0 0",   "key 1 0x41 65 1 0 0", "key 0 0x10 0 0 0 0",    // Shift+A
      "key 0 0x41 65 0 0 0",                                                  //
      "key 1 0x11 0 0 1 0",   "key 1 0x43 3 0 1 0",  "key 0 0x11 0 0 0 0",    // Control+C: just a key
      "key 0 0x43 3 0 0 0",                                                   //
      "key 1 0x7b 0 0 0 0",   "key 0 0x7b 0 0 0 0",                           // F12
      "key 1 0xbc 44 0 0 0",  "key 0 0xbc 44 0 0 0",                          // comma
      "key 1 0xbe 46 0 0 0",  "key 0 0xbe 46 0 0 0",                          // period
      "key 1 0x8 8 0 0 0",    "key 0 0x8 8 0 0 0",                            // Backspace
      "key 1 0xd 13 0 0 0",   "key 0 0xd 13 0 0 0",                           // Enter
      "key 1 0x20 32 0 0 0",  "key 0 0x20 32 0 0 0",                          // Space
      "key 1 0x38 56 0 0 0",  "key 0 0x38 56 0 0 0",                          // 8
      "key 1 0x1b 27 0 0 0",  "key 0 0x1b 27 0 0 0",                          // Escape
      "key 1 0x6a 42 0 0 0",  "key 0 0x6a 42 0 0 0",                          // keypad *
  };
  EXPECT_EQ(records(game, want.size()), want);

  // Another window takes the focus: one all-zero record. Coming back sends nothing. The other window
  // is a bare one: a second window of ours, with no window manager, takes the focus for itself once
  // it is shown, which on a slow machine came after the test had moved the focus back.
  const std::string other = "Vantory other window " + std::to_string(getpid());
  probe(other, "window");
  const std::string otherWin = window(other);
  ASSERT_FALSE(otherWin.empty());
  focus(otherWin);
  EXPECT_EQ(records(game, 1), std::vector<std::string>{"key 0 0 0 0 0 0"});
  focus(win);
  xdotool({"key", "b"});
  EXPECT_EQ(records(game, 2), (std::vector<std::string>{"key 1 0x42 98 0 0 0", "key 0 0x42 98 0 0 0"}));
}

TEST_F(KeysUnderXvfb, AHeldKeyRepeatsAndIsReleasedOnce) {
  const std::string title = "Vantory repeat test " + std::to_string(getpid());
  child& game = probe(title);
  const std::string win = window(title);
  ASSERT_FALSE(win.empty());
  focus(win);
  xdotool({"keydown", "d"});
  std::this_thread::sleep_for(1200ms);
  xdotool({"keyup", "d"});
  xdotool({"key", "e"});  // marks the end
  std::vector<std::string> got;
  while (got.empty() || got.back() != "key 0 0x45 101 0 0 0") {
    auto l = game.line(10s);
    ASSERT_TRUE(l.has_value()) << "records so far: " << got.size();
    got.push_back(*l);
  }
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "key 1 0x44 100 0 0 0");
  std::size_t i = 1;
  while (i < got.size() && got[i] == "key 1 0x44 100 0 0 1") ++i;
  EXPECT_GE(i, 2u) << "no repeated key-down while held";
  ASSERT_EQ(got.size() - i, 3u);
  EXPECT_EQ(got[i], "key 0 0x44 100 0 0 0");
}

TEST_F(KeysUnderXvfb, ClosingTheWindowActsAsTheQuitKey) {
  const std::string title = "Vantory close test " + std::to_string(getpid());
  child& game = probe(title);
  const std::string win = window(title);
  ASSERT_FALSE(win.empty());
  child closer({PLATFORM_PROBE, "close", win}, display);
  auto status = closer.wait(10s);
  ASSERT_TRUE(status.has_value());
  ASSERT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 6) << "the probe was built without Xlib";
  ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(game.line(10s).value_or("nothing"), "quit");
}

TEST(KeysWithoutDisplay, TheKeyReaderReturns) {
  child game({PLATFORM_PROBE, "keys", "Vantory"}, "none");
  EXPECT_EQ(game.line(10s).value_or("nothing"), "end");
  auto status = game.wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);
}

TEST(DesktopSound, BlocksReachTheDeviceInOrderAsSixteenBitStereo) {
  char tmpl[] = "/tmp/vantory-sound-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string raw = dir + "/device.raw";
  child player({PLATFORM_PROBE, "play", "24"}, "", -1, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}});
  EXPECT_EQ(player.line(20s).value_or("nothing"), "played 24");
  player.wait(5s);

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  // The ramp the probe plays, frame by frame; a device that ran dry in between inserts silence.
  auto ramp = [](long frame) { return static_cast<std::int16_t>(static_cast<float>(frame % 1000) / 1000.0f * 32767.0f); };
  long next = 0;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::int16_t l, r;
    std::memcpy(&l, bytes.data() + at, 2);
    std::memcpy(&r, bytes.data() + at + 2, 2);
    if (l == ramp(next) && r == -ramp(next)) {
      ++next;
    } else {
      ASSERT_TRUE(l == 0 && r == 0) << "frame " << at / 4 << " is " << l << "," << r << ", expected ramp frame " << next;
    }
  }
  EXPECT_GE(next, 16 * 1024);  // at most four blocks were still queued when the probe ended
}

TEST(DesktopSound, NoDeviceIsReported) {
  child player({PLATFORM_PROBE, "play", "2"}, "", -1, {{"SDL_AUDIODRIVER", "no-such-driver"}});
  EXPECT_EQ(player.line(20s).value_or("nothing"), "no sound output device");
}

}  // namespace
