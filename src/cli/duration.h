#pragma once
// Durations written with unit suffixes: "300ms", "30s", "1h30m", "-1.5h", "0".
#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::cli {

// A sequence of decimal numbers, each with an optional fraction and a unit (ns, us, µs, ms, s,
// m, h), with an optional sign in front. Values beyond the range of nanoseconds saturate.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

// The shortest form parseDuration reads back: "0s", "1.5s", "1h0m0s", "300ms".
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace vantrel::cli
