/*
 * Joins origin and profile into one lookup key; only the origin is normalized or trimmed, the
 * profile goes in byte for byte.
 */
#include "auth/credential_store.h"
#include "config/origin.h"
#include "platform/trim.h"

namespace vantrel::auth {

std::string credentialKey(std::string_view origin, std::string_view profile) {
  auto normalized = config::normalizeOrigin(origin);
  std::string key = normalized ? *normalized : std::string(platform::trimSpace(origin));
  key += '|';
  key += profile;
  return key;
}

}  // namespace vantrel::auth
