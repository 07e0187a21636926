#pragma once
// The HTTP side of interactive login: the service's login session, code check, PAT creation,
// logout and revocation. Every failure becomes an auth::Error; the service's own texts never
// reach a message, only its status, its code and its retry delay.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/client.h"
#include "auth/bootstrap.h"
#include "platform/http.h"

namespace vantrel::auth {

class HTTPBootstrapBackend final : public BootstrapBackend, public BootstrapPATRevoker {
 public:
  // Without an HTTP client every call's API client makes its own.
  explicit HTTPBootstrapBackend(std::optional<platform::HttpClient> http = std::nullopt) : http_(std::move(http)) {}

  // POST /rest/auth/token without a token; the trimmed session token must not be empty. Here and
  // in VerifyMFA an answer that never came is the network kind (marked when the deadline ended it).
  Result<Authentication> Authenticate(const Context& ctx, const std::string& origin, const std::string& username,
                                      const std::string& password) override;
  // POST /rest/user/personal-access-tokens. A created token whose answer cannot be trusted is
  // revoked (exit 13), or reported as an unknown clean-up outcome (exit 10).
  Result<std::string> CreatePAT(const Context& ctx, const std::string& origin, const std::string& session,
                                const std::string& name, const std::vector<std::string>& scopes,
                                TimePoint expiresAt) override;
  // POST /rest/auth/logout with "{}"; the status must be "ok".
  Status LogoutJWT(const Context& ctx, const std::string& origin, const std::string& session) override;
  // POST /rest/auth/mfa; a 403 is MFA_CODE_REJECTED.
  Status VerifyMFA(const Context& ctx, const std::string& origin, const std::string& session,
                   const std::string& code) override;
  // DELETE /rest/user/personal-access-tokens/{selector}; any 2xx.
  Status RevokePAT(const Context& ctx, const std::string& origin, const std::string& session,
                   const std::string& selector) override;

  // A fixed text: formatting the back end never shows its client.
  std::string toString() const { return "HTTPBootstrapBackend"; }

 private:
  Status post(const Context& ctx, const std::string& origin, const std::string& session, std::string_view path,
              const json::Value& body, api::Output* out) const;

  std::optional<platform::HttpClient> http_;
};

inline std::ostream& operator<<(std::ostream& os, const HTTPBootstrapBackend& b) { return os << b.toString(); }

// Never fails.
Result<std::shared_ptr<BootstrapBackend>> NewHTTPBootstrapBackend(
    std::optional<platform::HttpClient> http = std::nullopt);

// A failed login request onto the auth kinds, first rule that applies: no API error 13; unknown
// outcome 10; 403 EMAIL_NOT_VERIFIED 4; 429 TOO_MANY_TOTP_FAILURES 8 with the wait; 401, 403,
// 423 or authentication 3; network 9 (time-out kept); retryable 8; else 13.
ErrorPtr mapBootstrapAPIError(const ErrorPtr& failure);
// As mapBootstrapAPIError, but a 403 that maps to UNAUTHENTICATED is MFA_CODE_REJECTED.
ErrorPtr mapMFAError(const ErrorPtr& failure);
// "too many wrong authenticator codes for this account; try again " and "later" or "in <wait>".
ErrorPtr totpLimitError(std::chrono::nanoseconds delay);
// The delay rounded up: "1 second", "59 seconds", "1 minute", "2 minutes".
std::string formatWait(std::chrono::nanoseconds delay);

}  // namespace vantrel::auth
