/*
 * Checks the helpers that turn command-line text into values and back: quoting, booleans, 64-bit
 * integers and durations. The tests walk lists of inputs and compare the exact value or the exact
 * error text. The boolean and integer refusals build their expected message with quote, which has
 * its own test here, so a change in quoting moves those messages too. Formatted durations are
 * parsed again to show that the two directions agree.
 */
#include "cli/values.h"

#include <gtest/gtest.h>

#include <limits>

#include "cli/command.h"
#include "cli/duration.h"

namespace vantrel::cli {
namespace {

using std::chrono::nanoseconds;

// The NUL case passes its length, since a plain C string would end at the zero byte. Bytes that
// are not valid UTF-8 are escaped one by one: 0xc3 opens a two-byte sequence, but "(" cannot
// continue it, so only 0xc3 becomes \xc3 and the bracket stays.
TEST(QuoteTest, EscapesLikePercentQ) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "runner", R"("runner")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named controls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls", std::string("\x01\x1b\x7f", 3), R"("\x01\x1b\x7f")"},
      {"nul", std::string("a\0b", 3), R"("a\x00b")"},
      {"printable unicode kept", "gr\u00fc\u00df \u6771", "\"gr\u00fc\u00df \u6771\""},
      {"invisible unicode escaped", "a\u00a0b\u200bc\u2028", R"("a\u00a0b\u200bc\u2028")"},
      {"beyond the basic plane", "\U0001F600\U000F0000", "\"\U0001F600\\U000f0000\""},
      {"invalid utf-8 bytes", "\xff\xc3(", R"("\xff\xc3(")"},
      {"overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80", R"("\xc0\xaf\xed\xa0\x80")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

// Matching is by listed spelling, not by ignoring case, so "tRUE" fails while "TRUE" and "True"
// pass. Blanks are not trimmed.
TEST(ParseBoolTest, AcceptsTheUsualSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*parseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*parseBool(f)) << f;
  for (const char* bad : {"", "yes", "tRUE", " true", "2"}) {
    Result<bool> r = parseBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error()->message(), "strconv.ParseBool: parsing " + quote(bad) + ": invalid syntax");
  }
}

// The prefix picks the base, and a bare leading zero means octal: "017" is 1*8+7 = 15. An
// underscore may also follow the prefix, as in "0x_ff". The last input has a magnitude one above
// INT64_MAX, so it must not be read as a positive number and then negated.
TEST(ParseIntTest, ReadsSignsBasesAndSeparators) {
  struct Case {
    const char* in;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_ff", 255},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Result<std::int64_t> r = parseInt(c.in);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(*r, c.want);
  }
}

// Wrong form and excess size are told apart by the reason. "08" is a syntax error because the
// leading zero makes it octal, and an underscore at either end or doubled is one too. One step
// past either limit is a range error.
TEST(ParseIntTest, RefusesWithTheReadersText) {
  struct Case {
    const char* in;
    const char* reason;
  } cases[] = {
      {"", "invalid syntax"},
      {"x", "invalid syntax"},
      {"-", "invalid syntax"},
      {"12a", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"99999999999999999999999", "value out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Result<std::int64_t> r = parseInt(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->message(), std::string("strconv.ParseInt: parsing ") + quote(c.in) + ": " + c.reason);
  }
}

// A duration is a sum of number and unit pairs with one sign in front for the whole.
// "1h2m3s4ms5us6ns" gives 3600+120+3 = 3723 seconds plus 4'005'006 nanoseconds. The micro sign and
// the Greek mu are both accepted for microseconds. 3000000h is about 1.08e19 ns, above the limit
// of about 9.22e18, so it is held at INT64_MAX.
TEST(ParseDurationTest, ReadsUnitSequences) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  struct Case {
    const char* in;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"30s", 30 * kSecond},
      {"5m", 300 * kSecond},
      {"1h30m", 5400 * kSecond},
      {"300ms", 300'000'000},
      {"-1.5h", -5400 * kSecond},
      {"+2s", 2 * kSecond},
      {"1.5s", 1'500'000'000},
      {".5s", 500'000'000},
      {"1.s", kSecond},
      {"10ns", 10},
      {"7us", 7'000},
      {"7\u00b5s", 7'000},
      {"7\u03bcs", 7'000},
      {"1h2m3s4ms5us6ns", 3723 * kSecond + 4'005'006},
      {"0.000000001s", 1},
      {"1.0000000001s", kSecond},  // digits past the nanosecond are dropped
      {"9223372036854775807ns", INT64_MAX},
      {"3000000h", INT64_MAX},  // saturates instead of wrapping
      {"99999999999999999999999h", INT64_MAX},
      {"-3000000h", INT64_MIN},
      {"-9223372036854775808ns", INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Result<nanoseconds> r = parseDuration(c.in);
    ASSERT_TRUE(r.ok()) << r.error()->message();
    EXPECT_EQ(r->count(), c.want);
  }
}

// A unit runs up to the next digit or dot, which is why "1s-2s" reports "s-" and "3 s" reports "
// s" with its blank. A number without a unit is refused unless it is a plain zero.
TEST(ParseDurationTest, RefusesWithTheReadersText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", R"(time: invalid duration "")"},
      {"soon", R"(time: invalid duration "soon")"},
      {"-", R"(time: invalid duration "-")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1h30", R"(time: missing unit in duration "1h30")"},
      {"5x", R"(time: unknown unit "x" in duration "5x")"},
      {"3 s", R"(time: unknown unit " s" in duration "3 s")"},
      {"1sec", R"(time: unknown unit "sec" in duration "1sec")"},
      {"s", R"(time: invalid duration "s")"},
      {"1s-2s", R"(time: unknown unit "s-" in duration "1s-2s")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Result<nanoseconds> r = parseDuration(c.in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->message(), c.want);
  }
}

// Below one second a single smaller unit is used, so 1500 gives 1.5 microseconds. From an hour up,
// zero minutes and seconds are still written, as in "1h0m0s", while trailing zeros of a fraction
// are dropped.
TEST(FormatDurationTest, WritesTheShortestReadableForm) {
  struct Case {
    std::int64_t in;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {1'500, "1.5\u00b5s"},
      {300'000'000, "300ms"},
      {1'500'000'000, "1.5s"},
      {30'000'000'000, "30s"},
      {90'000'000'000, "1m30s"},
      {3'600'000'000'000, "1h0m0s"},
      {-5'400'000'000'000, "-1h30m0s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatDuration(nanoseconds(c.in)), c.want);
    // The text must read back to the very same count, down to the last nanosecond at both ends of
    // the range.
    Result<nanoseconds> back = parseDuration(c.want);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->count(), c.in);
  }
}

}  // namespace
}  // namespace vantrel::cli
