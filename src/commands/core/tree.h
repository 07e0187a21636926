#pragma once
// The command tree, built from the catalog: one leaf per entry, a group for every path prefix.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/core/catalog.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::core {

inline constexpr const char* kCommandAnnotation = "vantrel.command";

// Registers a leaf's own flags and its run function; the run function keeps its own copy of
// the Invocation.
using ConfigureFn = void (*)(cli::Command& leaf, const Invocation& inv);

// The configure function of a command id, or null when this build has none. The table naming
// every resource's commands sits above the resource folders and is handed in (commands/dispatch.h).
using Dispatch = ConfigureFn (*)(std::string_view id);

// The command id of a command: its annotation, else its name under a parent, else "vantrel".
std::string specName(const cli::Command* cmd);

// The catalog entry of a command, or one made for the occasion (the root and groups).
CommandSpec cmdSpecForHelp(const cli::Command& cmd, const std::vector<std::string>& pathWords);

// Path key (words joined by NUL) to command, used while the tree is built.
using Registry = std::map<std::string, cli::Command*>;

void addCatalogCommand(Registry& registry, const CommandSpec& entry, const Invocation& inv, Dispatch dispatch);
// `configure` is the entry's configure function; without one the leaf answers NOT_IMPLEMENTED.
void configureLeaf(cli::Command& leaf, const CommandSpec& entry, const Invocation& inv, ConfigureFn configure);

}  // namespace vantrel::commands::core
