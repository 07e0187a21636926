/*
 * Turns the text of a retry-after value into a wait. retryAfter tries the value as a whole number,
 * then as a date in one of three layouts, and falls back to a default; capWait limits a wait.
 * retryDelay is the strict counterpart, which takes a positive number of seconds or nothing. The
 * parsers report failure as an empty optional, and the current time is passed in by the caller.
 */
#include "api/retry.h"

#include <array>
#include <cctype>
#include <string>

#include "platform/trim.h"

namespace vantrel::api {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Walks a date text against a layout, piece by piece; any mismatch spoils it.
class Cursor {
 public:
  // Keeps a view, so the text must outlive the cursor.
  explicit Cursor(std::string_view text) : s_(text) {}
  bool ok() const { return ok_; }
  // Leftover text counts as a mismatch. As a failure is never reset, a whole chain of pieces can
  // run unchecked and be judged once, here.
  bool done() const { return ok_ && s_.empty(); }

  // A literal; each blank in it stands for one or more blanks in the text.
  Cursor& lit(std::string_view text) {
    for (size_t i = 0; ok_ && i < text.size(); ++i) {
      if (text[i] == ' ') {
        // At least one blank is required and the rest of the run is dropped, which lets a day
        // padded with a blank, as in "Mar  5", match.
        if (s_.empty() || s_.front() != ' ') return fail();
        while (!s_.empty() && s_.front() == ' ') s_.remove_prefix(1);
      } else if (s_.empty() || s_.front() != text[i]) {
        return fail();
      } else {
        s_.remove_prefix(1);
      }
    }
    return *this;
  }
  // From `min` to `max` digits.
  Cursor& num(int& out, size_t min, size_t max) {
    size_t n = 0;
    out = 0;
    // Stops at `max` even when more digits follow: with a maximum of 2, "2024" gives 20 and the
    // remaining "24" fails against the next piece. The small maxima used here also keep `out` from
    // overflowing.
    while (ok_ && n < max && n < s_.size() && std::isdigit(static_cast<unsigned char>(s_[n]))) {
      out = out * 10 + (s_[n] - '0');
      ++n;
    }
    if (n < min) return fail();
    s_.remove_prefix(n);
    return *this;
  }
  // A day name, whole or its first three letters, in any letter case.
  Cursor& dayName(bool whole) {
    for (auto day : kDays) {
      if (!whole) day = day.substr(0, 3);
      if (startsWithFold(day)) {
        s_.remove_prefix(day.size());
        return *this;
      }
    }
    return fail();
  }
  Cursor& month(int& out) {
    for (size_t i = 0; i < kMonths.size(); ++i) {
      if (startsWithFold(kMonths[i])) {
        s_.remove_prefix(3);
        out = static_cast<int>(i) + 1;
        return *this;
      }
    }
    return fail();
  }
  // A zone abbreviation; every one reads as UTC.
  Cursor& zone() {
    size_t n = 0;
    while (n < s_.size() && s_[n] >= 'A' && s_[n] <= 'Z') ++n;
    // Capitals alone are counted, so "GMT" and "CEST" pass while "gmt" and "Z" fail.
    if (n < 3 || n > 5) return fail();
    s_.remove_prefix(n);
    return *this;
  }

 private:
  Cursor& fail() {
    ok_ = false;
    return *this;
  }
  bool startsWithFold(std::string_view word) const {
    if (s_.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(s_[i])) != std::tolower(static_cast<unsigned char>(word[i]))) {
        return false;
      }
    }
    return true;
  }

  std::string_view s_;
  bool ok_ = true;
};

struct Civil {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Checks the ranges the layouts leave open. Lower bounds for the time of day aren't needed,
// because Cursor::num reads no sign.
std::optional<std::chrono::sys_seconds> toTime(const Civil& c) {
  static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  // Must precede the table lookup below, which a month of 0 or 13 would take out of bounds.
  if (c.month < 1 || c.month > 12) return std::nullopt;
  const int monthDays = kDaysIn[c.month - 1] + (c.month == 2 && leap ? 1 : 0);
  // 29 February passes in 2000 and 2024 but not in 1900. A leap second, written as 60, is refused.
  if (c.day < 1 || c.day > monthDays || c.hour > 23 || c.minute > 59 || c.second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(c.year), std::chrono::month(static_cast<unsigned>(c.month)),
                                        std::chrono::day(static_cast<unsigned>(c.day))};
  return std::chrono::sys_days(ymd) + std::chrono::hours(c.hour) + std::chrono::minutes(c.minute) +
         std::chrono::seconds(c.second);
}

// The time from `now` until `date`, 0 once it has passed. Counted in whole seconds first: a date
// a few centuries away lies beyond what nanoseconds can hold and gives the largest wait.
std::chrono::nanoseconds untilDate(std::chrono::sys_seconds date, SystemTime now) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  // floor rounds down before 1970 as well, so the fraction subtracted at the end is never
  // negative.
  const auto nowSeconds = std::chrono::floor<seconds>(now);
  const seconds whole = date - nowSeconds;  // `now` lies within the second that follows nowSeconds
  if (whole <= 0s) return 0s;
  constexpr seconds kLongest = std::chrono::duration_cast<seconds>(nanoseconds::max());
  // From here on the conversion to nanoseconds could overflow; below this limit it fits.
  if (whole >= kLongest) return nanoseconds::max();
  // With `now` at 10.4 s and the date at 12 s, `whole` is 2 s and the wait 2 - 0.4 = 1.6 s.
  return std::chrono::duration_cast<nanoseconds>(whole) - (now - nowSeconds);
}

}  // namespace

// The whole text must be an optional sign and digits: "+5" gives 5, while "5s", " 5" and a lone
// "-" give nothing.
std::optional<std::int64_t> parseInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate negatively so the most negative value fits.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "12" the value goes 0, -1, -12 and is negated on return. Overflow gives nothing rather
    // than a wrapped number.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  // 9223372036854775808 without a minus reaches this value, whose negation doesn't fit.
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

// Each layout starts again at the front with its own cursor. They share `c`, which does no harm
// because a layout that matches has set all six fields. Once one matches, an impossible date such
// as 31 February ends the search. The day name must be a real one but isn't compared with the
// date.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text) {
  Civil c;
  {
    Cursor k(text);
    // Matches "Tue, 05 Mar 2024 07:08:09 GMT".
    k.dayName(false).lit(", ").num(c.day, 2, 2).lit(" ").month(c.month).lit(" ").num(c.year, 4, 4);
    k.lit(" ").num(c.hour, 1, 2).lit(":").num(c.minute, 2, 2).lit(":").num(c.second, 2, 2);
    k.lit(" GMT");
    if (k.done()) return toTime(c);
  }
  {
    Cursor k(text);
    // Matches "Tuesday, 05-Mar-24 07:08:09 GMT".
    k.dayName(true).lit(", ").num(c.day, 2, 2).lit("-").month(c.month).lit("-").num(c.year, 2, 2);
    k.lit(" ").num(c.hour, 1, 2).lit(":").num(c.minute, 2, 2).lit(":").num(c.second, 2, 2);
    k.lit(" ").zone();
    if (k.done()) {
      // Two-digit years pivot at 69: 69 becomes 1969 and 68 becomes 2068.
      c.year += c.year >= 69 ? 1900 : 2000;
      return toTime(c);
    }
  }
  {
    Cursor k(text);
    // Matches "Tue Mar  5 07:08:09 2024", which names no zone and is read as UTC.
    k.dayName(false).lit(" ").month(c.month).lit(" ").num(c.day, 1, 2);
    k.lit(" ").num(c.hour, 1, 2).lit(":").num(c.minute, 2, 2).lit(":").num(c.second, 2, 2);
    k.lit(" ").num(c.year, 4, 4);
    if (k.done()) return toTime(c);
  }
  return std::nullopt;
}

std::chrono::nanoseconds retryAfter(std::string_view value, SystemTime now) {
  value = platform::trimSpace(value);
  if (value.empty()) return 1s;
  // Numbers go first; zero and negative ones mean no wait at all.
  if (auto n = parseInt64(value)) {
    if (*n <= 0) return 0s;
    if (*n <= 60) return std::chrono::seconds(*n);
    return 30s;
  }
  if (auto date = parseHttpDate(value)) return untilDate(*date, now);
  return 1s;
}

std::chrono::nanoseconds capWait(std::chrono::nanoseconds wait, std::chrono::nanoseconds cap) {
  // A cap of zero or less stands for the default, not for no waiting.
  if (cap <= std::chrono::nanoseconds::zero()) cap = 30s;
  return std::min(wait, cap);
}

std::optional<std::chrono::nanoseconds> retryDelay(std::string_view value) {
  auto n = parseInt64(platform::trimSpace(value));
  // The upper bound is the largest number of whole seconds whose nanoseconds fit in 64 bits.
  // Dates, zero and unreadable text give nothing, so the caller can tell that no usable delay was
  // sent.
  if (!n || *n < 1 || *n > 9'223'372'036) return std::nullopt;
  return std::chrono::seconds(*n);
}

}  // namespace vantrel::api
