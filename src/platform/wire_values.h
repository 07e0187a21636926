#pragma once
// The value forms of the service's records: canonical ids, code words and RFC 3339 times.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// The exact decimal form of a number from 1 to 18446744073709551615: digits only, no sign,
// no blanks, no leading zero.
bool isCanonicalID(std::string_view text);

// A code word of service enumerations: 1 to 32 characters of A-Z, 0-9 and "_".
bool isCodeWord(std::string_view text);

// A point in time from an RFC 3339 text, in UTC.
struct UtcTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;    // 0 to 999,999,999

  static UtcTime from(std::chrono::system_clock::time_point t);
  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

// "2026-01-02T03:04:05Z", "2026-01-02T03:04:05.123+01:00": four-digit year, a real calendar
// date, upper-case "T", hours 0-23, minutes and seconds 0-59, optional "." and 1 to 9 or more
// fraction digits (beyond nanoseconds truncated), "Z" or a numeric offset +hh:mm / -hh:mm.
std::optional<UtcTime> parseRFC3339(std::string_view text);
inline bool isRFC3339(std::string_view text) { return parseRFC3339(text).has_value(); }

// RFC 3339 in UTC with as many fraction digits as the instant needs (none for a whole second):
// "2026-01-02T03:04:05Z", "2026-01-02T03:04:05.5Z".
std::string formatRFC3339(const UtcTime& t);

}  // namespace vantrel::platform
