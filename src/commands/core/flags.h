#pragma once
// Reading flags the way every command does: a command's own flag when given there, else the
// root's global flag of that name, else the command's default.
#include <optional>
#include <string>

#include "cli/command.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::core {

std::string flagString(const cli::Command& cmd, const std::string& name);
bool flagBool(const cli::Command& cmd, const std::string& name);
// The root's global flag, or null.
cli::Flag* globalFlag(cli::Command& cmd, const std::string& name);
// Whether the command's own flag or the global one of that name was given.
bool flagChanged(const cli::Command& cmd, const std::string& name);

// An environment variable from the Invocation's map when one is set, else the process's.
std::optional<std::string> lookupTokenEnv(const Invocation& inv, const std::string& name);

}  // namespace vantrel::commands::core
