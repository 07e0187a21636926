// The parts of `auth login` that `setup` and the status commands share: the interactive login,
// the scope rule, the result data and the profile's origin.
#include <algorithm>
#include <array>
#include <chrono>

#include "auth/bootstrap.h"
#include "commands/auth/auth_login.h"
#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "commands/core/session.h"
#include "platform/terminal_prompter.h"
#include "platform/trim.h"
#include "platform/wire_values.h"

namespace vantrel::commands::auth {

namespace {

constexpr const char* kPATName = "vantrel-cli";
// 24 * 30 is 720 hours, added to the login's clock reading to give the expiry.
constexpr std::chrono::hours kPATLifetime{24 * 30};

// The array size is part of the type, so adding a scope means raising the 6 as well. A new entry
// is also requested by every later interactive login and accepted by --scope.
constexpr std::array<const char*, 6> kDefaultScopes = {
    "profile:read", "runners:read", "schedules:read", "products:read", "providers:ssh-keys:read", "subscriptions:read"};
// Accepted by --scope but requested only when named there, so a plain login gets no write or
// delete rights on runners.
constexpr std::array<const char*, 4> kExtraScopes = {"runners:write", "runners:delete", "runners:forget",
                                                     "schedules:write"};

}  // namespace

std::vector<std::string> defaultLoginScopes() { return {kDefaultScopes.begin(), kDefaultScopes.end()}; }

bool allowedLoginScope(const std::string& scope) {
  auto is = [&](const char* s) { return scope == s; };
  return std::any_of(kDefaultScopes.begin(), kDefaultScopes.end(), is) ||
         std::any_of(kExtraScopes.begin(), kExtraScopes.end(), is);
}

// Starts from the defaults and appends what is new. For " runners:write ", "runners:read",
// "runners:write" the first is trimmed and appended, the second is already a default and the third
// a duplicate, so the six defaults become seven scopes. The first blank or unknown value ends the
// call with an error.
Result<std::vector<std::string>> normalizeAuthLoginScopes(const std::string& id,
                                                          const std::vector<std::string>& values) {
  std::vector<std::string> scopes = defaultLoginScopes();
  for (const auto& value : values) {
    std::string scope(platform::trimSpace(value));
    if (scope.empty()) return ErrorPtr(core::usageErr(id, "scope must not be blank"));
    if (!allowedLoginScope(scope)) return ErrorPtr(core::usageErr(id, "unknown scope: " + scope));
    // Searches the growing result rather than just the defaults, which is what drops repeated
    // values too. A linear search is enough, as the list can never exceed the ten allowed scopes.
    if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(std::move(scope));
  }
  return scopes;
}

Result<InteractiveLogin> performInteractiveAuthLogin(const Context& ctx,
                                                     const std::shared_ptr<vantrel::auth::CredentialStore>& store,
                                                     vantrel::auth::StoreKind kind, const std::string& id,
                                                     const core::Invocation& inv, const LoginTarget& target) {
  // Every collaborator is checked before the first prompt. The code below dereferences the
  // prompter and the store without further tests.
  if (!inv.Prompter || !inv.Bootstrap || !inv.Verifier || !store) {
    return ErrorPtr(core::usageErr(id, "interactive login is unavailable"));
  }
  // A store that cannot be used is reported before anyone types a password.
  if (Status unusable = vantrel::auth::CheckStore(store.get(), target.origin, target.profile)) {
    // A Status is true when it holds a failure, the reverse of a Result, so this branch is the
    // error case.
    return ErrorPtr(core::mapCommandError(id, unusable));
  }
  auto username = inv.Prompter->PromptUsername();
  if (!username) return ErrorPtr(core::usageErr(id, "username prompt failed"));
  auto password = inv.Prompter->PromptPassword();
  if (!password) return ErrorPtr(core::usageErr(id, "password prompt failed"));

  // Read once, after the prompts, so time spent typing does not shorten the token's lifetime. The
  // system clock serves when the Invocation brings none.
  const auto now = inv.Now ? inv.Now() : std::chrono::system_clock::now();
  vantrel::auth::BootstrapRequest request;
  request.Origin = target.origin;
  request.Profile = target.profile;
  request.Username = std::move(*username);
  request.Password = std::move(*password);
  request.PATName = kPATName;
  request.Scopes = target.scopes;
  request.ExpiresAt = now + kPATLifetime;
  // Gives the login the same fixed instant that the expiry was computed from, so the two cannot
  // drift apart while it runs.
  request.Now = [now] { return now; };
  request.Backend = inv.Bootstrap;
  request.Store = store;
  request.Verifier = inv.Verifier;
  // A callback, so the code is asked for only if the login calls for it. It captures the prompter
  // and id by value and does not depend on this function's parameters.
  request.MFACode = [prompter = inv.Prompter, id](const Context&) -> Result<std::string> {
    auto code = prompter->PromptMFA();
    if (!code) return ErrorPtr(core::usageErr(id, "mfa prompt failed"));
    return code;
  };
  auto result = vantrel::auth::BootstrapInteractive(ctx, request);
  if (!result) return ErrorPtr(core::mapCommandError(id, result.error()));

  // Store warnings are collected only after success and come first in the list; the clean-up
  // warnings below follow them.
  InteractiveLogin login{std::move(*result), core::storeWarnings(kind, *store, inv)};
  // The login itself has succeeded at this point, so an unconfirmed clean-up becomes a warning and
  // not an error. Both can appear in one result.
  if (login.result.PreviousRevocationUnconfirmed) {
    login.warnings.push_back(
        {"PREVIOUS_PAT_REVOCATION_UNCONFIRMED", "Previous credential revocation could not be confirmed."});
  }
  if (login.result.SessionLogoutUnconfirmed) {
    login.warnings.push_back({"SESSION_LOGOUT_UNCONFIRMED", "Session logout could not be confirmed."});
  }
  return login;
}

json::Value identityData(const vantrel::auth::SafeIdentity& identity) {
  return json::sortedObject({{"id", identity.ID},
                             {"username", identity.Username},
                             {"givenName", identity.GivenName},
                             {"familyName", identity.FamilyName}});
}

// Rebuilds the expiry with its second part set to 0, so an expiry half a second past 12:00:05 is
// shown as 12:00:05.
json::Value credentialData(const vantrel::auth::CredentialMetadata& credential) {
  return json::sortedObject(
      {{"type", credential.Type},
       {"selector", credential.Selector},
       {"scopes", credential.Scopes},
       {"expiresAt", platform::formatRFC3339(platform::UtcTime{credential.ExpiresAt.seconds, 0})}});
}

// Takes the credential from inside the identity but puts it beside it in the output, which is why
// identityData leaves it out.
json::Value authLoginData(vantrel::auth::StoreKind kind, const vantrel::auth::LoginResult& result) {
  return json::sortedObject({{"profile", result.Profile},
                             {"origin", result.Origin},
                             {"credentialStore", std::string(vantrel::auth::storeKindName(kind))},
                             {"identity", identityData(result.Identity)},
                             {"credential", credentialData(result.Identity.Credential)}});
}

Result<std::string> originForProfile(core::Env& env, const std::string& name) {
  if (!env.inv.Config) return ErrorPtr(core::usageErr(env.id, "configuration is required"));
  // An empty name is refused here because the session lookup takes an empty name to mean the
  // active profile.
  if (name.empty()) return ErrorPtr(core::usageErr(env.id, "profile is not configured"));
  const core::ProfileRead& read = env.sessions.profile(name);
  // A failed read and a profile that is simply not there are separate outcomes. The failure is
  // tested first, so a configuration that could not be read is not reported as a missing profile.
  if (read.failure) return ErrorPtr(core::mapCommandError(env.id, read.failure));
  if (!read.profile) return ErrorPtr(core::usageErr(env.id, "profile is not configured"));
  return read.profile->Origin;
}

}  // namespace vantrel::commands::auth
