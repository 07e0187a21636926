#pragma once
// `runner list`: every managed runner of the scope, and the external runners beside them when
// the lister can read those too.
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::runner {

void configureRunnerList(cli::Command& leaf, const core::Invocation& inv);
Status runRunnerList(cli::Command& cmd, const core::Invocation& inv);

}  // namespace vantrel::commands::runner
