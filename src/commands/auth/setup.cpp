#include "commands/auth/setup.h"

#include "commands/auth/auth_login.h"
#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/questions.h"
#include "commands/core/render.h"
#include "commands/core/session.h"

namespace vantrel::commands::auth {

Status runSetup(cli::Command& cmd, const core::Invocation& inv) {
  const std::string id = "setup";
  if (core::flagBool(cmd, "agent") || core::flagBool(cmd, "non-interactive") || !core::terminalInput(inv)) {
    return core::usageErr(id, "setup requires an interactive terminal");
  }
  auto repo = core::requireConfig(id, inv);
  if (!repo) return repo.error();
  // Unlike auth login the name is not trimmed, and no name means the active profile.
  auto profile = core::lookupProfile(**repo, id, core::flagString(cmd, "profile"));
  if (!profile) return core::mapCommandError(id, profile.error());
  auto selected = core::selectCredentialStore(cmd, id, inv);
  if (!selected) return selected.error();
  auto login = performInteractiveAuthLogin(cmd.context, selected->store, selected->kind, id, inv,
                                           LoginTarget{profile->Name, profile->Origin, defaultLoginScopes()});
  if (!login) return login.error();
  return core::writeSuccess(cmd.out(), id, authLoginData(selected->kind, login->result), std::move(login->warnings));
}

void configureSetup(cli::Command& leaf, const core::Invocation& inv) {
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runSetup(cmd, inv); };
}

}  // namespace vantrel::commands::auth
