#include "platform/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace vantrel::platform {

namespace {

char32_t nextRune(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t r = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return r;
}

locale_t utf8Locale() {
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
  return static_cast<char32_t>(towlower_l(towupper_l(w, loc), loc));
}

}  // namespace

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(nextRune(a, i)) != fold(nextRune(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace vantrel::platform
