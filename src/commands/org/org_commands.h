#pragma once
// `org list` (memberships, the one in use marked) and `org use` (store or clear the profile's
// organization).
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::org {

void configureOrganizationList(cli::Command& leaf, const core::Invocation& inv);
void configureOrganizationUse(cli::Command& leaf, const core::Invocation& inv);

}  // namespace vantrel::commands::org
