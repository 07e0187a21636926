#pragma once
// `auth status` (verify the profile's credential, never print it) and `auth logout` (remove
// it, revoking it remotely first with --revoke).
#include "commands/core/bind.h"

namespace vantrel::commands::auth {

void configureAuthStatus(core::Leaf& leaf);
void configureAuthLogout(core::Leaf& leaf);

struct AuthLogoutOptions {
  bool revoke = false;
};
Status runAuthStatus(const core::NoOptions& options, core::Env& env);
Status runAuthLogout(const AuthLogoutOptions& options, core::Env& env);

}  // namespace vantrel::commands::auth
