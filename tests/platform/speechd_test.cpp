// The desktop voice against a stand-in speech-dispatcher: a socket that answers the dispatcher's
// protocol and records what it was asked.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

using namespace std::chrono_literals;

namespace {

// Plays the server side on its own thread, one client at a time, while the test thread reads what
// arrived. Only log crosses between them in bulk, so it is read and written under mu; stop and
// connections are atomic instead.
struct fakeDispatcher {
  explicit fakeDispatcher(bool hangUpAfterFirstLine) : hangUp(hangUpAfterFirstLine) {
    // mkdtemp fills in the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vantory-speechd-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/speechd.sock";
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 4);
    // Started last, in the body: by now the socket is listening, and the members declared after
    // server, such as mu and log, are already built when the thread uses them.
    server = std::thread([this] { serve(); });
  }
  ~fakeDispatcher() {
    // shutdown wakes a blocked accept, which then fails and ends serve(). A client still connected
    // holds talk() in read, so the join also waits until that client quits or closes its end.
    stop = true;
    shutdown(listener, SHUT_RDWR);
    close(listener);
    server.join();
    std::filesystem::remove_all(dir);
  }

  void serve() {
    while (!stop) {
      int c = accept(listener, nullptr, nullptr);
      if (c < 0) return;
      ++connections;
      talk(c);
      close(c);
    }
  }

  // Bytes past the current line stay in the buffer, so a command split over two reads, or two
  // commands in one read, both come out as whole lines. The data flag decides whether a line is a
  // command or message text.
  void talk(int c) {
    std::string in, text;
    bool data = false;
    for (;;) {
      std::size_t eol;
      while ((eol = in.find("\r\n")) == std::string::npos) {
        char buf[1024];
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
      }
      std::string line = in.substr(0, eol);
      in.erase(0, eol + 2);
      std::string reply;
      if (data) {
        if (line == ".") {
          data = false;
          // Recorded only at the closing dot, and before any upper-casing, so the text keeps its
          // case and counts as spoken once it is complete.
          record("SPEAK " + text);
          reply = "225-" + std::to_string(++messages) + "\r\n225 OK MESSAGE QUEUED\r\n";
          write(c, reply.data(), reply.size());
          // Returning makes serve() close this connection and accept the next. The message count
          // carries on across connections, so only the first message of all causes a hang-up.
          if (hangUp && messages == 1) return;  // the dispatcher restarts
          continue;
        }
        text += (text.empty() ? "" : "\n") + line;
        continue;
      }
      // Commands are case-insensitive.
      for (char& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      record(line);
      if (line == "SPEAK") {
        data = true;
        text.clear();
        reply = "230 OK RECEIVING DATA\r\n";
      } else if (line == "QUIT") {
        reply = "231 HAPPY HACKING\r\n";
        write(c, reply.data(), reply.size());
        return;
      } else if (line.rfind("HISTORY GET CLIENT_ID", 0) == 0) {
        reply = "240-1\r\n240 OK CLIENT ID SENT\r\n";
      } else {
        reply = "200 OK\r\n";
      }
      write(c, reply.data(), reply.size());
    }
  }

  void record(const std::string& line) {
    if (std::getenv("FAKE_SPD_DEBUG")) std::fprintf(stderr, "spd< %s\n", line.c_str());
    std::lock_guard lock(mu);
    log.push_back(line);
  }

  // The commands that matter for speaking, in order.
  std::vector<std::string> speech() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    // The space after SPEAK matters: the bare command is logged too, and only the entry with the
    // finished text should count.
    for (const auto& l : log)
      if (l.rfind("SPEAK ", 0) == 0 || l.rfind("CANCEL", 0) == 0) out.push_back(l);
    return out;
  }

  // Counts all messages since the start, not new ones, which is why the tests wait for 1, then 2,
  // then 3. Gives up after ten seconds.
  bool waitSpoken(std::size_t n) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      std::size_t spoken = 0;
      for (const auto& l : speech()) spoken += l.rfind("SPEAK ", 0) == 0;
      if (spoken >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  bool hangUp;
  std::string dir, path;
  int listener = -1;
  std::thread server;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  int messages = 0;
  std::mutex mu;
  std::vector<std::string> log;
};

// The address travels through the process environment, so it is removed after each test and does
// not reach the next one.
struct DesktopVoice : ::testing::Test {
  void SetUp() override { platform::Use(platform::Backend::Desktop); }
  void TearDown() override { unsetenv("SPEECHD_ADDRESS"); }
  void use(const fakeDispatcher& d) { setenv("SPEECHD_ADDRESS", ("unix_socket:" + d.path).c_str(), 1); }
};

TEST_F(DesktopVoice, EachLineCancelsTheOneBefore) {
  fakeDispatcher d(false);
  use(d);
  {
    auto sp = platform::NewSpeaker();
    sp->Say("Vantory. Loading Test car");
    ASSERT_TRUE(d.waitSpoken(1));
    sp->Say("Idle 750 RPM.");
    ASSERT_TRUE(d.waitSpoken(2));
    // With false no CANCEL SELF goes out ahead of the text; the default sends one even before the
    // very first line.
    sp->Say("queued behind", false);
    ASSERT_TRUE(d.waitSpoken(3));
  }
  EXPECT_EQ(d.speech(), (std::vector<std::string>{"CANCEL SELF", "SPEAK Vantory. Loading Test car", "CANCEL SELF",
                                                  "SPEAK Idle 750 RPM.", "SPEAK queued behind"}));
  EXPECT_EQ(d.connections, 1);
}

TEST_F(DesktopVoice, AFailedLineReconnectsAndIsSpokenAgain) {
  fakeDispatcher d(true);
  use(d);
  {
    auto sp = platform::NewSpeaker();
    sp->Say("first");
    ASSERT_TRUE(d.waitSpoken(1));
    std::this_thread::sleep_for(50ms);  // the dispatcher has hung up by now
    sp->Say("second");
    ASSERT_TRUE(d.waitSpoken(2));
  }
  auto speech = d.speech();
  // A lower bound, since the log also holds the cancels; the last entry and the connection count
  // carry the check.
  ASSERT_GE(speech.size(), 2u);
  EXPECT_EQ(speech.back(), "SPEAK second");
  EXPECT_EQ(d.connections, 2);
}

}  // namespace
