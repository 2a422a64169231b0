#include "app/files.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "vuveru/file_replace.h"

namespace app {

namespace {

constexpr size_t saveQueueSize = 512;

struct fileWriter {
  std::mutex mu;
  std::condition_variable wake, idle;
  std::deque<fileJob> jobs;
  bool busy = false;

  fileWriter() { std::thread([this] { run(); }).detach(); }

  void run() {
    for (;;) {
      fileJob job;
      {
        std::unique_lock l(mu);
        wake.wait(l, [&] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
      }
      write(job);
      {
        std::lock_guard l(mu);
        busy = false;
      }
      idle.notify_all();
    }
  }

  // Every error is ignored: these are small state files, and the next save tries again.
  static void write(const fileJob& job) {
    if (job.append) {
      if (std::FILE* f = std::fopen(job.path.c_str(), "ab")) {
        std::fwrite(job.data.data(), 1, job.data.size(), f);
        std::fclose(f);
      }
      return;
    }
    // Replaced through a synced ".tmp" and a rename, so a crash never leaves half a file.
    (void)vuveru::ReplaceFile(job.path, job.data, job.mode);
  }
};

fileWriter& writer() {
  static fileWriter* w = new fileWriter();  // lives until the process ends, like its thread
  return *w;
}

}  // namespace

bool saveLater(fileJob job) {
  fileWriter& w = writer();
  {
    std::lock_guard l(w.mu);
    if (w.jobs.size() >= saveQueueSize) return false;
    w.jobs.push_back(std::move(job));
  }
  w.wake.notify_one();
  return true;
}

bool waitForSaves(std::chrono::milliseconds timeout) {
  fileWriter& w = writer();
  std::unique_lock l(w.mu);
  return w.idle.wait_for(l, timeout, [&] { return w.jobs.empty() && !w.busy; });
}

}  // namespace app
