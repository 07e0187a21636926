#pragma once
// White space as the program's readers understand it: the Unicode White_Space characters, so a
// no-break space pasted around a name or an origin is trimmed like a blank.
#include <string>
#include <string_view>

namespace vantrel::platform {

// Whether a character has the Unicode White_Space property.
bool isWhiteSpace(char32_t r);

// `text` without white space at either end.
std::string_view trimSpace(std::string_view text);
// Whether `text` holds nothing but white space.
inline bool isBlank(std::string_view text) { return trimSpace(text).empty(); }

}  // namespace vantrel::platform
