#pragma once
// `setup`: the first-run wizard for a person at a console; an interactive login of the named or
// active profile with the default read scopes.
#include "cli/command.h"
#include "commands/invocation.h"

namespace vantrel::commands {

void configureSetup(cli::Command& leaf, const Invocation& inv);
Status runSetup(cli::Command& cmd, const Invocation& inv);

}  // namespace vantrel::commands
