#pragma once
// SHA-256 digests, computed by libcrypto opened on first use (dynamic_library.h).
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vantrel::platform {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
Result<std::string> sha256Hex(std::string_view bytes);

}  // namespace vantrel::platform
