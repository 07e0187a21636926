#pragma once
// The length of the leading run of printable ASCII (0x20-0x7E), the common case of every text
// the output writes, measured eight bytes at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel::platform {

// With `jsonPlain`, '"' and '\' also end the run (the JSON writer escapes them).
template <bool jsonPlain>
[[gnu::always_inline]] inline std::size_t printableAsciiRun(const char* p, std::size_t n) {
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
    return stop != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (stops(i)) break;
  }
  // The last few bytes of a text of eight or more as one word that overlaps the one before.
  if (i < n && i >= 8 && i + 8 > n && !stops(n - 8)) return n;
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
