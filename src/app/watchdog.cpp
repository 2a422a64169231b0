// The stall watchdog and the crash file.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdio>

#include "app/app.h"
#include "app/version.h"
#include "platform/crash.h"

namespace app {

// Wakes once a second until stopping is set, so shutdown may wait about a second for it. The beat
// is read through atomic loads, not under the application lock, so a tick stuck holding that lock
// can still be noticed.
void App::watchdog() {
  bool reported = false;
  while (!stopping.load()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int64_t beat = heartbeat.load();
    if (beat == 0) continue;
    int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The tick stores wall-clock time for the report, but the age is also taken from the
    // monotonic clock, so a clock change never fakes or hides a stall.
    double wallAge = double(nowNs - beat) / 1e9;
    double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastBeatSteady.load()).count();
    // A steady stamp still at its default has not been set yet. Measured from there the age would
    // be the clock's whole reading and look like a stall, so the wall-clock age stands in.
    if (lastBeatSteady.load() == std::chrono::steady_clock::time_point{}) age = wallAge;
    if (age < 3) {
      reported = false;
      continue;
    }
    // One report per stall: later checks do nothing until a beat younger than 3 seconds clears the
    // flag.
    if (reported) continue;
    std::tm tm = fmt::localtime(std::time(nullptr));
    std::filesystem::path path = dir / "logs" / fmt::format("stall {:%Y-%m-%d %H%M%S}.txt", tm);
    std::string text = fmt::format("Vantory {}: the physics thread stopped for {:.1f} s.\r\n\r\n", gameVersion, age);
    text += platform::StackDump(platform::stackDumpLimit);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    speak("The game has stalled. A report was saved in the logs folder.");
    reported = true;
  }
}

void App::crashOutput() {
  std::tm tm = fmt::localtime(std::time(nullptr));
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Twelve-hour clock: hours 0 and 12 both give 12, and 15 gives 3. AM or PM is told from the
  // 24-hour value.
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::string header = fmt::format("\r\n=== Vantory {} started {} {}, {} {}:{:02}:{:02} {} ===\r\n", gameVersion,
                                   months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900, hour, tm.tm_min, tm.tm_sec,
                                   tm.tm_hour < 12 ? "AM" : "PM");
  platform::OpenCrashFile((dir / "logs" / "crash.txt").string(), header);
}

}  // namespace app
