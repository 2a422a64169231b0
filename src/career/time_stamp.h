#pragma once
// Moments as the career keeps them: the instant and the clock offset of the zone it was taken in,
// so a money log read on another computer still says the time the player saw.
#include <cstdint>
#include <string>
#include <string_view>

#include "career/error.h"

namespace career {

// 0001-01-01T00:00:00Z, the time a file without one reads as.
inline constexpr int64_t zeroUnixSeconds = -62'135'596'800;

struct Time {
  int64_t unixSeconds = zeroUnixSeconds;
  int32_t nanos = 0;          // 0 to 999,999,999
  int32_t offsetSeconds = 0;  // east of UTC

  bool operator==(const Time&) const = default;
};

// Now on the system clock, in the local zone.
Time Now();
// The moment in the local zone that was in force then.
Time InLocalZone(int64_t unixSeconds, int32_t nanos);

// RFC 3339 with up to nine fraction digits (trailing zeros dropped) and the offset, Z for UTC.
// Fails for a year outside 0 to 9999, which the format cannot write.
Result<std::string> FormatTime(const Time& t);
Result<Time> ParseTime(std::string_view text);

// The local clock of the moment in its own zone, as "Dec 5 3:07 PM".
std::string ClockWords(const Time& t);

}  // namespace career
