/*
 * Converts between duration text and a signed 64-bit count of nanoseconds, in both directions.
 * Parsing strips one sign, then eats number-and-unit pairs from the front of the text, adding them
 * up in 128 bits and clamping to the 64-bit range only at the end. Formatting builds its string
 * from right to left, splitting digits off the low end of the count. The two directions share no
 * state.
 */
#include "cli/duration.h"

#include <cstdint>
#include <limits>

#include "cli/command.h"

namespace vantrel::cli {

namespace {

using u128 = unsigned __int128;

// Anything above this magnitude no longer fits; sums are capped here so they cannot wrap.
constexpr u128 kCap = u128{1} << 64;

struct Unit {
  std::string_view name;
  std::uint64_t nanos;
};

// clang-format off
constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1'000},
    {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},  // Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
};
// clang-format on

bool isDigit(char c) { return c >= '0' && c <= '9'; }

ErrorPtr invalid(std::string_view orig) { return makeError("time: invalid duration " + quote(orig)); }

}  // namespace

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  // Kept whole because every refusal quotes the full input, sign included, while `s` shrinks as it
  // is read.
  const std::string_view orig = text;
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one value accepted without a unit, so "-0" passes too, while "00" goes on to the
  // loop and is refused for its missing unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid(orig);

  u128 total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid(orig);
    u128 whole = 0;
    std::size_t digits = 0;
    while (digits < s.size() && isDigit(s[digits])) {
      whole = whole * 10 + static_cast<unsigned>(s[digits] - '0');
      // Capping after every digit keeps `whole` at 2^64 or less, so the next multiplication by ten
      // cannot wrap however long the number is.
      if (whole > kCap) whole = kCap;
      ++digits;
    }
    bool hasWhole = digits > 0;
    s.remove_prefix(digits);

    // The fraction keeps as many digits as fit; the rest cannot change the result.
    std::uint64_t fraction = 0;
    double scale = 1;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t i = 0;
      for (; i < s.size() && isDigit(s[i]); ++i) {
        // Skipped digits leave `fraction` and `scale` alone, so their ratio holds, but `i` still
        // counts them and they are removed from the text below.
        if (fraction > (std::numeric_limits<std::uint64_t>::max() / 10) - 9) continue;
        fraction = fraction * 10 + static_cast<unsigned>(s[i] - '0');
        scale *= 10;
      }
      hasFraction = i > 0;
      s.remove_prefix(i);
    }
    // "1.s" and ".5s" are both fine; only a dot with no digit on either side is refused.
    if (!hasWhole && !hasFraction) return invalid(orig);

    // A unit runs to the next digit or dot, so "1h30m" splits before the 3. A sign or blank inside
    // the text becomes part of the unit name: "1h-30m" is refused for the unit "h-".
    std::size_t unitLen = 0;
    while (unitLen < s.size() && s[unitLen] != '.' && !isDigit(s[unitLen])) ++unitLen;
    if (unitLen == 0) return makeError("time: missing unit in duration " + quote(orig));
    std::string_view unitName = s.substr(0, unitLen);
    s.remove_prefix(unitLen);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits)
      if (u.name == unitName) unit = &u;
    if (unit == nullptr) return makeError("time: unknown unit " + quote(unitName) + " in duration " + quote(orig));

    // For "1.5h" the whole part gives 3.6e12 and the fraction 5 * (3.6e12 / 10) = 1.8e12. The cast
    // below drops anything under a nanosecond, so "0.5ns" adds 0.
    u128 part = whole * unit->nanos;
    if (fraction > 0)
      part += static_cast<u128>(static_cast<double>(fraction) * (static_cast<double>(unit->nanos) / scale));
    total += part;
    if (total > kCap) total = kCap;
  }

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    // The lowest value has a magnitude one above the highest, so it is returned directly; casting
    // that magnitude and negating it would not fit.
    if (total >= static_cast<u128>(kMax) + 1) return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min());
    return std::chrono::nanoseconds(-static_cast<std::int64_t>(total));
  }
  if (total > static_cast<u128>(kMax)) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

namespace {

// Writes v / 10^prec as ".ddd" without trailing zeros (nothing when the fraction is zero) in
// front of `tail`; returns v / 10^prec.
std::uint64_t prependFraction(std::string& tail, std::uint64_t v, int prec) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < prec; ++i) {
    // Digits come off lowest first, and zeros are dropped until the first non-zero one: 1500 with
    // `prec` 3 yields ".5" and returns 1.
    unsigned digit = static_cast<unsigned>(v % 10);
    significant = significant || digit != 0;
    if (significant) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (significant) tail = "." + digits + tail;
  return v;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  const bool negative = n < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the lowest value, which has
  // no positive counterpart in 64 signed bits.
  std::uint64_t u = negative ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  std::string out;
  if (u < 1'000'000'000) {
    int prec;
    std::string unit;
    if (u < 1'000) {
      prec = 0;
      unit = "ns";
    } else if (u < 1'000'000) {
      prec = 3;
      unit = "\u00b5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    out = unit;
    u = prependFraction(out, u, prec);
    out = std::to_string(u) + out;
  } else {
    out = "s";
    u = prependFraction(out, u, 9);
    out = std::to_string(u % 60) + out;
    u /= 60;
    // Larger units appear only when something is left for them, but the smaller ones then stay
    // even at zero: 3600 seconds become "1h0m0s".
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace vantrel::cli
