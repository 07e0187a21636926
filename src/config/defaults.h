#pragma once
// The built-in service origins: the only place they are written down.

namespace vantrel::config {

// The API origin of a profile that has not stored one of its own.
inline constexpr const char* kDefaultAPIOrigin = "https://api.vantrel.dev";
// Where release manifests and archives are downloaded from.
inline constexpr const char* kReleaseOrigin = "https://releases.vantrel.dev";

}  // namespace vantrel::config
