/*
 * Requires from_chars to consume the whole text, so "12x", an empty field and leading spaces give
 * none.
 */
#include "racing/number.h"

#include <charconv>
#include <cmath>

namespace racing {

std::optional<double> finiteNumber(std::string_view s) {
  double x = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

}  // namespace racing
