#pragma once
// `profile show`, `subscription show` and `subscription plans`.
#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::account {

void configureProfileShow(cli::Command& leaf, const core::Invocation& inv);
void configureSubscriptionShow(cli::Command& leaf, const core::Invocation& inv);
void configureSubscriptionPlans(cli::Command& leaf, const core::Invocation& inv);

}  // namespace vantrel::commands::account
