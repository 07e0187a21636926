#pragma once
// The length of the leading run of printable ASCII (0x20-0x7E), the common case of every text
// the output writes and the reader scans, measured sixteen or eight bytes at a time.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::platform {

// With `jsonPlain`, '"' and '\' also end the run (the JSON writer escapes them).
template <bool jsonPlain>
[[gnu::always_inline]] inline std::size_t printableAsciiRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed: bytes of 0x80 and above are negative, so "below 0x20" catches them too.
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    if constexpr (jsonPlain) {
      stop = _mm_or_si128(stop,
                          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    }
    if (const int mask = _mm_movemask_epi8(stop); mask != 0)
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  auto stops = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, p + at, 8);
    // A byte below 0x20 borrows into its high bit; bytes of 0x80 and above have it set already.
    std::uint64_t stop = ((w - 0x20 * kOnes) | w) & kHigh;
    stop |= hasZero(w ^ (0x7F * kOnes));
    if constexpr (jsonPlain) stop |= hasZero(w ^ ('"' * kOnes)) | hasZero(w ^ ('\\' * kOnes));
    return stop;
  };
  for (; i + 8 <= n; i += 8) {
    if (const std::uint64_t stop = stops(i); stop != 0) {
      // The lowest flagged byte is a true stop (a borrow only runs upwards from one).
      if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(stop) / 8;
      break;
    }
  }
  // The last few bytes of a text of eight or more as one word that overlaps the one before.
  if (i < n && i >= 8 && i + 8 > n && stops(n - 8) == 0) return n;
  for (; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x7F) break;
    if constexpr (jsonPlain) {
      if (c == '"' || c == '\\') break;
    }
  }
  return i;
}

}  // namespace vantrel::platform
