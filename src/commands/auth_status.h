#pragma once
// `auth status` (verify the profile's credential, never print it) and `auth logout` (remove
// it, revoking it remotely first with --revoke).
#include "cli/command.h"
#include "commands/invocation.h"

namespace vantrel::commands {

void configureAuthStatus(cli::Command& leaf, const Invocation& inv);
void configureAuthLogout(cli::Command& leaf, const Invocation& inv);
Status runAuthStatus(cli::Command& cmd, const Invocation& inv);
Status runAuthLogout(cli::Command& cmd, const Invocation& inv);

}  // namespace vantrel::commands
