#pragma once
// Text comparison without regard to letter case, texts quoted for messages, and the characters
// of UTF-8 text.
#include <string>
#include <string_view>

namespace vantrel::platform {

// Whether two UTF-8 texts are equal under Unicode simple case folding (each character compared
// by its case orbit: "ς", "σ" and "Σ" match, as do "K", "k" and the Kelvin sign). Invalid bytes
// count as U+FFFD.
bool equalFold(std::string_view a, std::string_view b);

// One character of UTF-8 text at `s[i]`, stepping over it; an invalid byte reads as U+FFFD and
// is stepped over alone.
char32_t nextRune(std::string_view s, std::size_t& i);

// Whether a character is shown as it is: not a control, format, separator (other than the ASCII
// blank) or private-use character.
bool isPrintable(char32_t r);

// Formats like %q: the text in double quotes with backslash escapes.
std::string quote(std::string_view text);

}  // namespace vantrel::platform
