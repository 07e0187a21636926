/*
 * Checks the validators for values received as text: numeric IDs, code words and RFC 3339 times.
 * The tables pair accepted spellings with near misses that a looser parser would let through. The
 * last test goes beyond yes or no and compares parsed times as UTC seconds and nanoseconds.
 */
#include "platform/wire_values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vantrel::platform {
namespace {

TEST(RulesTest, CanonicalIDs) {
  struct Case {
    const char* text;
    bool ok;
  };
  // An ID is a decimal number from 1 to 2^64-1 in its one shortest spelling. 18446744073709551615
  // passes and the next number fails, though both have 20 digits, so counting digits is not
  // enough.
  const Case cases[] = {
      {"1", true},
      {"18446744073709551615", true},
      {"42", true},
      {"0", false},
      {"", false},
      {"01", false},
      {"+1", false},
      {"-1", false},
      {" 1", false},
      {"1 ", false},
      {"1_000", false},
      {"0x1F", false},
      {"1e3", false},
      {"18446744073709551616", false},
      {"99999999999999999999", false},
      {"100000000000000000000", false},
      {"\xD9\xA1", false},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isCanonicalID(c.text), c.ok);
  }
}

TEST(RulesTest, CodeWords) {
  EXPECT_TRUE(isCodeWord("GITLAB"));
  EXPECT_TRUE(isCodeWord("A_1"));
  EXPECT_TRUE(isCodeWord(std::string(32, 'X')));
  EXPECT_FALSE(isCodeWord(std::string(33, 'X')));
  EXPECT_FALSE(isCodeWord(""));
  EXPECT_FALSE(isCodeWord("gitlab"));
  EXPECT_FALSE(isCodeWord("A B"));
  EXPECT_FALSE(isCodeWord("A-B"));
  // These two bytes are a capital A with diaeresis, an upper-case letter outside ASCII.
  EXPECT_FALSE(isCodeWord("\xC3\x84"));
}

TEST(RulesTest, RFC3339Times) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Days are checked against month and leap year, so February 29 passes in 2024 and fails in 2023.
  // Second 60 is refused, and ten fraction digits are accepted although nanoseconds hold nine.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", true},
      {"2026-01-02T03:04:05.123+01:00", true},
      {"2026-01-02T03:04:05.1234567891Z", true},
      {"2024-02-29T00:00:00-23:59", true},
      {"0000-01-01T00:00:00Z", true},
      {"2023-02-29T00:00:00Z", false},
      {"2026-04-31T00:00:00Z", false},
      {"2026-13-01T00:00:00Z", false},
      {"2026-00-01T00:00:00Z", false},
      {"2026-01-00T00:00:00Z", false},
      {"2026-01-02T24:00:00Z", false},
      {"2026-01-02T03:60:00Z", false},
      {"2026-01-02T03:04:60Z", false},
      {"2026-01-02t03:04:05Z", false},
      {"2026-01-02T03:04:05z", false},
      {"2026-01-02 03:04:05Z", false},
      {"2026-01-02T03:04:05", false},
      {"2026-01-02T03:04Z", false},
      {"2026-01-02T03:04:05.Z", false},
      {"2026-01-02T03:04:05,5Z", false},
      {"2026-01-02T03:04:05+0100", false},
      {"2026-01-02T03:04:05+24:00", false},
      {"2026-01-02T03:04:05+01:60", false},
      {"2026-01-02T03:04:05Z ", false},
      {"26-01-02T03:04:05Z", false},
      {"2026-1-02T03:04:05Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isRFC3339(c.text), c.ok);
  }
}

TEST(RulesTest, RFC3339TimesConvertToUtc) {
  auto a = parseRFC3339("2026-01-02T03:04:05.5+01:00");
  auto b = parseRFC3339("2026-01-02T02:04:05.500Z");
  ASSERT_TRUE(a && b);
  // Taking the one-hour offset from 03:04:05 gives 02:04:05 UTC, and ".5" and ".500" both mean
  // 500000000 nanoseconds.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->seconds, 1767319445);
  EXPECT_EQ(a->nanos, 500000000);
  // Times before 1970 have negative seconds.
  EXPECT_EQ(parseRFC3339("1969-12-31T23:59:59Z")->seconds, -1);
  // With equal seconds, the nanoseconds decide the order.
  EXPECT_LT(*parseRFC3339("2026-01-02T03:04:05Z"), *parseRFC3339("2026-01-02T03:04:05.000000001Z"));

  const auto now =
      std::chrono::system_clock::time_point(std::chrono::seconds(1767319445)) + std::chrono::milliseconds(500);
  EXPECT_EQ(UtcTime::from(now), *b);
}

}  // namespace
}  // namespace vantrel::platform
