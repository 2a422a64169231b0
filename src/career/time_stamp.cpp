/*
 * Turns moments into RFC 3339 text, back again, and into spoken clock words. A moment is a count
 * of Unix seconds plus an offset; adding the offset gives the wall clock, which civil splits into
 * calendar fields, and ParseTime goes the other way by subtracting it. The helpers rely on floor
 * division, so moments before 1970 split correctly too.
 */
#include "career/time_stamp.h"

#include <chrono>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace career {

namespace {

using namespace std::chrono;

constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// Rounds down where plain division rounds toward zero. Second -1 falls on day -1, leaving 86399
// seconds, which is 23:59:59 on the last day of 1969.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Civil civil(int64_t seconds) {
  const int64_t days = floorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  return {int64_t(int(ymd.year())), unsigned(ymd.month()), unsigned(ymd.day()), unsigned(rest / 3600),
          unsigned(rest / 60 % 60), unsigned(rest % 60)};
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  return sys_days{year{int(y)} / month{m} / day{d}}.time_since_epoch().count();
}

// Reads exactly n digits, with no sign or blank allowed. The bounds are tested first, so callers
// may pass a position past the end.
bool digits(std::string_view s, size_t at, size_t n, int64_t& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

// A zone five hours behind UTC has a wall clock 18,000 seconds less than unixSeconds, so the
// offset comes out as -18000.
Time InLocalZone(int64_t unixSeconds, int32_t nanos) {
  const std::time_t t = std::time_t(unixSeconds);
  const std::tm local = fmt::localtime(t);
  // The zone's offset is how far its wall clock stands from UTC at that moment.
  const int64_t wall = daysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday)) * 86400 +
                       local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return Time{unixSeconds, nanos, int32_t(wall - unixSeconds)};
}

Time Now() {
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return InLocalZone(floorDiv(ns, 1'000'000'000), int32_t(ns - floorDiv(ns, 1'000'000'000) * 1'000'000'000));
}

Result<std::string> FormatTime(const Time& t) {
  // Offsets are written to the minute.
  const int32_t offsetMinutes = t.offsetSeconds / 60;
  // The clock is shifted by the same whole minutes that get written, so the text still names the
  // same instant. An offset of -18030 seconds is cut to -300 minutes, and both clock and suffix
  // use -05:00.
  const Civil c = civil(t.unixSeconds + int64_t(offsetMinutes) * 60);
  if (c.year < 0 || c.year > 9999) return fail(fmt::format("a time of the year {} can't be written", c.year));
  std::string s = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (t.nanos > 0) {
    // Padding to nine digits keeps leading zeros: 1,000 nanoseconds becomes 000001000 and then
    // .000001. The trimming loop must stop, since nanos above 0 leaves a nonzero digit.
    std::string frac = fmt::format("{:09}", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    s += '.' + frac;
  }
  if (offsetMinutes == 0) return s + 'Z';
  // The sign is taken off first, or the division and the remainder would each carry it: -330
  // minutes is written as -05:30.
  const int32_t m = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return s + fmt::format("{}{:02}:{:02}", offsetMinutes < 0 ? '-' : '+', m / 60, m % 60);
}

Result<Time> ParseTime(std::string_view s) {
  const auto bad = [&] { return fail(fmt::format("bad time stamp \"{}\"", s)); };
  int64_t y, mo, d, h, mi, sec;
  // The length test comes before the fixed positions are indexed, so short text fails without a
  // read past its end.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) ||
      s[16] != ':' || !digits(s, 17, 2, sec))
    return bad();
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || sec > 59) return bad();
  // The calendar sets the upper limit on the day, leap years included: 2023-02-29 is refused here.
  if (!year_month_day{year{int(y)} / month{unsigned(mo)} / day{unsigned(d)}}.ok()) return bad();
  size_t at = 19;
  int32_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const size_t from = at;
    // The scale is the worth of the next digit and reaches 0 after the ninth. For .25 the sum is
    // 200,000,000 + 50,000,000.
    int32_t scale = 100'000'000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      nanos += (s[at] - '0') * scale;  // digits past the ninth are below a nanosecond
      scale /= 10;
      ++at;
    }
    if (at == from) return bad();
  }
  int32_t offset = 0;
  if (at < s.size() && s[at] == 'Z') {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int64_t oh, om;
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
        om > 59)
      return bad();
    offset = int32_t((oh * 60 + om) * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return bad();
  }
  // Text left over after the zone makes the whole stamp bad.
  if (at != s.size()) return bad();
  const int64_t wall = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + sec;
  // Noon at -05:00 has an offset of -18000, so subtracting it adds five hours and gives 17:00 UTC.
  return Time{wall - offset, nanos, offset};
}

std::string ClockWords(const Time& t) {
  const Civil c = civil(t.unixSeconds + t.offsetSeconds);
  // Hours 0 and 12 are both said as 12, and 15 becomes 3.
  const unsigned h12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  return fmt::format("{} {} {}:{:02} {}", monthNames[c.month - 1], c.day, h12, c.minute, c.hour < 12 ? "AM" : "PM");
}

}  // namespace career
