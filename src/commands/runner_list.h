#pragma once
// `runner list`: every managed runner of the scope, and the external runners beside them when
// the lister can read those too.
#include "cli/command.h"
#include "commands/invocation.h"

namespace vantrel::commands {

void configureRunnerList(cli::Command& leaf, const Invocation& inv);
Status runRunnerList(cli::Command& cmd, const Invocation& inv);

}  // namespace vantrel::commands
