/*
 * Reports on or removes the credential of one profile. Both commands first settle the profile and
 * its origin through the same helper, then part: status accepts whichever credential source
 * applies, including the environment, and has it verified, while logout goes straight to the
 * credential store. Logout casts that store to the narrower interfaces it needs and fails before
 * any removal if one is missing. Results name the profile and origin and never include the token.
 */
#include "commands/auth/auth_status.h"

#include "auth/revoker.h"
#include "auth/status_logout.h"
#include "commands/auth/auth_login.h"
#include "commands/core/errors.h"
#include "commands/core/render.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::auth {

namespace {

// The named profile, or the active one when none is named, and its configured origin.
Result<vantrel::auth::ProfileOrigin> profileAndOrigin(core::Env& env) {
  // Trimmed first, so a profile of blanks counts as not named and selects the active one.
  std::string name(platform::trimSpace(env.globals.profile));
  if (name.empty()) {
    // Only the error matters here: the configuration must exist before the active profile is
    // looked up, and the value itself is not used.
    auto repo = core::requireConfig(env.id, env.inv);
    if (!repo) return repo.error();
    auto active = core::lookupProfile(env.sessions, env.id, "");
    if (!active) return active.error();
    return vantrel::auth::ProfileOrigin{active->Name, active->Origin};
  }
  // A named profile goes through the same lookup as login, so all these commands give the same
  // errors for an unknown name.
  auto origin = originForProfile(env, name);
  if (!origin) return origin.error();
  return vantrel::auth::ProfileOrigin{std::move(name), std::move(*origin)};
}

json::Value profileData(const vantrel::auth::ProfileOrigin& target) {
  return json::sortedObject({{"profile", target.Profile}, {"origin", target.Origin}});
}

}  // namespace

Status runAuthStatus(const core::NoOptions&, core::Env& env) {
  auto target = profileAndOrigin(env);
  if (!target) return target.error();
  auto source = core::credentialLoaderFor(env.globals, env.id, env.inv);
  if (!source) return source.error();
  auto status = vantrel::auth::CredentialStatus(
      env.context,
      vantrel::auth::StatusRequest{target->Origin, target->Profile, source->loader.get(), env.inv.Verifier.get()});
  if (!status) return core::mapCommandError(env.id, status.error());

  // Starts from the metadata map shared with login and adds where the credential came from.
  // insertSorted keeps the keys in order, which a plain append would not ensure.
  json::Value credential = credentialData(status->Identity.Credential);
  json::insertSorted(credential, "source", source->source);
  // Gives the variable's name, not its content, and only when the token came from the environment;
  // for other sources the key is absent.
  if (source->source == "environment") json::insertSorted(credential, "environmentVariable", source->variable);
  json::Value data = profileData({status->Profile, status->Origin});
  json::insertSorted(data, "identity", identityData(status->Identity));
  json::insertSorted(data, "credential", std::move(credential));
  return core::writeSuccess(env.out, env.id, std::move(data));
}

Status runAuthLogout(const AuthLogoutOptions& o, core::Env& env) {
  auto target = profileAndOrigin(env);
  if (!target) return target.error();
  // Logout works on the stored token only; a token from the environment plays no part.
  auto selected = core::selectCredentialStore(env.globals, env.id, env.inv);
  if (!selected) return selected.error();
  // Shares ownership with the selected store. The cast gives null when the store cannot delete,
  // which is caught below.
  auto deleter = std::dynamic_pointer_cast<vantrel::auth::CredentialDeleter>(selected->store);
  // Reading the token back is needed only to revoke it, so without --revoke the loader stays null
  // and a store that cannot load is still accepted.
  auto loader = o.revoke ? std::dynamic_pointer_cast<vantrel::auth::CredentialLoader>(selected->store) : nullptr;
  if (!deleter || (o.revoke && !loader)) {
    return core::configErr(env.id, "credential store is unavailable");
  }
  // An injected revoker takes precedence; otherwise the HTTP one is created here. It is held in a
  // local so that the bare pointer in the request stays valid during Logout.
  std::shared_ptr<vantrel::auth::TokenRevoker> revoker = env.inv.TokenRevoker;
  if (!revoker) revoker = std::make_shared<vantrel::auth::HTTPTokenRevoker>();

  // The request owns none of its helpers. The loader is null exactly when revoke is false, since
  // the check above has refused the other case.
  vantrel::auth::LogoutRequest request{target->Origin, target->Profile, deleter.get(),
                                       loader.get(),   o.revoke,        revoker.get()};
  auto done = vantrel::auth::Logout(env.context, request);
  if (!done) return core::mapCommandError(env.id, done.error());
  // Uses the profile and origin that Logout returned, in the same two-key form that status builds
  // on.
  return core::writeSuccess(env.out, env.id, profileData(*done));
}

namespace {

Result<AuthLogoutOptions> parseAuthLogout(const core::Flags& flags) {
  return AuthLogoutOptions{flags.boolean("revoke")};
}

}  // namespace

void configureAuthStatus(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.bind(core::noOptions, runAuthStatus);
}

void configureAuthLogout(core::Leaf& leaf) {
  core::addProfileFlag(leaf.flags());
  leaf.flags().addBool("revoke", false, "revoke the current PAT remotely before local removal");
  // Unlike status, logout has an option of its own, so it binds a parser in place of
  // core::noOptions.
  leaf.bind(parseAuthLogout, runAuthLogout);
}

}  // namespace vantrel::commands::auth
