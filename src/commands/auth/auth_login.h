#pragma once
// `auth login`: a verified personal access token for a profile, imported from standard input or
// a named environment variable, or created by an interactive login. The interactive part and the
// result data are shared with `setup`; the profile lookup with `auth status` and `auth logout`.
#include <memory>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "auth/store_kind.h"
#include "auth/token_import.h"
#include "commands/core/bind.h"
#include "commands/core/invocation.h"
#include "config/repository.h"
#include "output/envelope.h"
#include "platform/context.h"
#include "platform/json.h"

namespace vantrel::commands::auth {

// The scopes every interactive login asks for, in order (a fresh copy).
std::vector<std::string> defaultLoginScopes();
// Whether `--scope` accepts the scope: the defaults and the four runner and schedule writes.
bool allowedLoginScope(const std::string& scope);

void configureAuthLogin(core::Leaf& leaf);

struct AuthLoginOptions {
  std::string profile;  // trimmed, not empty
  bool tokenStdin = false;
  std::string tokenEnv;             // trimmed; empty when not given
  std::vector<std::string> scopes;  // the interactive login's, defaults first
  bool importing() const { return tokenStdin || !tokenEnv.empty(); }
};
// The flag checks, all before anything is read: the two import sources exclude each other, a
// profile is named, --scope only for an interactive login and never blank or unknown, and an
// interactive login only when prompts are allowed.
Result<AuthLoginOptions> parseAuthLogin(const core::Flags& flags);
Status runAuthLogin(const AuthLoginOptions& options, core::Env& env);

// Who logs in where, with which scopes.
struct LoginTarget {
  std::string profile;
  std::string origin;
  std::vector<std::string> scopes;
};
struct InteractiveLogin {
  vantrel::auth::LoginResult result;
  std::vector<output::Warning> warnings;  // store warnings, then the unconfirmed clean-ups
};
// Tests the store, prompts, and logs in with a PAT named "vantrel-cli" that expires 30 days
// after the Invocation's clock. Every failure is already a command error of `id`.
Result<InteractiveLogin> performInteractiveAuthLogin(const Context& ctx,
                                                     const std::shared_ptr<vantrel::auth::CredentialStore>& store,
                                                     vantrel::auth::StoreKind kind, const std::string& id,
                                                     const core::Invocation& inv, const LoginTarget& target);

// The default scopes followed by the given ones that add something, in the order first given.
Result<std::vector<std::string>> normalizeAuthLoginScopes(const std::string& id,
                                                          const std::vector<std::string>& values);

// {profile, origin, credentialStore, identity, credential}; never the token.
json::Value authLoginData(vantrel::auth::StoreKind kind, const vantrel::auth::LoginResult& result);
// The identity map {id, username, givenName, familyName} and the credential map {type,
// selector, scopes, expiresAt}, the expiry in whole seconds of UTC.
json::Value identityData(const vantrel::auth::SafeIdentity& identity);
json::Value credentialData(const vantrel::auth::CredentialMetadata& credential);

// The origin of the configured profile named exactly `name`, through the command's one
// configuration read; exit 2 "configuration is required" or "profile is not configured".
Result<std::string> originForProfile(core::Env& env, const std::string& name);

}  // namespace vantrel::commands::auth
