#pragma once
// What every fuzz target shares: the input as text, split into parts, and the check that stops
// the run when a property of the code under test does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace vantrel::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of `text` between NUL bytes, at most `most` (the last keeps the rest).
inline std::vector<std::string_view> splitParts(std::string_view text, std::size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  parts.push_back(text);
  return parts;
}

// Whether a text shown to the user can be checked for holding `secret`: a secret of at least
// eight bytes with a digit, no blank and no letter of the "[redacted]" mark cannot be formed by
// the mark or by the program's own fixed texts, so finding it means it came through unredacted.
inline bool checkableSecret(std::string_view secret) {
  return secret.size() >= 8 && secret.find_first_of("0123456789") != std::string_view::npos &&
         secret.find_first_of(" \t\n\r[redact]") == std::string_view::npos;
}

// A broken property is a finding like a crash: libFuzzer keeps the input that broke it.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

}  // namespace vantrel::fuzz
