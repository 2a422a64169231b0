#pragma once
// What the career rules' tests share: time stamps from their text and a new player's career.
#include <gtest/gtest.h>

#include <string_view>

#include "career/career.h"

namespace career::testing {

inline Time at(std::string_view stamp) {
  auto t = ParseTime(stamp);
  EXPECT_TRUE(t.has_value()) << stamp;
  return t.value_or(Time{});
}

// The evening the tests' races are run.
inline const Time now = at("2026-12-20T21:05:00-05:00");

// A career begun the day before at its home track, with the given money.
inline Career fresh(int64_t money = 10'000, std::string_view home = "Keystone Raceway Park") {
  Career c = New(at("2026-12-19T17:00:00-05:00"), std::string(home), "Street Sedan (career)", "Street Sedan");
  c.Money = money;
  return c;
}

}  // namespace career::testing
