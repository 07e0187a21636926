#include "commands/auth/auth_status.h"

#include "auth/revoker.h"
#include "auth/status_logout.h"
#include "commands/auth/auth_login.h"
#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/core/session.h"
#include "platform/trim.h"

namespace vantrel::commands::auth {

namespace {

// The named profile, or the active one when none is named, and its configured origin.
Result<vantrel::auth::ProfileOrigin> profileAndOrigin(cli::Command& cmd, const std::string& id,
                                                      const core::Invocation& inv) {
  std::string name(platform::trimSpace(core::flagString(cmd, "profile")));
  if (name.empty()) {
    auto repo = core::requireConfig(id, inv);
    if (!repo) return repo.error();
    auto active = core::lookupProfile(**repo, id, "");
    if (!active) return active.error();
    name = active->Name;
  }
  auto origin = originForProfile(inv.Config.get(), name, id);
  if (!origin) return origin.error();
  return vantrel::auth::ProfileOrigin{std::move(name), std::move(*origin)};
}

json::Value profileData(const vantrel::auth::ProfileOrigin& target) {
  return json::sortedObject({{"profile", target.Profile}, {"origin", target.Origin}});
}

}  // namespace

Status runAuthStatus(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "auth.status";
  auto target = profileAndOrigin(cmd, id, inv);
  if (!target) return target.error();
  auto source = core::credentialLoaderFor(cmd, id, inv);
  if (!source) return source.error();
  auto status = vantrel::auth::CredentialStatus(
      cmd.context,
      vantrel::auth::StatusRequest{target->Origin, target->Profile, source->loader.get(), inv.Verifier.get()});
  if (!status) return core::mapCommandError(id, status.error());

  json::Value credential = credentialData(status->Identity.Credential);
  json::insertSorted(credential, "source", source->source);
  if (source->source == "environment") json::insertSorted(credential, "environmentVariable", source->variable);
  json::Value data = profileData({status->Profile, status->Origin});
  json::insertSorted(data, "identity", identityData(status->Identity));
  json::insertSorted(data, "credential", std::move(credential));
  return core::writeSuccess(cmd.out(), id, std::move(data));
}

Status runAuthLogout(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "auth.logout";
  const bool revoke = core::flagBool(cmd, "revoke");
  auto target = profileAndOrigin(cmd, id, inv);
  if (!target) return target.error();
  // Logout works on the stored token only; a token from the environment plays no part.
  auto selected = core::selectCredentialStore(cmd, id, inv);
  if (!selected) return selected.error();
  auto deleter = std::dynamic_pointer_cast<vantrel::auth::CredentialDeleter>(selected->store);
  auto loader = revoke ? std::dynamic_pointer_cast<vantrel::auth::CredentialLoader>(selected->store) : nullptr;
  if (!deleter || (revoke && !loader)) {
    return core::configErr(id, "credential store is unavailable");
  }
  std::shared_ptr<vantrel::auth::TokenRevoker> revoker = inv.TokenRevoker;
  if (!revoker) revoker = std::make_shared<vantrel::auth::HTTPTokenRevoker>();

  vantrel::auth::LogoutRequest request{target->Origin, target->Profile, deleter.get(),
                                       loader.get(),   revoke,          revoker.get()};
  auto done = vantrel::auth::Logout(cmd.context, request);
  if (!done) return core::mapCommandError(id, done.error());
  return core::writeSuccess(cmd.out(), id, profileData(*done));
}

void configureAuthStatus(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runAuthStatus(cmd, inv); };
}

void configureAuthLogout(cli::Command& leaf, const core::Invocation& inv) {
  leaf.localFlags().addString("profile", "", "configuration profile");
  leaf.localFlags().addBool("revoke", false, "revoke the current PAT remotely before local removal");
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runAuthLogout(cmd, inv); };
}

}  // namespace vantrel::commands::auth
