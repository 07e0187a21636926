/*
 * Rewrites arbitrary bytes as text that a terminal shows without acting on it. The main loop
 * copies runs of printable ASCII whole, and decodes one UTF-8 sequence wherever a run stops. The
 * decoded length decides first: zero means an invalid byte, which is replaced, and otherwise the
 * code point is either escaped or its original bytes are copied. Each pass moves forward by at
 * least one byte, so the loop ends on any input.
 */
#include <algorithm>
#include <iterator>

#include "output/human.h"
#include "platform/ascii_run.h"

namespace vantrel::output {

namespace {

struct Range {
  char32_t lo;
  char32_t hi;
};

// Unicode general category Cf (format characters), sorted.
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

constexpr char32_t kReplacement = 0xFFFD;

bool mustEscape(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || isFormatCharacter(cp);
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at `s[i]`; `len` 0 means the byte at `i` starts none.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the end
  // of the text fails the ordinary checks.
  auto at = [&](std::size_t k) -> unsigned char { return i + k < s.size() ? s[i + k] : 0; };
  unsigned char b0 = at(0);
  len = 0;
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  // C0 and C1 are left out because they could only encode ASCII in two bytes. They and stray
  // continuation bytes reach the final return with `len` still 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!continuation(at(1))) return kReplacement;
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | (at(1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned char b1 = at(1);
    // After E0, a second byte below A0 would encode a value under U+0800 that fits in two bytes.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (b1 < lo || b1 > hi || !continuation(at(2))) return kReplacement;
    len = 3;
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (at(2) & 0x3F);
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned char b1 = at(1);
    // F0 90 starts at U+10000, the first value that needs four bytes, and F4 8F ends at U+10FFFF,
    // the last code point.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !continuation(at(2)) || !continuation(at(3))) return kReplacement;
    len = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(at(2) & 0x3F) << 6) | (at(3) & 0x3F);
  }
  return kReplacement;
}

void appendEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  for (char32_t v = cp; v != 0 || n < 4; v >>= 4) digits[n++] = kHex[v & 0xF];
  out += "\\u";
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

bool isFormatCharacter(char32_t cp) {
  // Finds the first range that starts after `cp`, so only the one before it can contain `cp`. This
  // relies on sorted, disjoint ranges: 0x200D stops at 0x202A, and the previous range ends at
  // 0x200F.
  auto it =
      std::upper_bound(std::begin(kFormat), std::end(kFormat), cp, [](char32_t v, const Range& r) { return v < r.lo; });
  return it != std::begin(kFormat) && cp <= std::prev(it)->hi;
}

void appendSanitized(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII runs are copied as they are.
    std::size_t run = platform::printableAsciiRun<false>(text.data() + i, text.size() - i);
    out.append(text, i, run);
    i += run;
    if (i == text.size()) break;

    std::size_t len = 0;
    char32_t cp = decode(text, i, len);
    // The length is tested, not the code point, since a genuine U+FFFD in the text decodes to the
    // same value with length 3.
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD in place of the one invalid byte
      // Only one byte is skipped, so decoding resumes at the next: E2 82 41 gives two replacement
      // characters and then "A".
      i += 1;
      continue;
    }
    if (mustEscape(cp)) {
      appendEscape(out, cp);
    } else {
      out.append(text, i, len);
    }
    i += len;
  }
}

std::string sanitizeHuman(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendSanitized(out, text);
  return out;
}

}  // namespace vantrel::output
