#pragma once
// The form of the service's personal access tokens (PATs): the fixed prefix, 22 selector
// characters, "_" and 43 characters, all from A-Z, a-z, 0-9, "-" and "_". The selector is the
// public name under which the service revokes a token.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::auth {

inline constexpr std::size_t kSelectorLength = 22;
inline constexpr std::size_t kPATLength = 73;

// Whether every byte is an ASCII letter, an ASCII digit, "-" or "_" (true for the empty text).
bool validPATPart(std::string_view text);
// Exactly 22 bytes of that alphabet.
bool validSelector(std::string_view text);

// The selector of a token in the full 73-character form; nothing for any other text.
std::optional<std::string> selectorFromPAT(std::string_view token);

// The selector of a token that logout may revoke: the prefix, 22 selector bytes and "_" at byte
// 29, at least 31 bytes; what follows byte 29 is not examined.
std::optional<std::string> revocableSelector(std::string_view token);

}  // namespace vantrel::auth
