#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the probe and returns its wait status; kills it after ten seconds.
int runProbe(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string prog = PLATFORM_PROBE;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "probe hung";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  return status;
}

struct CrashFile : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/vantory-crash-XXXXXX";
    dir = mkdtemp(tmpl);
    file = fs::path(dir) / "crash.txt";
    std::ofstream(file) << "earlier run\r\n";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
  fs::path file;
};

TEST_F(CrashFile, FatalSignalAppendsTheFailureAndEveryThreadsStack) {
  int status = runProbe({"segv", file.string()});
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // dies as it would have
  std::string text = read(file);
  EXPECT_EQ(text.rfind("earlier run\r\n\r\n=== probe started ===\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Fatal signal 11 (SIGSEGV) at address 0x10 in thread"), std::string::npos) << text;
  EXPECT_NE(text.find("(probe-worker) (failed):"), std::string::npos) << text;
  EXPECT_NE(text.find("(probe-parked):"), std::string::npos) << text;
  EXPECT_NE(text.find("probeCrashHere"), std::string::npos) << text;
}

TEST_F(CrashFile, UncaughtExceptionAppendsItsMessageAndTheStacks) {
  int status = runProbe({"throw", file.string()});
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  std::string text = read(file);
  EXPECT_NE(text.find(": probe failure\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Uncaught exception in thread"), std::string::npos) << text;
  EXPECT_NE(text.find("(probe-parked):"), std::string::npos) << text;
  EXPECT_EQ(text.find("Fatal signal"), std::string::npos) << "reported twice:\n" << text;
}

TEST_F(CrashFile, UnopenableFileIsRefused) {
  EXPECT_FALSE(platform::OpenCrashFile(dir + "/no such folder/crash.txt", "header"));
}

TEST(StackDump, NamesEveryThreadAndStaysWithinItsLimit) {
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      pthread_setname_np(pthread_self(), ("dump-" + std::to_string(i)).c_str());
      ++ready;
      while (!stop) std::this_thread::sleep_for(1ms);
    });
  }
  while (ready < 3) std::this_thread::sleep_for(1ms);
  std::string dump = platform::StackDump();
  for (int i = 0; i < 3; ++i) EXPECT_NE(dump.find("(dump-" + std::to_string(i) + "):"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(reporting):"), std::string::npos);
#ifndef VANTORY_TSAN
  // The thread checker keeps a thread of its own that takes no signals, so there it cannot answer.
  EXPECT_EQ(dump.find("(no answer)"), std::string::npos) << dump;
#endif
  EXPECT_LE(platform::StackDump(300).size(), 300u);
  // The threads that were asked keep running normally.
  std::this_thread::sleep_for(5ms);
  stop = true;
  for (auto& t : threads) t.join();
}

}  // namespace
