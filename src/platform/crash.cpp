// Stacks of all threads: each thread is asked by a signal to record its own backtrace, which the
// asking thread then writes out. The fatal-signal path uses only calls that are safe in a signal
// handler in practice (no allocation, no stdio).
#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

namespace platform {
namespace {

constexpr int maxFrames = 64;

// A function and not a constant, because SIGRTMIN is worked out at run time in glibc.
int captureSignal() { return SIGRTMIN + 4; }

pid_t threadID() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// One capture at a time: the asking thread names the target, the target fills the frames.
struct captureSlot {
  std::atomic<pid_t> target{0};
  std::atomic<int> state{0};  // 0 idle, 1 asked, 2 capturing, 3 done
  // Plain fields, handed over through state: the asked thread fills them in state 2, and the
  // asking thread reads them after it has seen 3.
  void* frames[maxFrames];
  int count = 0;
};
captureSlot slot;

std::atomic<bool> dumpBusy{false};
std::atomic<int> crashFd{-1};
// Id of the first thread to fail, 0 while there is none. It is never reset, because the process
// ends after the report.
std::atomic<pid_t> reporter{0};

// Runs on the asked thread. The id check turns away a late signal from an earlier request, and the
// exchange fails if the asking thread has given up and put the state back to 0. errno is restored
// because the signal can land between a call and the code that looks at its error.
void onCapture(int, siginfo_t*, void*) {
  int saved = errno;
  int asked = 1;
  if (slot.target.load() == threadID() && slot.state.compare_exchange_strong(asked, 2)) {
    slot.count = backtrace(slot.frames, maxFrames);
    slot.state.store(3);
  }
  errno = saved;
}

void pause1ms() {
  timespec ts{0, 1'000'000};
  nanosleep(&ts, nullptr);
}

// Bounded writing: nothing past limit bytes from where the dump started.
struct sink {
  int fd;
  off_t start;
  std::size_t limit;

  bool full() const {
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && static_cast<std::size_t>(at - start) >= limit;
  }
  void text(const char* s, std::size_t n) {
    // The position is asked for each time because backtrace_symbols_fd writes to the descriptor
    // without passing through here. With a limit of 100 and 90 bytes used, a text of 20 is cut to
    // 10. Where the descriptor cannot seek, the limit does not apply.
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      std::size_t used = static_cast<std::size_t>(at - start);
      if (used >= limit) return;
      if (n > limit - used) n = limit - used;
    }
    while (n > 0) {
      ssize_t w = write(fd, s, n);
      if (w <= 0) return;
      s += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  void number(unsigned long long v) {
    char buf[24];
    // Filled from the back, as the lowest digit comes first: 305 lands in buf[21] to buf[23] and
    // leaves i at 21. The do loop gives zero its one digit.
    int i = sizeof buf;
    do {
      buf[--i] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    text(buf + i, sizeof buf - static_cast<std::size_t>(i));
  }
  void hex(unsigned long long v) {
    char buf[18];
    int i = sizeof buf;
    do {
      buf[--i] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v != 0);
    text("0x");
    text(buf + i, sizeof buf - static_cast<std::size_t>(i));
  }
  void frames(void* const* f, int n) {
    // The limit is tested between frames, so the last one can run past it; StackDump cuts its text
    // once more for that reason.
    for (int i = 0; i < n && !full(); ++i) {
      text("    ");
      backtrace_symbols_fd(const_cast<void**>(f + i), 1, fd);
    }
  }
};

void threadHeading(sink& out, pid_t tid, const char* note) {
  char path[64] = "/proc/self/task/";
  char digits[16];
  int n = 0;
  // Collects the digits lowest first, and the loop below copies them back in reverse: 4071 is held
  // as 1, 7, 0, 4.
  for (unsigned v = static_cast<unsigned>(tid); v != 0 || n == 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  std::size_t len = std::strlen(path);
  while (n > 0) path[len++] = digits[--n];
  std::memcpy(path + len, "/comm", 6);
  char name[32] = "";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t r = read(fd, name, sizeof name - 1);
    close(fd);
    if (r > 0) {
      name[r] = '\0';
      if (char* nl = std::strchr(name, '\n')) *nl = '\0';
    }
  }
  out.text("\nThread ");
  out.number(static_cast<unsigned long long>(tid));
  out.text(" (");
  out.text(name);
  out.text(")");
  out.text(note);
  out.text(":\n");
}

void otherThread(sink& out, pid_t tid) {
  threadHeading(out, tid, "");
  slot.count = 0;
  // Set before state becomes 1, so that a late signal to the previous target cannot match the new
  // request.
  slot.target.store(tid);
  slot.state.store(1);
  // Fails when the thread has ended since the directory was read. Nobody will answer then, so the
  // state goes back to idle.
  if (syscall(SYS_tgkill, getpid(), tid, captureSignal()) != 0) {
    slot.state.store(0);
    out.text("    (gone)\n");
    return;
  }
  for (int waited = 0; waited < 500; ++waited) {
    if (slot.state.load() == 3) break;
    pause1ms();
  }
  // After about half a second the request is withdrawn. If the exchange fails, the thread has
  // already begun, and the slot must not be used again until it has finished writing, hence the
  // wait below.
  int asked = 1;
  if (slot.state.compare_exchange_strong(asked, 0)) {
    out.text("    (no answer)\n");
    return;
  }
  while (slot.state.load() != 3) pause1ms();  // it is capturing right now
  out.frames(slot.frames, slot.count);
  slot.state.store(0);
  slot.target.store(0);
}

// Record layout of the getdents64 system call, used because opendir allocates memory. The name
// runs on past its declared single character, within reclen bytes.
struct linuxDirent {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void dumpAll(int fd, std::size_t limit, const char* selfNote) {
  // Another dump (the watchdog's) finishes first; a crash waits for it at most a second.
  for (int i = 0; i < 1000; ++i) {
    bool idle = false;
    if (dumpBusy.compare_exchange_strong(idle, true)) break;
    pause1ms();
  }
  off_t start = lseek(fd, 0, SEEK_CUR);
  // The limit counts from the current position, so what the file already holds does not use it up.
  sink out{fd, start < 0 ? 0 : start, limit};
  const pid_t self = threadID();
  threadHeading(out, self, selfNote);
  void* frames[maxFrames];
  out.frames(frames, backtrace(frames, maxFrames));

  int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buf[4096];
    for (;;) {
      long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        auto* d = reinterpret_cast<linuxDirent*>(buf + at);
        // Moves on before the tests below, so that their continue cannot stay on the same record.
        at += d->reclen;
        if (d->name[0] < '0' || d->name[0] > '9') continue;
        pid_t tid = 0;
        for (const char* c = d->name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
        if (tid == self || out.full()) continue;
        otherThread(out, tid);
      }
    }
    close(dir);
  }
  dumpBusy.store(false);
}

// Has to run before the first capture signal is sent, because the default action of a real-time
// signal is to end the process.
void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The first backtrace loads the unwinder, which must not happen inside a signal handler.
    void* warm[2];
    backtrace(warm, 2);
    struct sigaction sa{};
    sa.sa_sigaction = onCapture;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(captureSignal(), &sa, nullptr);
  });
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Ends the process by the signal itself, so that its parent sees the real cause. A signal is
// blocked while its handler runs, so it is unblocked before raise. Should raise return, the exit
// code follows the shell's custom: 11 gives 139.
[[noreturn]] void dieBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// The first failing thread reports; a second failure (of the report itself or of another thread)
// waits for it or ends the process.
bool claimReport() {
  pid_t none = 0;
  if (reporter.compare_exchange_strong(none, threadID())) return true;
  return false;
}

void onFatal(int sig, siginfo_t* info, void*) {
  if (!claimReport()) {
    // A second thread that fails waits about five seconds, which gives the reporting thread time
    // to finish and end the process. A failure within the report itself comes from the same
    // thread, and waiting for itself would be pointless.
    if (reporter.load() != threadID()) {
      for (int i = 0; i < 5000; ++i) pause1ms();
    }
    dieBy(sig);
  }
  int fd = crashFd.load();
  if (fd >= 0) {
    // The limit is the largest size_t, so the heading is not cut; only the stacks written by
    // dumpAll keep to stackDumpLimit.
    sink out{fd, 0, ~std::size_t{0}};
    out.text("\r\nFatal signal ");
    out.number(static_cast<unsigned long long>(sig));
    out.text(" (");
    out.text(signalName(sig));
    out.text(")");
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) {
      out.text(" at address ");
      out.hex(reinterpret_cast<unsigned long long>(info->si_addr));
    }
    out.text(" in thread ");
    out.number(static_cast<unsigned long long>(threadID()));
    out.text("\r\n");
    dumpAll(fd, stackDumpLimit, " (failed)");
    out.text("\r\n");
    fsync(fd);
  }
  dieBy(sig);
}

std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
  if (claimReport()) {
    int fd = crashFd.load();
    if (fd >= 0) {
      const char* what = "not a standard exception";
      // Holds a copy of the message, because it is written after the catch block and e have gone
      // out of scope. A thrown int, for example, keeps the first text of what.
      std::string keep;
      if (auto e = std::current_exception()) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          keep = ex.what();
          what = keep.c_str();
        } catch (...) {
        }
      } else {
        what = "terminate called without an exception";
      }
      sink out{fd, 0, ~std::size_t{0}};
      out.text("\r\nUncaught exception in thread ");
      out.number(static_cast<unsigned long long>(threadID()));
      out.text(": ");
      out.text(what);
      out.text("\r\n");
      dumpAll(fd, stackDumpLimit, " (failed)");
      out.text("\r\n");
      fsync(fd);
    }
  }
  dieBy(SIGABRT);
}

alignas(16) char altStack[64 * 1024];

}  // namespace

bool OpenCrashFile(const std::string& path, std::string_view header) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  for (std::size_t done = 0; done < header.size();) {
    ssize_t w = write(fd, header.data() + done, header.size() - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  install();
  // The new descriptor is in place before the old one is closed, so crashFd does not name a closed
  // file in between. A later call only swaps the file; the handlers stay as they are.
  int old = crashFd.exchange(fd);
  if (old >= 0) close(old);

  static std::once_flag once;
  std::call_once(once, [] {
    // A stack overflow still gets its report on the thread that set this up.
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = onFatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : fatalSignals) sigaction(sig, &sa, nullptr);
    previousTerminate = std::set_terminate(onTerminate);
  });
  return true;
}

// dumpAll writes to a descriptor, so the text is gathered in a memory file and read back. The
// result is empty if that file cannot be made.
std::string StackDump(std::size_t limit) {
  install();
  int fd = memfd_create("stacks", MFD_CLOEXEC);
  if (fd < 0) return {};
  dumpAll(fd, limit, " (reporting)");
  std::string text;
  off_t size = lseek(fd, 0, SEEK_END);
  if (size > 0) {
    std::size_t n = static_cast<std::size_t>(size) < limit ? static_cast<std::size_t>(size) : limit;
    text.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = pread(fd, text.data() + got, n - got, static_cast<off_t>(got));
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    // Drops the unread rest if reading stopped early, which would otherwise stay in the text as
    // zero bytes.
    text.resize(got);
  }
  close(fd);
  return text;
}

}  // namespace platform
