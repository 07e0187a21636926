#pragma once
// provider hetzner ssh-keys, provider digitalocean ssh-keys (by a cloud token from standard input
// or a named variable, or by a saved credential), provider hetzner tokens and provider
// digitalocean connections.
#include <string>
#include <string_view>

#include "commands/core/bind.h"

namespace vantrel::commands::provider {

// A cloud token as the service takes it: 1 to 8,192 bytes, no white space at either end, no line
// break, not a pasted JSON document.
bool validProviderHetznerToken(std::string_view token);

struct ProviderSSHKeysOptions {
  std::string savedId;   // the saved credential's id; empty: list by a cloud token
  std::string variable;  // the cloud token's variable; empty: standard input
};
// The two SSH-key commands' usage checks; none of them reads the token.
Result<ProviderSSHKeysOptions> parseProviderHetznerSSHKeys(const core::Flags& flags);
Result<ProviderSSHKeysOptions> parseProviderDigitalOceanSSHKeys(const core::Flags& flags);

Status runProviderHetznerSSHKeys(const ProviderSSHKeysOptions& options, core::Env& env);
Status runProviderDigitalOceanSSHKeys(const ProviderSSHKeysOptions& options, core::Env& env);
Status runProviderHetznerTokens(const core::NoOptions& options, core::Env& env);
Status runProviderDigitalOceanConnections(const core::NoOptions& options, core::Env& env);

void configureProviderHetznerSSHKeys(core::Leaf& leaf);
void configureProviderDigitalOceanSSHKeys(core::Leaf& leaf);
void configureProviderHetznerTokens(core::Leaf& leaf);
void configureProviderDigitalOceanConnections(core::Leaf& leaf);

}  // namespace vantrel::commands::provider
