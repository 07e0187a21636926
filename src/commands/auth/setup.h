#pragma once
// `setup`: the first-run wizard for a person at a console; an interactive login of the named or
// active profile with the default read scopes.
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::auth {

void configureSetup(cli::Command& leaf, const core::Invocation& inv);
Status runSetup(cli::Command& cmd, const core::Invocation& inv);

}  // namespace vantrel::commands::auth
