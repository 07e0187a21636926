/*
 * Runs the interactive login as a fixed sequence over the back end, verifier and store of the
 * request. BootstrapInteractive finishes its local checks and looks up the old token's selector
 * before it opens a session, then hands the session to withSession and logs out whatever came
 * back. withSession creates, verifies and stores the new token in that order, and turns to the old
 * one last. A non-null Status means failure throughout.
 */
#include "auth/bootstrap.h"

#include <algorithm>
#include <optional>

#include "auth/error.h"
#include "auth/token_form.h"
#include "platform/trim.h"

namespace vantrel::auth {

namespace {

// A flat 8,760 hours: over a leap day the limit falls one day short of a calendar year.
constexpr std::chrono::hours kMaxLifetime{24 * 365};

bool blank(std::string_view text) { return platform::isBlank(text); }

// Revokes a PAT with the login session under a clean-up context of its own; whether the
// service confirmed it. A back end that cannot revoke confirms nothing.
bool revoke(const Context& ctx, BootstrapBackend& backend, const std::string& origin, const std::string& session,
            const std::string& selector) {
  // The two interfaces are unrelated, so this cast succeeds only when the back end's class derives
  // from both.
  auto* revoker = dynamic_cast<BootstrapPATRevoker*>(&backend);
  return revoker != nullptr && revoker->RevokePAT(cleanupContext(ctx), origin, session, selector) == nullptr;
}

// The selector of the token this login replaces: none when nothing is stored, the stored token
// is of another form, or the store cannot read.
Result<std::optional<std::string>> previousSelector(CredentialStore& store, const std::string& key) {
  auto* loader = dynamic_cast<CredentialLoader*>(&store);
  if (loader == nullptr) return std::optional<std::string>();
  auto token = loader->get(key);
  if (!token) {
    // Nothing stored is the normal first login. Any other read failure stops the login, since the
    // token to replace could not be identified.
    if (isNotExist(token.error())) return std::optional<std::string>();
    return storeError();
  }
  return selectorFromPAT(*token);
}

// Everything the login session does before it is logged out.
Result<LoginResult> withSession(const Context& ctx, const BootstrapRequest& req, const ProfileOrigin& target,
                                const std::vector<std::string>& scopes, const Authentication& session,
                                const std::optional<std::string>& previous) {
  BootstrapBackend& backend = *req.Backend;
  const std::string& origin = target.Origin;
  if (session.MFARequired) {
    // Whether a code is needed is known only after Authenticate, so the missing callback is
    // refused here and not among the request checks.
    if (!req.MFACode) return usageError("mfa callback is required");
    auto code = req.MFACode(ctx);
    if (!code) return code.error();
    if (blank(*code)) return usageError("mfa code is required");
    if (Status failed = backend.VerifyMFA(ctx, origin, session.SessionToken, *code)) return failed;
  }

  auto pat = backend.CreatePAT(ctx, origin, session.SessionToken, req.PATName, scopes, req.ExpiresAt);
  if (!pat) return pat.error();
  auto selector = selectorFromPAT(*pat);
  if (!selector) return compatibilityError();

  // Verified before it is stored, so a token that fails here leaves the stored one untouched.
  auto identity = req.Verifier->Verify(ctx, origin, *pat);
  if (!identity) {
    // The verifier's own error is returned only once the revocation is confirmed; otherwise the
    // new token may still be live, and the unknown outcome is reported in its place.
    if (revoke(ctx, backend, origin, session.SessionToken, *selector)) return identity.error();
    return cleanupUnknownOutcomeError();
  }
  if (Status failed = req.Store->set(credentialKey(origin, target.Profile), *pat)) {
    if (revoke(ctx, backend, origin, session.SessionToken, *selector)) return storeWriteError(failed);
    return cleanupUnknownOutcomeError();
  }

  LoginResult result{std::move(*identity), target.Profile, origin};
  // The old token goes only after the new one is stored, so a failure above does not revoke it.
  // With equal selectors the revocation would hit the token just stored.
  if (previous && *previous != *selector) {
    // An unconfirmed revocation does not fail the login; it is only marked on the result.
    result.PreviousRevocationUnconfirmed = !revoke(ctx, backend, origin, session.SessionToken, *previous);
  }
  return result;
}

}  // namespace

Context cleanupContext(const Context& ctx) { return ctx.cleanup(kCleanupBudget); }

Result<std::vector<std::string>> normalizeBootstrapScopes(const std::vector<std::string>& scopes) {
  if (scopes.empty()) return usageError("scopes are required");
  std::vector<std::string> out;
  out.reserve(scopes.size());
  for (const auto& s : scopes) {
    std::string scope(platform::trimSpace(s));
    if (scope.empty()) return usageError("scopes are required");
    // Compared after trimming, so "read" and " read " are refused as duplicates.
    if (std::find(out.begin(), out.end(), scope) != out.end()) return usageError("scopes must be unique");
    out.push_back(std::move(scope));
  }
  return out;
}

Result<std::vector<std::string>> validateBootstrapInteractive(const BootstrapRequest& req) {
  // previousSelector's caller and withSession dereference these pointers without a test, so the
  // checks must come before them.
  if (!req.Backend) return usageError("authentication backend is required");
  if (!req.Store) return usageError("credential store is required");
  if (!req.Verifier) return usageError("credential verifier is required");
  if (blank(req.Username)) return usageError("username is required");
  if (blank(req.Password)) return usageError("password is required");
  if (blank(req.PATName)) return usageError("pat name is required");
  auto scopes = normalizeBootstrapScopes(req.Scopes);
  if (!scopes) return scopes.error();
  // Read once, so both limits use the same moment. An expiry equal to now is refused, one exactly
  // 365 days later is accepted.
  const TimePoint now = req.Now ? req.Now() : std::chrono::system_clock::now();
  if (req.ExpiresAt <= now) return usageError("expiry must be in the future");
  if (req.ExpiresAt > now + kMaxLifetime) return usageError("expiry must be at most 365 days");
  return scopes;
}

Result<LoginResult> BootstrapInteractive(const Context& ctx, const BootstrapRequest& req) {
  auto target = normalizeProfileOrigin(req.Profile, req.Origin);
  if (!target) return target.error();
  auto scopes = validateBootstrapInteractive(req);
  if (!scopes) return scopes.error();
  // Read before anything is sent: a store that cannot be read must not cost a session.
  auto previous = previousSelector(*req.Store, credentialKey(target->Origin, target->Profile));
  if (!previous) return previous.error();

  auto session = req.Backend->Authenticate(ctx, target->Origin, req.Username, req.Password);
  // No session was opened, so there is none to log out.
  if (!session) return session.error();
  // Held and not returned at once, so that the logout below runs after a failure too.
  auto result = withSession(ctx, req, *target, *scopes, *session, *previous);
  // The session ends last, on every way out, with a budget of its own.
  Status logout = req.Backend->LogoutJWT(cleanupContext(ctx), target->Origin, session->SessionToken);
  // A failed logout is noted on a successful login only; after a failed one the caller gets the
  // earlier error.
  if (result && logout) result->SessionLogoutUnconfirmed = true;
  return result;
}

Status CheckStore(CredentialStore* store, const std::string& origin, const std::string& profile) {
  auto target = normalizeProfileOrigin(profile, origin);
  if (!target) return target.error();
  // The store's own check takes precedence; when it exists, no token is read.
  if (auto* checker = dynamic_cast<CredentialChecker*>(store)) {
    return checker->check() ? storeError() : nullptr;
  }
  if (auto* loader = dynamic_cast<CredentialLoader*>(store)) {
    auto token = loader->get(credentialKey(target->Origin, target->Profile));
    if (!token && !isNotExist(token.error())) return storeError();
  }
  // A store with neither interface passes untested. So does a null one, as the casts then give
  // null; validateBootstrapInteractive refuses it later.
  return nullptr;
}

}  // namespace vantrel::auth
