#pragma once
// Test support for whole programs: child processes with their output on a pipe, and a virtual
// X server of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clk = std::chrono::steady_clock;

inline std::optional<std::string> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= p.size();) {
    std::size_t end = p.find(':', at);
    if (end == std::string::npos) end = p.size();
    fs::path candidate = fs::path(p.substr(at, end - at)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return std::nullopt;
}

// A child process with its standard output on a pipe; killed when it goes out of scope.
struct child {
  pid_t pid = -1;
  int out = -1;
  std::string buffered;

  // With errors, standard error goes to the same pipe, so the test reads all a player's console shows.
  child(const std::vector<std::string>& args, const std::string& display, int keepFd = -1,
        const std::vector<std::pair<std::string, std::string>>& env = {}, bool errors = false) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (display == "none") {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
      } else if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
      }
      // SDL and Xlib keep some memory until exit by design; under the sanitizer that is no finding.
      setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(p[1], 1);
      dup2(errors ? p[1] : null, 2);
      if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
      setpgid(0, 0);
      std::vector<char*> argv;
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(p[1]);
    out = p[0];
  }
  child(const child&) = delete;
  ~child() { stop(); }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      const auto deadline = clk::now() + 3s;
      while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (clk::now() > deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(5ms);
      }
      pid = -1;
    }
    if (out >= 0) close(out);
    out = -1;
  }

  // The next line of output, or nothing at the deadline or the end of output.
  std::optional<std::string> line(clk::duration timeout) {
    const auto deadline = clk::now() + timeout;
    for (;;) {
      if (auto nl = buffered.find('\n'); nl != std::string::npos) {
        std::string l = buffered.substr(0, nl);
        buffered.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clk::now()).count();
      if (left <= 0 || out < 0) return std::nullopt;
      pollfd pf{out, POLLIN, 0};
      if (poll(&pf, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffered.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Waits until the process has ended its own work: its main thread has exited. The kernel may
  // still be reaping its other threads, which for a low-priority one on a busy machine has taken
  // seconds; wait gives the status once that is done.
  bool ended(clk::duration timeout) {
    const auto deadline = clk::now() + timeout;
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    while (clk::now() < deadline) {
      char buf[512] = "";
      int fd = open(stat.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return true;  // reaped already
      ssize_t n = read(fd, buf, sizeof buf - 1);
      close(fd);
      // The state follows the name, which is in parentheses and may hold anything.
      if (const char* close = n > 0 ? std::strrchr(buf, ')') : nullptr; close && (close[2] == 'Z' || close[2] == 'X'))
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Waits for the process to end on its own; its exit status, or nothing at the deadline.
  std::optional<int> wait(clk::duration timeout) {
    const auto deadline = clk::now() + timeout;
    int status = 0;
    while (clk::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
};


// Starts Xvfb on a display it picks itself; the display name (":5"), or empty when it did not start.
inline std::string startXvfb(std::optional<child>& server) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return "";
  server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(p[1]), "-screen", "0", "640x480x24",
                                          "-nolisten", "tcp", "-noreset"},
                 "", p[1]);
  close(p[1]);
  std::string number;
  const auto deadline = clk::now() + 15s;
  while (clk::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd pf{p[0], POLLIN, 0};
    if (poll(&pf, 1, 100) <= 0) continue;
    char buf[32];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(p[0]);
  if (number.find('\n') == std::string::npos) return "";
  return std::string(":").append(number, 0, number.find('\n'));
}

}  // namespace testsupport
