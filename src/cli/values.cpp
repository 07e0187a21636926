#include "cli/values.h"

#include <cstdio>
#include <string>

#include "cli/command.h"

namespace vantrel::cli {

namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns its length, or 0 when the bytes are not valid
// UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeRune(std::string_view s, std::size_t i, char32_t& rune) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  if (len == 1) {
    rune = b0;
    return 1;
  }
  char32_t r = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  rune = r;
  return len;
}

// Whether a rune is shown as it is: not a control, format, separator (other than the ASCII
// blank) or private-use character.
bool printable(char32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0)) return false;
  if (r < 0xA0) return true;
  static constexpr struct {
    char32_t from, to;
  } kHidden[] = {
      {0xA0, 0xA0},     {0xAD, 0xAD},     {0x600, 0x605},   {0x61C, 0x61C},   {0x6DD, 0x6DD},      {0x70F, 0x70F},
      {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F},    {0x3000, 0x3000},
      {0xE000, 0xF8FF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xF0000, 0x10FFFF},
  };
  for (const auto& range : kHidden)
    if (r >= range.from && r <= range.to) return false;
  return true;
}

void appendHex(std::string& out, const char* format, unsigned long value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

Status syntaxError(const char* fn, std::string_view text) {
  return makeError(std::string("strconv.") + fn + ": parsing " + quote(text) + ": invalid syntax");
}

Status rangeError(const char* fn, std::string_view text) {
  return makeError(std::string("strconv.") + fn + ": parsing " + quote(text) + ": value out of range");
}

char lower(char c) { return static_cast<char>(c | 0x20); }

// "_" may only stand between digits (a base prefix counts as a digit).
bool underscoresOK(std::string_view s) {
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

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t r = 0;
    std::size_t len = decodeRune(text, i, r);
    if (len == 0) {
      appendHex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (printable(r)) {
      out.append(text.substr(i, len));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            appendHex(out, "\\x%02x", r);
          } else if (r < 0x10000) {
            appendHex(out, "\\u%04x", r);
          } else {
            appendHex(out, "\\U%08x", r);
          }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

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
    if (n > (limit - digit) / base) return rangeError(kFn, text);
    n = n * base + digit;
  }
  if (underscores && !underscoresOK(text)) return syntaxError(kFn, text);
  if (!negative && n == limit) return rangeError(kFn, text);
  if (negative) return n == limit ? INT64_MIN : -static_cast<std::int64_t>(n);
  return static_cast<std::int64_t>(n);
}

}  // namespace vantrel::cli
