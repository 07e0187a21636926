#pragma once
// The local profile commands: config set-api, config show, config profiles, auth profiles and
// auth use. None calls the service or needs a token.
#include "cli/command.h"
#include "commands/invocation.h"

namespace vantrel::commands {

void configureConfigSetAPI(cli::Command& leaf, const Invocation& inv);
void configureConfigShow(cli::Command& leaf, const Invocation& inv);
void configureConfigProfiles(cli::Command& leaf, const Invocation& inv);
void configureAuthProfiles(cli::Command& leaf, const Invocation& inv);
void configureAuthUse(cli::Command& leaf, const Invocation& inv);

}  // namespace vantrel::commands
