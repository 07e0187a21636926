/*
 * Turns `setup` into an interactive login. Parsing refuses when prompting is not allowed; running
 * then settles configuration, profile and credential store in that order, and the first failure
 * ends the command before the login starts.
 */
#include "commands/auth/setup.h"

#include "commands/auth/auth_login.h"
#include "commands/core/errors.h"
#include "commands/core/render.h"
#include "commands/core/session.h"

namespace vantrel::commands::auth {

Result<core::NoOptions> parseSetup(const core::Flags& flags) {
  if (!flags.globals().mayPrompt) return flags.usage("setup requires an interactive terminal");
  return core::NoOptions{};
}

Status runSetup(const core::NoOptions&, core::Env& env) {
  // Serves as a gate: the value is not read again, but a failure here stops the command before a
  // profile or store is looked up.
  auto repo = core::requireConfig(env.id, env.inv);
  if (!repo) return repo.error();
  // Unlike auth login the name is not trimmed, and no name means the active profile.
  auto profile = core::lookupProfile(env.sessions, env.id, env.globals.profile);
  if (!profile) return core::mapCommandError(env.id, profile.error());
  auto selected = core::selectCredentialStore(env.globals, env.id, env.inv);
  if (!selected) return selected.error();
  auto login = performInteractiveAuthLogin(env.context, selected->store, selected->kind, env.id, env.inv,
                                           LoginTarget{profile->Name, profile->Origin, defaultLoginScopes()});
  if (!login) return login.error();
  return core::writeSuccess(env.out, env.id, authLoginData(selected->kind, login->result), std::move(login->warnings));
}

void configureSetup(core::Leaf& leaf) { leaf.bind(parseSetup, runSetup); }

}  // namespace vantrel::commands::auth
