#pragma once
// `auth status` (verify the profile's credential, never print it) and `auth logout` (remove
// it, revoking it remotely first with --revoke).
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::auth {

void configureAuthStatus(cli::Command& leaf, const core::Invocation& inv);
void configureAuthLogout(cli::Command& leaf, const core::Invocation& inv);
Status runAuthStatus(cli::Command& cmd, const core::Invocation& inv);
Status runAuthLogout(cli::Command& cmd, const core::Invocation& inv);

}  // namespace vantrel::commands::auth
