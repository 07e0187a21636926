#pragma once
// Token import: a personal access token the user already has is read, verified against the
// profile's origin and, only when the service accepts it, stored. Also the auth package's origin
// rule and the mapping of verification failures, which status and interactive login share.
#include <string>
#include <string_view>

#include "auth/credential_store.h"
#include "auth/verifier.h"
#include "platform/context.h"
#include "platform/io.h"
#include "platform/result.h"

namespace vantrel::auth {

// The outcome of an import or an interactive login.
struct LoginResult {
  SafeIdentity Identity;
  std::string Profile;  // trimmed
  std::string Origin;   // normalized
  // Interactive login only: a replaced token's revocation was not confirmed.
  bool PreviousRevocationUnconfirmed = false;
  // Interactive login only: the login session's logout was not confirmed.
  bool SessionLogoutUnconfirmed = false;
};

// The token import limit, line ending included.
inline constexpr std::size_t kMaxTokenBytes = 8192;

// Reads the token, verifies it and stores it under the origin and profile. The token is never
// put into an error. Every failure is an auth::Error, some marked timed out.
Result<LoginResult> Login(const Context& ctx, io::Reader* input, const std::string& origin, const std::string& profile,
                          CredentialStore* store, Verifier* verifier);

// One line of at most 8,192 bytes including its line ending (one CRLF or LF removed), valid
// UTF-8, kept byte for byte otherwise.
Result<std::string> readToken(io::Reader& input);

// The origin as scheme://host[:port], lower case, without the default port; HTTPS, or HTTP on a
// loopback host. Unlike the configuration's rule a path is refused. Failures are the usage kind.
Result<std::string> normalizeOrigin(std::string_view origin);

struct ProfileOrigin {
  std::string Profile;  // trimmed, not empty
  std::string Origin;   // normalized
};
// The shared first step of login, status and logout: "profile is required", then normalizeOrigin.
Result<ProfileOrigin> normalizeProfileOrigin(std::string_view profile, std::string_view origin);

// A verification failure onto the auth kinds by its exit code (2, 3, 12, 13, or "verify" with
// the code kept), marked timed out as the failure was (except the store kind).
ErrorPtr mapVerifyError(const ErrorPtr& failure);

}  // namespace vantrel::auth
