#pragma once
// `runner list`: every managed runner of the scope, and the external runners beside them when
// the lister can read those too.
#include "commands/core/bind.h"

namespace vantrel::commands::runner {

void configureRunnerList(core::Leaf& leaf);
Status runRunnerList(const core::NoOptions& options, core::Env& env);

}  // namespace vantrel::commands::runner
