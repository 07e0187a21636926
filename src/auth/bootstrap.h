#pragma once
// Interactive login: username, password and, where the account has one, an authenticator code
// become a new scoped, expiring personal access token through a short-lived login session. The
// new token is verified and stored like an imported one, a replaced token is revoked, and the
// session is logged out whatever happens. No created token is left behind unaccounted for:
// after a later failure it is revoked, or the outcome is reported as unknown.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "auth/token_import.h"
#include "auth/verifier.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::auth {

using TimePoint = std::chrono::system_clock::time_point;

struct Authentication {
  std::string SessionToken;
  bool MFARequired = false;  // the account needs an authenticator code
};

// The service side of interactive login; abstract so the sequence can be tested without one.
class BootstrapBackend {
 public:
  virtual ~BootstrapBackend() = default;
  // Opens a login session with the credentials.
  virtual Result<Authentication> Authenticate(const Context& ctx, const std::string& origin,
                                              const std::string& username, const std::string& password) = 0;
  // Creates a PAT with the session; the token as received.
  virtual Result<std::string> CreatePAT(const Context& ctx, const std::string& origin, const std::string& session,
                                        const std::string& name, const std::vector<std::string>& scopes,
                                        TimePoint expiresAt) = 0;
  // Ends the session.
  virtual Status LogoutJWT(const Context& ctx, const std::string& origin, const std::string& session) = 0;
  // Proves the session with the authenticator code.
  virtual Status VerifyMFA(const Context& ctx, const std::string& origin, const std::string& session,
                           const std::string& code) = 0;
};

// What a back end may offer besides: revoking a PAT by its selector with the session. Without it
// no revocation can be confirmed.
class BootstrapPATRevoker {
 public:
  virtual ~BootstrapPATRevoker() = default;
  virtual Status RevokePAT(const Context& ctx, const std::string& origin, const std::string& session,
                           const std::string& selector) = 0;
};

struct BootstrapRequest {
  std::string Origin;    // normalized here
  std::string Profile;   // trimmed here
  std::string Username;  // passed on unchanged
  std::string Password;  // passed on unchanged
  std::string PATName;
  std::vector<std::string> Scopes;
  TimePoint ExpiresAt{};
  std::function<TimePoint()> Now;  // empty: the system clock
  std::shared_ptr<auth::BootstrapBackend> Backend;
  std::shared_ptr<auth::CredentialStore> Store;
  std::shared_ptr<auth::Verifier> Verifier;
  // Asks for the authenticator code; empty when nobody can be asked.
  std::function<Result<std::string>(const Context&)> MFACode;
};

// Time each clean-up call (logout, revocation) gets, whatever is left of the command's deadline.
inline constexpr std::chrono::seconds kCleanupBudget{5};

// The login. Errors of the back end, the verifier and MFACode come back unchanged where the
// sequence passes them on; all others are auth::Error values.
Result<LoginResult> BootstrapInteractive(const Context& ctx, const BootstrapRequest& request);

// The early test of the store, before anyone is asked for a password: a store that can check
// itself is checked, one that can only read is read under the key (nothing stored passes).
Status CheckStore(CredentialStore* store, const std::string& origin, const std::string& profile);

// The command's values without its deadline and cancellation, with a deadline of its own.
Context cleanupContext(const Context& ctx);

// The request checks in order; the normalized scopes.
Result<std::vector<std::string>> validateBootstrapInteractive(const BootstrapRequest& request);
// Trimmed, not empty, unique after trimming.
Result<std::vector<std::string>> normalizeBootstrapScopes(const std::vector<std::string>& scopes);

}  // namespace vantrel::auth
