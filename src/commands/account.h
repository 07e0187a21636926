#pragma once
// `profile show`, `subscription show` and `subscription plans`.
#include "cli/command.h"
#include "commands/invocation.h"

namespace vantrel::commands {

void configureProfileShow(cli::Command& leaf, const Invocation& inv);
void configureSubscriptionShow(cli::Command& leaf, const Invocation& inv);
void configureSubscriptionPlans(cli::Command& leaf, const Invocation& inv);

}  // namespace vantrel::commands
