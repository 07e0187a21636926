/*
 * Decodes UTF-8 by hand and builds case-blind comparison and message quoting on that one decoder.
 * nextRune turns a failed decode into U+FFFD and a step of one byte, which equalFold relies on;
 * quote calls the decoder directly because it must still show the raw byte. Both loops move on by
 * at least one byte a turn, so malformed text cannot stall them.
 */
#include "platform/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantrel::platform {

namespace {

// Decodes one UTF-8 sequence at `s[i]`; returns its length, or 0 when the bytes are not valid
// UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeRune(std::string_view s, std::size_t i, char32_t& rune) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  // A stray continuation byte has no valid length, and the size test keeps the reads below inside
  // the text when a sequence is cut off at its end.
  if (len == 0 || i + len > s.size()) return 0;
  if (len == 1) {
    rune = b0;
    return 1;
  }
  // The mask keeps the payload bits of the first byte. For C3 A9, 0x7F >> 2 is 0x1F and leaves 3;
  // the loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t r = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  rune = r;
  return len;
}

locale_t utf8Locale() {
  // Created on first use and kept for the life of the process. It is null when the system lacks
  // this locale, and fold then changes ASCII letters only.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

// One representative of the character's simple case orbit.
char32_t fold(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // The dotted capital I and the dotless small i fold only to themselves.
  if (r == 0x130 || r == 0x131) return r;
  locale_t loc = utf8Locale();
  if (loc == static_cast<locale_t>(0)) return r;
  auto w = static_cast<wint_t>(r);
  // Going up before down joins characters that share a capital: "ς" and "σ" both become "Σ" and
  // then "σ".
  return static_cast<char32_t>(towlower_l(towupper_l(w, loc), loc));
}

void appendHex(std::string& out, const char* format, unsigned long value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

bool isPrintable(char32_t r) {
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

char32_t nextRune(std::string_view s, std::size_t& i) {
  char32_t r = 0;
  const std::size_t len = decodeRune(s, i, r);
  if (len == 0) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return r;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(nextRune(a, i)) != fold(nextRune(b, j))) return false;
  }
  // Both texts must be used up, or "ab" would equal "abc".
  return i == a.size() && j == b.size();
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t r = 0;
    std::size_t len = decodeRune(text, i, r);
    if (len == 0) {
      // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended, so it prints
      // as \xff.
      appendHex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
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

}  // namespace vantrel::platform
