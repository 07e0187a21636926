/*
 * Splits a count of seconds since 1970 into a day number and a time of day, turns the day number
 * into a calendar date, and writes both as UTC text.
 */
#include "commands/core/time_text.h"

#include <cstdint>
#include <cstdio>

namespace vantrel::commands::core {

namespace {

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's civil_from_days).
Civil civilFromDays(std::int64_t z) {
  // Moves day 0 to 0000-03-01, so that a leap day ends its year. For 1970-01-01, z becomes 719468:
  // era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1, month 1 and year 369 + 1600 + 1
  // = 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Plain division rounds toward zero. For -1 second this gives day -1, leaving 86399 seconds, or
// 1969-12-31 at 23:59:59.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string formatTimeValue(const platform::UtcTime& t) {
  const std::int64_t days = floorDiv(t.seconds, 86400);
  const std::int64_t secs = t.seconds - days * 86400;
  const Civil c = civilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(c.year), c.month, c.day,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  std::string out = buf;
  // Zero is skipped because stripping its digits would leave a bare point; 500000000 becomes
  // ".500000000" and then ".5".
  if (t.nanos > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", static_cast<int>(t.nanos));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

}  // namespace vantrel::commands::core
