#pragma once
// The waits between the attempts of a read, from the Retry-After answer header.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::api {

using SystemTime = std::chrono::system_clock::time_point;

// A signed decimal integer of 64 bits ("+5", "-3", "42"); nothing else.
std::optional<std::int64_t> parseInt64(std::string_view text);

// An HTTP date in one of its three forms: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994", tried in that order.
// Whole seconds, so any four-digit year fits.
std::optional<std::chrono::sys_seconds> parseHttpDate(std::string_view text);

// The wait a Retry-After value asks for (trimmed): empty 1 s; whole seconds n: 0 for n <= 0, n s
// up to 60, 30 s above; an HTTP date: the time until then (at most the largest duration), 0 once
// passed; anything else 1 s.
std::chrono::nanoseconds retryAfter(std::string_view value, SystemTime now);

// The smaller of the wait and the cap; a cap of 0 or less means 30 s.
std::chrono::nanoseconds capWait(std::chrono::nanoseconds wait, std::chrono::nanoseconds cap);

// The retry delay a 429 answer carries: whole seconds from 1 to 9,223,372,036, uncapped.
std::optional<std::chrono::nanoseconds> retryDelay(std::string_view value);

}  // namespace vantrel::api
