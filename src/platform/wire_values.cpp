/*
 * Checks the text forms of ids and code words and converts between RFC 3339 text and UtcTime.
 * Parsing goes from fixed digit positions through a day count to seconds since 1970, and
 * formatting takes the same way back. Both directions round toward the earlier unit, which keeps
 * the time of day and the nanoseconds non-negative for times before 1970.
 */
#include "platform/wire_values.h"

#include <cstdio>
#include <string>

namespace vantrel::platform {

bool isCanonicalID(std::string_view text) {
  static constexpr std::string_view kMax = "18446744073709551615";
  if (text.empty() || text.size() > kMax.size() || text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Texts of equal length that hold only digits sort like their numbers, so no conversion that
  // could overflow is needed: 18446744073709551616 is refused by its last digit.
  return text.size() < kMax.size() || text <= kMax;
}

bool isCodeWord(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
  // Refuses a field that runs past the end, so callers may ask for one before they know the text
  // is long enough.
  if (at + n > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1 to 12, as it indexes the table; parseRFC3339 tests the month before it calls
  // this.
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's civil_from_days).
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days first makes the division by 365 exact at year ends and keeps yoe
  // within 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March here, so 0 is March and 10 is January. Day 0 gives doy 306, mp 10, and
  // so January 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Plain division rounds toward zero: -1 / 86400 is 0, but one second before 1970 belongs to day
// -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<UtcTime> parseRFC3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The length test stands before the first direct index, so the separators up to position 16 can
  // be read.
  if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) ||
      t[16] != ':' || !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int32_t nanos = 0;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t first = at;
    std::int32_t scale = 100000000;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
      // The first digit weighs 100,000,000, so ".5" gives 500,000,000. After nine digits `scale`
      // is 0 and further digits add nothing.
      nanos += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  if (at == t.size()) return std::nullopt;
  int offset = 0;
  if (t[at] == 'Z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    int oh, om;
    // The first digits call proves that two characters follow the sign; the colon's position still
    // needs its own bounds test.
    if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    offset = (oh * 60 + om) * 60 * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  UtcTime out;
  // Local time is ahead of UTC by the offset, so it is subtracted: 03:04:05+01:00 becomes
  // 02:04:05Z.
  out.seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                minute * 60 + second - offset;
  out.nanos = nanos;
  return out;
}

UtcTime UtcTime::from(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  // Floor, not truncation: a quarter second before 1970 becomes seconds -1 and nanos 750,000,000.
  const auto secs = std::chrono::floor<std::chrono::seconds>(ns);
  UtcTime out;
  out.seconds = secs.count();
  out.nanos = static_cast<std::int32_t>((ns - secs).count());
  return out;
}

std::string formatRFC3339(const UtcTime& t) {
  const std::int64_t days = floorDiv(t.seconds, 86400);
  const std::int64_t secs = t.seconds - days * 86400;
  const Civil c = civilFromDays(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(c.year), c.month, c.day,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  std::string out = buf;
  if (t.nanos > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", static_cast<int>(t.nanos));
    // Trailing zeros go, so ".500000000" ends as ".5". As nanos is above 0 here, a non-zero digit
    // stops the loop before the point.
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  out += 'Z';
  return out;
}

}  // namespace vantrel::platform
