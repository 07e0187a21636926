#pragma once
// The built-in service origins: the only place they are written down. A build may replace them
// (the CMake cache variables of the same names), with HTTPS origins only.

#ifndef VANTREL_API_ORIGIN
#define VANTREL_API_ORIGIN "https://api.vantrel.dev"
#endif
#ifndef VANTREL_RELEASE_ORIGIN
#define VANTREL_RELEASE_ORIGIN "https://releases.vantrel.dev"
#endif

namespace vantrel::config {

// The API origin of a profile that has not stored one of its own.
inline constexpr const char* kDefaultAPIOrigin = VANTREL_API_ORIGIN;
// Where release manifests and archives are downloaded from.
inline constexpr const char* kReleaseOrigin = VANTREL_RELEASE_ORIGIN;

}  // namespace vantrel::config
