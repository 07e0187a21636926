#pragma once
// `profile show`, `subscription show` and `subscription plans`.
#include "commands/core/bind.h"

namespace vantrel::commands::account {

void configureProfileShow(core::Leaf& leaf);
void configureSubscriptionShow(core::Leaf& leaf);
void configureSubscriptionPlans(core::Leaf& leaf);

}  // namespace vantrel::commands::account
