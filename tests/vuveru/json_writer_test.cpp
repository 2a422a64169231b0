/*
 * Pins the exact text that WriteJSON and jsonNumber produce, and how ReadJSON treats good, cut-off
 * and malformed input. One sample document feeds the golden files, the compact literal and the
 * round trip, so a change to it must be carried into all of them. Numbers and texts then have
 * their own tables of edge cases, and random doubles check that the shortest form loses nothing.
 */
#include "vuveru/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "test_files.h"

namespace vuveru {
namespace {

using testing::readBytes;

// Keys are written in the order they are inserted here, and the tests compare bytes, so even
// moving a line changes the expected output. It mixes a whole double with an integer, and empty
// containers with nested ones.
ordered_json sample() {
  ordered_json j = ordered_json::object();
  j["name"] = "Tom & Jerry <fast>";
  j["whole"] = 3000.0;
  j["count"] = 7;
  j["ratio"] = 2.48;
  j["tiny"] = 1e-7;
  j["huge"] = 1e21;
  j["none"] = nullptr;
  j["empty"] = ordered_json::array();
  j["table"] = ordered_json::object();
  j["rows"] = ordered_json::array({ordered_json::array({1.0, 0.5}), ordered_json::array()});
  // A braced list made only of pairs that start with a string becomes an object, not an array of
  // arrays.
  j["flags"] = ordered_json{{"on", true}, {"off", false}};
  return j;
}

TEST(JsonWriter, IndentedOutputMatchesGoldenBytes) {
  EXPECT_EQ(WriteJSON(sample(), 2), readBytes(VANTORY_FIXTURES "/json_indent2.golden"));
  EXPECT_EQ(WriteJSON(sample(), 1), readBytes(VANTORY_FIXTURES "/json_indent1.golden"));
}

TEST(JsonWriter, CompactOutputIsOneLine) {
  EXPECT_EQ(WriteJSON(sample(), 0),
            R"({"name":"Tom \u0026 Jerry \u003cfast\u003e","whole":3000,"count":7,"ratio":2.48,"tiny":1e-7,)"
            R"("huge":1e+21,"none":null,"empty":[],"table":{},"rows":[[1,0.5],[]],"flags":{"on":true,"off":false}})");
}

TEST(JsonWriter, NumbersAreShortestAndWholeWithoutPoint) {
  struct numberCase {
    double x;
    const char* want;
  };
  // Plain digits are used from 1e-6 up to just below 1e21, and an exponent outside that range:
  // 1e20 is written out in full while 1e21 becomes 1e+21. JSON has no NaN or infinity, so both
  // turn into null.
  const numberCase cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {3000, "3000"},
      {-12.5, "-12.5"},
      {0.1, "0.1"},
      {0.55, "0.55"},
      {0.8, "0.8"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-2.5e22, "-2.5e+22"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(jsonNumber(c.x), c.want);
  }
  // This is -(2^53 + 1), which a double can't hold; a detour through double would end in 992. The
  // next value is the largest uint64_t, beyond the range of int64_t.
  EXPECT_EQ(WriteJSON(ordered_json(int64_t{-9007199254740993}), 0), "-9007199254740993");
  EXPECT_EQ(WriteJSON(ordered_json(uint64_t{18446744073709551615u}), 0), "18446744073709551615");
}

TEST(JsonWriter, EveryNumberReadsBackExactly) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach tiny, huge and subnormal values alike, which a uniform range of
    // doubles would hardly do.
    uint64_t b = bits(rng);
    double x;
    std::memcpy(&x, &b, sizeof x);
    // NaN and infinity are written as null, so they can't be read back as numbers.
    if (!std::isfinite(x)) continue;
    const std::string s = jsonNumber(x);
    ASSERT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
  }
}

TEST(JsonWriter, TextsEscapeMarkupSeparatorsAndBadBytes) {
  struct textCase {
    std::string in;
    const char* want;
  };
  // Strings holding a zero byte need an explicit length, or they would end at it. In the malformed
  // cases each bad byte gets its own replacement: the three bytes of an encoded surrogate give
  // three, not one.
  const textCase cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {"\b\f", R"("\b\f")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\x81", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\x81\""},
      {"\xe2\x80\xa8 \xe2\x80\xa9", R"("\u2028 \u2029")"},
      // Bytes that are not UTF-8, one replacement each.
      {"bad\xff", R"("bad\ufffd")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(WriteJSON(ordered_json(c.in), 0), c.want);
  }
  // Keys are texts too.
  EXPECT_EQ(WriteJSON(ordered_json{{"<k\xff>", 1}}, 0), R"({"\u003ck\ufffd\u003e":1})");
}

TEST(JsonWriter, ReadsBackWhatItWrites) {
  auto back = ReadJSON(WriteJSON(sample(), 2));
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_EQ((*back)["name"], "Tom & Jerry <fast>");
  EXPECT_TRUE((*back)["none"].is_null());
  EXPECT_TRUE((*back)["empty"].is_array());
  EXPECT_EQ((*back)["tiny"].get<double>(), 1e-7);
}

TEST(JsonReader, TakesTheFirstValueAndReportsFaultsShortly) {
  // Reading stops after the first complete value, so the broken text behind it is no error.
  auto first = ReadJSON("{\"a\": 1}\n{garbage");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["a"], 1);

  auto truncated = ReadJSON("{\"a\": [1, 2");
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().msg, "unexpected end of JSON input");
  EXPECT_FALSE(ReadJSON(""));

  auto garbage = ReadJSON("{\n  \"a\": nope}");
  ASSERT_FALSE(garbage);
  // Lines and columns count from 1. The n at column 8 could still begin null; the o at column 9 is
  // where it fails.
  EXPECT_EQ(garbage.error().msg, "invalid JSON at line 2, column 9");

  auto latin1 = ReadJSON("{\"name\": \"caf\xe9\"}");
  ASSERT_TRUE(latin1);
  // The lone byte e9 isn't valid UTF-8; it becomes U+FFFD, written here as its three bytes, and
  // the read still succeeds.
  EXPECT_EQ((*latin1)["name"], "caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace vuveru
