#pragma once
#include "commands/core/invocation.h"
#include "commands/core/tree.h"

namespace vantrel::commands::core {

// Runs the command tree, its leaves configured through `dispatch`, once over the Invocation and
// returns the process exit code.
int Execute(Invocation inv, Dispatch dispatch);

}  // namespace vantrel::commands::core
