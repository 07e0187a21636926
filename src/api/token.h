#pragma once
// The form of the service's personal access tokens: this prefix, 22 selector characters, "_" and
// 43 characters, all from A-Z, a-z, 0-9, "-" and "_" (73 in all).
#include <string_view>

namespace vantrel::api {

inline constexpr std::string_view kTokenPrefix = "vtrlpat";

}  // namespace vantrel::api
