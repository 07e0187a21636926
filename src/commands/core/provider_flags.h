#pragma once
// The cloud-provider flags that runner, burst-runner and provider commands share: which cloud
// (--provider), which variable holds its token (--hetzner-token-env, --provider-token-env, which
// the commands register themselves), and which saved credential replaces the token
// (--hetzner-token, --digitalocean-connection). A cloud token itself is never a flag value.
// Also the provider's display names and the error details built from a provider's problem.
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "commands/core/flags.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vantrel::commands::core {

// --provider with its default and help; completes to the two clouds, never to file names.
void addProviderFlag(cli::FlagSet& flags, const std::string& def, const std::string& help);
// --digitalocean-connection and --hetzner-token, both empty by default.
void addDigitalOceanConnectionFlag(cli::FlagSet& flags, const std::string& help);
void addHetznerTokenFlag(cli::FlagSet& flags, const std::string& help);

// The provider: `def` unchanged when --provider was not given, else the value trimmed and lower
// cased, which must be "hetzner" or "digitalocean".
Result<std::string> parseProviderFlag(const Flags& flags, const std::string& def);

// The name of the token-variable flag given ("hetzner-token-env" or "provider-token-env"), empty
// when neither; --hetzner-token-env only with the provider "hetzner".
Result<std::string> providerTokenEnvFlag(const Flags& flags, const std::string& provider);

// The saved credential's id, empty when the flag was not given (or the command has none); a
// saved credential replaces the token variables.
Result<std::string> digitalOceanConnectionFlag(const Flags& flags);
Result<std::string> hetznerTokenFlag(const Flags& flags);

// Whether the text is a provider name the program shows: a lower-case letter, then at most 31
// lower-case letters, digits or hyphens.
bool validProviderName(std::string_view provider);
// "Hetzner" for an empty text or "hetzner", "DigitalOcean" for "digitalocean", else the text.
std::string providerName(std::string_view provider);
// providerName of a valid provider name, else "the cloud provider": for messages built from
// service answers.
std::string providerLabel(std::string_view provider);

// `details` (a new object when absent) with `provider` when the name is valid and `detail`, the
// detail cleaned (white-space runs as one blank, unprintable characters dropped, at most 300
// characters and then "..."), when the cleaned text is not empty.
json::Value providerProblemDetails(std::optional<json::Value> details, std::string_view provider,
                                   std::string_view detail);
// The cleaning alone.
std::string cleanProblemDetail(std::string_view detail);

}  // namespace vantrel::commands::core
