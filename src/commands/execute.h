#pragma once
#include "commands/invocation.h"

namespace vantrel::commands {

// Runs the command tree once over the Invocation and returns the process exit code.
int Execute(const Invocation& inv);

}  // namespace vantrel::commands
