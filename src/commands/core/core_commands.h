#pragma once
// The commands of the command-line core: `commands`, `help` and `completion`.
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::core {

void configureCommands(cli::Command& leaf, const Invocation& inv);
void configureHelp(cli::Command& leaf, const Invocation& inv);
void configureCompletion(cli::Command& leaf, const Invocation& inv);

Status runCompletion(cli::Command& cmd);

}  // namespace vantrel::commands::core
