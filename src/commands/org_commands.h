#pragma once
// `org list` (memberships, the one in use marked) and `org use` (store or clear the profile's
// organization).
#include "cli/command.h"
#include "commands/invocation.h"

namespace vantrel::commands {

void configureOrganizationList(cli::Command& leaf, const Invocation& inv);
void configureOrganizationUse(cli::Command& leaf, const Invocation& inv);

}  // namespace vantrel::commands
