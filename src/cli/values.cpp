/*
 * Turns the text of a flag into a bool or a signed 64-bit number, or into an error that quotes the
 * whole text as given. parseInt strips the sign and base prefix, then accumulates the magnitude
 * unsigned and applies the sign last. It skips underscores while reading and has underscoresOK
 * check their places afterwards on the full text.
 */
#include "cli/values.h"

#include <string>

#include "cli/command.h"

namespace vantrel::cli {

namespace {

Status syntaxError(const char* fn, std::string_view text) {
  return makeError(std::string("strconv.") + fn + ": parsing " + quote(text) + ": invalid syntax");
}

Status rangeError(const char* fn, std::string_view text) {
  return makeError(std::string("strconv.") + fn + ": parsing " + quote(text) + ": value out of range");
}

// Setting this bit makes an ASCII capital small; no byte other than a letter lands in 'a'..'z', so
// range tests on the result are exact.
char lower(char c) { return static_cast<char>(c | 0x20); }

// "_" may only stand between digits (a base prefix counts as a digit).
bool underscoresOK(std::string_view s) {
  // The kind of the last character: '^' none yet, '0' digit or base prefix, '_' underscore, '!'
  // anything else. "0x_1F" passes, "1__2" fails at the second underscore and "1_" at the final
  // test.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

}  // namespace

Result<bool> parseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") return false;
  return syntaxError("ParseBool", text);
}

Result<std::int64_t> parseInt(std::string_view text) {
  static constexpr const char* kFn = "ParseInt";
  std::string_view s = text;
  if (s.empty()) return syntaxError(kFn, text);
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntaxError(kFn, text);

  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      // A lone "0" also comes here: nothing is left to read and the result is 0. "010" gives 8,
      // while "08" and "0x" fail on the digit test.
      base = 8;
      s.remove_prefix(1);
    }
  }

  std::uint64_t n = 0;
  bool underscores = false;
  const std::uint64_t limit = std::uint64_t{1} << 63;  // the magnitude of the most negative value
  for (char c : s) {
    unsigned digit;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a' + 10);
    } else {
      return syntaxError(kFn, text);
    }
    if (digit >= base) return syntaxError(kFn, text);
    // Tests before multiplying, so n never wraps or passes limit. In decimal, after
    // 922337203685477580 a digit 8 reaches limit exactly, and a 9 is out of range.
    if (n > (limit - digit) / base) return rangeError(kFn, text);
    n = n * base + digit;
  }
  if (underscores && !underscoresOK(text)) return syntaxError(kFn, text);
  if (!negative && n == limit) return rangeError(kFn, text);
  // 2^63 has no positive int64 form to negate, so it is mapped to INT64_MIN directly.
  if (negative) return n == limit ? INT64_MIN : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

}  // namespace vantrel::cli
