#pragma once
// Text comparison without regard to letter case, and texts quoted for messages.
#include <string>
#include <string_view>

namespace vantrel::platform {

// Whether two UTF-8 texts are equal under Unicode simple case folding (each character compared
// by its case orbit: "ς", "σ" and "Σ" match, as do "K", "k" and the Kelvin sign). Invalid bytes
// count as U+FFFD.
bool equalFold(std::string_view a, std::string_view b);

// Formats like %q: the text in double quotes with backslash escapes.
std::string quote(std::string_view text);

}  // namespace vantrel::platform
