#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

#include "app/app.h"
#include "app/trimmed.h"

namespace app {

// Trimmed, cut before the first line feed, and trimmed again, so a carriage return before
// that line feed is never spoken.
std::string firstLine(std::string_view text) {
  const std::string t = trimmed(text);
  return trimmed(std::string_view(t).substr(0, t.find('\n')));
}

std::string thousands(int64_t n) {
  if (n % 1000 == 0) return fmt::format("{} thousand", n / 1000);
  return fmt::format("{:.1f} thousand", double(n) / 1000);
}

std::string slipDate(int64_t unixNs) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::time_t(unixNs / 1'000'000'000);
  std::tm tm = fmt::localtime(t);
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{} {}, {} {}:{:02} {}", months[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900, hour, tm.tm_min,
                     tm.tm_hour < 12 ? "AM" : "PM");
}

bool isRepeatable(uint16_t vk) { return vk == 8 || vk == 33 || vk == 34 || (vk >= 37 && vk <= 40); }

}  // namespace app
