/*
 * Runs an interactive login as a chain: terminal check, configuration, profile, credential store,
 * login, result. The first step that fails ends the run with its error, so success is written only
 * after the login has returned.
 */
#include "commands/setup.h"

#include "commands/auth_login.h"
#include "commands/errors.h"
#include "commands/flags.h"
#include "commands/render.h"
#include "commands/session.h"
#include "commands/terminal.h"

namespace vantrel::commands {

Status runSetup(cli::Command& cmd, const Invocation& inv) {
  const std::string id = "setup";
  // Either flag refuses the command even at a real terminal, and this happens before the
  // configuration is asked for.
  if (flagBool(cmd, "agent") || flagBool(cmd, "non-interactive") || !terminalInput(inv)) {
    return usageErr(id, "setup requires an interactive terminal");
  }
  auto repo = requireConfig(id, inv);
  if (!repo) return repo.error();
  // Unlike auth login the name is not trimmed, and no name means the active profile.
  auto profile = lookupProfile(**repo, id, flagString(cmd, "profile"));
  if (!profile) return mapCommandError(id, profile.error());
  auto selected = selectCredentialStore(cmd, id, inv);
  if (!selected) return selected.error();
  auto login = performInteractiveAuthLogin(cmd.context, selected->store, selected->kind, id, inv,
                                           LoginTarget{profile->Name, profile->Origin, defaultLoginScopes()});
  if (!login) return login.error();
  return writeSuccess(cmd.out(), id, authLoginData(selected->kind, login->result), std::move(login->warnings));
}

void configureSetup(cli::Command& leaf, const Invocation& inv) {
  // The invocation is captured by value, so the stored function does not depend on the caller's
  // reference staying alive.
  leaf.run = [inv](cli::Command& cmd, const std::vector<std::string>&) { return runSetup(cmd, inv); };
}

}  // namespace vantrel::commands
