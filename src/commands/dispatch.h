#pragma once
// The program's commands, every resource's configure functions wired to the command-line core.
// This library sits above all resource folders: only it may name them all.
#include <string_view>

#include "commands/core/invocation.h"
#include "commands/core/tree.h"

namespace vantrel::commands {

// The configure function of each catalog command this build implements, or null.
core::ConfigureFn dispatchFor(std::string_view id);

// Fills the adapters the tree owns (runner mutations, schedules, caches, Metrics connections,
// external runners, scaling policies) where they are empty.
core::Invocation completeInvocation(core::Invocation inv);

// Runs one command line over the completed Invocation and returns the process exit code.
int Execute(const core::Invocation& inv);

}  // namespace vantrel::commands
