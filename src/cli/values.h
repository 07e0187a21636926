#pragma once
// Readers of flag values. Their error texts are the ones users of other command-line tools
// already know (`strconv.ParseBool: parsing "x": invalid syntax`), so they are kept exactly.
#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace vantrel::cli {

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
Result<bool> parseBool(std::string_view text);

// A signed 64-bit integer; an optional sign, then decimal, or 0x / 0o / 0b / leading-0 octal,
// with "_" allowed between digits.
Result<std::int64_t> parseInt(std::string_view text);

}  // namespace vantrel::cli
