#pragma once
// `setup`: the first-run wizard for a person at a console; an interactive login of the named or
// active profile with the default read scopes.
#include "commands/core/bind.h"

namespace vantrel::commands::auth {

void configureSetup(core::Leaf& leaf);
// Refuses without an interactive console (the may-prompt rule).
Result<core::NoOptions> parseSetup(const core::Flags& flags);
Status runSetup(const core::NoOptions& options, core::Env& env);

}  // namespace vantrel::commands::auth
