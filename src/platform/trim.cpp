/*
 * Trims Unicode white space from both ends of UTF-8 text, decoding just the characters it looks
 * at. The backward scan finds where the last character starts and lets the forward measure judge
 * it, so both ends follow one rule. The result is a view into the caller's text and lives no
 * longer than that text.
 */
#include "platform/trim.h"

#include <cstdint>

namespace vantrel::platform {

bool isWhiteSpace(char32_t r) {
  switch (r) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Length of the white-space character that starts at `pos`, or 0.
std::size_t spaceAt(std::string_view s, std::size_t pos) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[pos + i]); };
  std::size_t left = s.size() - pos;
  if (b(0) < 0x80) return isWhiteSpace(b(0)) ? 1 : 0;
  // For C2 A0 this gives (2 << 6) | 0x20 = 0xA0, the no-break space, of length 2.
  if (left >= 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
    return isWhiteSpace(((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu)) ? 2 : 0;
  }
  if (left >= 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
    return isWhiteSpace(((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)) ? 3 : 0;
  }
  return 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    std::size_t start = end - len;
    if ((static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) continue;  // inside a character
    // The length must reach exactly to `end`: after the bytes 20 80 the blank measures 1, not 2,
    // so the stray byte stays.
    return spaceAt(s.substr(0, end), start) == len ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t n = spaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vantrel::platform
