#pragma once
// The root command with the twelve global flags, and the checks that run before any command.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cli/command.h"
#include "commands/core/invocation.h"
#include "commands/core/tree.h"

namespace vantrel::commands::core {

inline constexpr const char* kRootShort = "Official vantrel CLI";

// Builds the root and the whole tree from the catalog, each leaf configured through `dispatch`;
// the tree's commands keep copies of the Invocation.
std::unique_ptr<cli::Command> newRoot(const Invocation& inv, Dispatch dispatch);

// The pre-run checks of the global flags. On success the command's context carries the request
// id and, when a time-out is set, the deadline whose cancel function is returned.
std::pair<std::function<void()>, Status> validateGlobalFlags(cli::Command& cmd, const Invocation& inv);
Status validateOriginOverride(cli::Command& cmd, const Invocation& inv);

bool validRequestID(const std::string& text);
bool validEnvName(const std::string& text);

// The catalog columns of a command id: which commands work in an organization, accept the
// global --token-env and --org, and compare --api-url.
bool acceptsGlobalTokenEnv(const std::string& id);
bool acceptsGlobalOrg(const std::string& id);
bool comparesAPIURL(const std::string& id);
bool organizationScopedCommand(const std::string& id);

}  // namespace vantrel::commands::core
