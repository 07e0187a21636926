#pragma once
// The local profile commands: config set-api, config show, config profiles, auth profiles and
// auth use. None calls the service or needs a token.
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::config {

void configureConfigSetAPI(cli::Command& leaf, const core::Invocation& inv);
void configureConfigShow(cli::Command& leaf, const core::Invocation& inv);
void configureConfigProfiles(cli::Command& leaf, const core::Invocation& inv);
void configureAuthProfiles(cli::Command& leaf, const core::Invocation& inv);
void configureAuthUse(cli::Command& leaf, const core::Invocation& inv);

}  // namespace vantrel::commands::config
