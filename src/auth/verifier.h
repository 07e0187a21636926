#pragma once
// Identity verification: proves that a personal access token works against an API origin and
// tells who it belongs to and what it may do (GET /rest/user/me).
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/http.h"
#include "platform/json_fields.h"
#include "platform/result.h"
#include "platform/wire_values.h"

namespace vantrel::auth {

// 0001-01-01T00:00:00Z, the instant an unset expiry decodes to.
inline constexpr platform::UtcTime kZeroInstant{-62135596800, 0};

// The facts of a verified token. Its text form never shows the selector or the expiry.
struct CredentialMetadata {
  std::string Type;                 // always "personal_access_token"
  std::string Selector;             // 22 characters of A-Z, a-z, 0-9, "-", "_"
  std::vector<std::string> Scopes;  // trimmed, in the service's order, duplicates kept
  platform::UtcTime ExpiresAt;

  // "type=%s selector_len=%d scopes=%d".
  std::string toString() const;
};

// The verified user. Its text form shows no token and no selector, so it may go into any message.
struct SafeIdentity {
  std::string ID;  // canonical decimal
  std::string Username;
  std::string GivenName;
  std::string FamilyName;
  CredentialMetadata Credential;

  // "id=%s username=%s given=%s family=%s credential=%s".
  std::string toString() const;
};

std::ostream& operator<<(std::ostream& os, const CredentialMetadata& c);
std::ostream& operator<<(std::ostream& os, const SafeIdentity& id);

// Checks a token against the service; abstract so commands can be tested without a service.
class Verifier {
 public:
  virtual ~Verifier() = default;
  // The identity the token belongs to. The origin is used as given (callers normalize it). Every
  // failure is an auth::Error with exit 3, 8, 9 or 13, marked timed out where the request was.
  virtual Result<SafeIdentity> Verify(const Context& ctx, const std::string& origin, const std::string& token) = 0;
};

// The verifier over GET /rest/user/me; a fresh API client per call.
class UserMeVerifier final : public Verifier {
 public:
  // Without an HTTP client the API client makes its own.
  explicit UserMeVerifier(std::optional<platform::HttpClient> http = std::nullopt) : http_(std::move(http)) {}
  Result<SafeIdentity> Verify(const Context& ctx, const std::string& origin, const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
Result<std::shared_ptr<Verifier>> NewUserMeVerifier(std::optional<platform::HttpClient> http = std::nullopt);

// The canonical decimal text of a user id sent as a JSON string or number: ASCII digits only,
// 1 to 2^63 - 1, leading zeros dropped. Nothing for any other value.
std::optional<std::string> ParseUserID(json::JsonRef raw);

// Not empty, and every character a Unicode letter, a Unicode decimal digit, "-", ".", ":" or "_"
// (valid UTF-8 only).
bool validScope(std::string_view scope);
// The trimmed scopes when the list is not empty and each trimmed scope is valid.
std::optional<std::vector<std::string>> normalizeScopes(const std::vector<std::string>& scopes);

// The identity in an answer of GET /rest/user/me. With `exactKeys` every key of the answer and
// of its credential must be sent spelled exactly (the profile read); without, keys match in any
// letter case (the verifier). Every value must be sent, not null, and pass its rule.
std::optional<SafeIdentity> decodeIdentity(json::JsonRef answer, bool exactKeys);
// The verifier's reading of the answer: decodeIdentity without exact keys, or the compatibility
// kind.
Result<SafeIdentity> safeIdentityFromWire(json::JsonRef answer);
// A failed request of the verifier onto the auth kinds: authentication 3, network 9 (time-out
// kept), retryable 8, anything else (403 included) compatibility 13.
ErrorPtr mapUserMeAPIError(const ErrorPtr& failure);

}  // namespace vantrel::auth
