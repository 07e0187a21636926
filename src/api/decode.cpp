/*
 * Turns members of parsed JSON objects, and short texts such as IDs and times, into checked
 * values. bindMembers finds the value for each wanted name in one pass, and the read functions
 * then turn such a value into a Member that keeps absent, null and filled apart. A wrong type or a
 * number out of range is reported through the return value, which callers must check before they
 * use the result. Times take a separate path: fields are read and range-checked first, and only
 * then counted as seconds since 1970. The functions share constants but no changing state.
 */
#include "api/decode.h"

#include <algorithm>
#include <charconv>

namespace vantrel::api {

namespace {

// Independent of the locale, unlike std::tolower; bytes of multi-byte characters pass through
// unchanged.
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The two non-ASCII characters whose simple case folding reaches an ASCII letter.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // U+212A folds to "k"
constexpr std::string_view kLongS = "\xC5\xBF";       // U+017F folds to "s"

}  // namespace

// Compares without regard to case, including the two special characters above. These take 3 and 2
// bytes for one letter, so a key that uses them is longer than the name: equal lengths need only
// the bytewise loop, and a shorter key cannot match.
bool keyMatchesFold(std::string_view key, std::string_view name) {
  if (key.size() == name.size()) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (lowerASCII(key[i]) != lowerASCII(name[i])) return false;
    }
    return true;
  }
  if (key.size() < name.size()) return false;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < key.size() && j < name.size()) {
    const char want = lowerASCII(name[j]);
    // For the name "key" and a key of U+212A followed by "ey", this step moves i to 3 and j to 1;
    // the last two letters then match one by one and both texts end together.
    if (want == 'k' && key.substr(i, kKelvin.size()) == kKelvin) {
      i += kKelvin.size();
    } else if (want == 's' && key.substr(i, kLongS.size()) == kLongS) {
      i += kLongS.size();
    } else if (lowerASCII(key[i]) == want) {
      ++i;
    } else {
      return false;
    }
    ++j;
  }
  // Both must be used up: the key "keys" leaves the loop with one byte over and does not match
  // "key".
  return i == key.size() && j == name.size();
}

// A member whose value is null counts as there, and an empty list of keys holds for any object.
bool hasKeys(JsonRef object, std::span<const std::string_view> keys) {
  if (!object.isObject()) return false;
  for (std::string_view key : keys) {
    if (!object.find(key).present()) return false;
  }
  return true;
}

bool hasKeys(JsonRef object, std::initializer_list<std::string_view> keys) {
  return hasKeys(object, std::span<const std::string_view>(keys.begin(), keys.size()));
}

// `out` needs a slot for each name; `exact` may be empty, or else needs as many entries. The last
// matching member wins, even over an exact one: {"id":1,"ID":2} leaves 2 in the slot for "id",
// with its `exact` entry still true.
void bindMembers(JsonRef object, std::span<const std::string_view> names, std::span<JsonRef> out,
                 std::span<bool> exact) {
  for (JsonRef& slot : out) slot = JsonRef();
  for (bool& seen : exact) seen = false;
  object.forEachMember([&](const JsonMember& m) {
    // Only a key with non-ASCII bytes can fold onto a shorter name.
    const bool ascii =
        std::all_of(m.key.begin(), m.key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The value names.size() means that no folded match was found. The first one is only
    // remembered while the scan goes on, because a later name may match exactly: for the names
    // "ID" and "id", the key "id" goes to the second.
    std::size_t folded = names.size();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (m.key.size() == names[i].size()) {
        if (m.key == names[i]) {
          out[i] = m.value;
          if (!exact.empty()) exact[i] = true;
          return;
        }
        if (folded == names.size() && keyMatchesFold(m.key, names[i])) folded = i;
      } else if (!ascii && folded == names.size() && keyMatchesFold(m.key, names[i])) {
        folded = i;
      }
    }
    if (folded < names.size()) out[folded] = m.value;
  });
}

// Absent and null both succeed and differ in `present`. A wrong type returns false but leaves
// `out` looking like null, so the result must be checked. The other read functions keep the same
// rule.
bool readString(JsonRef v, Member<std::string>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isString()) return false;
  out.value.emplace(v.text());
  return true;
}

bool readBool(JsonRef v, Member<bool>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isBool()) return false;
  out.value = v.boolean();
  return true;
}

std::optional<std::int64_t> integerValue(JsonRef v) {
  if (!v.isIntegerToken()) return std::nullopt;
  const std::string_view t = v.text();
  std::int64_t value = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  // 9223372036854775808 is one too large and gives nothing, as does a token that is read only in
  // part.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

bool readInt64(JsonRef v, Member<std::int64_t>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  out.value = integerValue(v);
  return out.value.has_value();
}

bool readNumber(JsonRef v, Member<double>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isNumber()) return false;
  const std::string_view t = v.text();
  double value = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  // A number beyond the range of double, such as 1e400, is refused rather than turned into
  // infinity.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out.value = value;
  return true;
}

bool readStringList(JsonRef v, Member<std::vector<std::string>>& out) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  auto list = decodeList<std::string>(v, [](JsonRef e) -> std::optional<std::string> {
    // A null element is no string either, so it gets no value here, although null in place of the
    // whole list is accepted.
    if (!e.isString()) return std::nullopt;
    return std::string(e.text());
  });
  if (!list) return false;
  out.value = std::move(*list);
  return true;
}

// Accepts 1 to the largest unsigned 64-bit number in its one plain spelling, so "0" and "007" are
// refused and equal IDs are equal texts.
bool isCanonicalID(std::string_view text) {
  static constexpr std::string_view kMax = "18446744073709551615";
  if (text.empty() || text.size() > kMax.size() || text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Texts of equal length made of digits sort as their numbers do, so no conversion that could
  // overflow is needed.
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
  // Callers may pass a position near or past the end; the bound is tested before any character is
  // read.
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
  // The month indexes the table, so it must be 1 to 12; parseRFC3339 tests that earlier in the
  // same condition.
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969 with
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted first: year -1 must fall in era -1,
  // which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<UtcTime> parseRFC3339(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The length test stands before the first direct index, so the separators can be read without
  // further checks. Lower-case "t" is refused.
  if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) ||
      t[16] != ':' || !digits(t, 17, 2, second)) {
    return std::nullopt;
  }
  // A leap second, written as 60, is refused too.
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
      // ".25" adds 2 * 100000000 and 5 * 10000000, which is 250000000. After nine digits the scale
      // is 0, so further digits are accepted but cut off without rounding.
      nanos += (t[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  // A time without a zone names no instant and is refused.
  if (at == t.size()) return std::nullopt;
  int offset = 0;
  if (t[at] == 'Z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    int oh, om;
    if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2, om) || oh > 23 ||
        om > 59) {
      return std::nullopt;
    }
    // `at` must still point at the sign here. "+02:00" gives 7200, which is subtracted below, so
    // 12:00:00+02:00 becomes 10:00:00 UTC.
    offset = (oh * 60 + om) * 60 * (t[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  UtcTime out;
  out.seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                minute * 60 + second - offset;
  out.nanos = nanos;
  return out;
}

UtcTime UtcTime::from(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  // Rounding down keeps `nanos` from going negative before 1970: a quarter second before the epoch
  // gives seconds -1 and nanos 750000000.
  const auto secs = std::chrono::floor<std::chrono::seconds>(ns);
  UtcTime out;
  out.seconds = secs.count();
  out.nanos = static_cast<std::int32_t>((ns - secs).count());
  return out;
}

}  // namespace vantrel::api
