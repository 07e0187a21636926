#pragma once
// Text comparison without regard to letter case.
#include <string_view>

namespace vantrel::platform {

// Whether two UTF-8 texts are equal under Unicode simple case folding (each character compared
// by its case orbit: "ς", "σ" and "Σ" match, as do "K", "k" and the Kelvin sign). Invalid bytes
// count as U+FFFD.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace vantrel::platform
