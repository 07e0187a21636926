#pragma once
// Request ids: "req_" and 32 random lower-case hexadecimal digits, or "req_" and the Unix time in
// nanoseconds when the random source fails.
#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace vantrel::api {

std::string randomRequestId();

// The id from 16 random bytes (high nibble first), or from the time when there are none.
std::string requestIdFrom(const std::optional<std::array<unsigned char, 16>>& bytes,
                          std::chrono::system_clock::time_point now);

}  // namespace vantrel::api
