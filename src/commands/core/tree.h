#pragma once
// The command tree, built from the catalog: one leaf per entry, a group for every path prefix.
// Every command is made with its name and summary; a leaf registers its flags and run function
// only when the command line reaches it or help describes it.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/core/catalog.h"
#include "commands/core/invocation.h"

namespace vantrel::commands::core {

class Leaf;
class Root;

inline constexpr const char* kCommandAnnotation = "vantrel.command";

// Registers a leaf's own flags and binds its parse and run steps (bind.h).
using ConfigureFn = void (*)(Leaf& leaf);

// The configure function of a command id, or null when this build has none. The table naming
// every resource's commands sits above the resource folders and is handed in (commands/dispatch.h).
using Dispatch = ConfigureFn (*)(std::string_view id);

// The command id of a command: its annotation, else its name under a parent, else "vantrel".
std::string specName(const cli::Command* cmd);

// The catalog entry of a command, or one made for the occasion (the root and groups).
CommandSpec cmdSpecForHelp(const cli::Command& cmd, const std::vector<std::string>& pathWords);

// Path key (words joined by NUL) to command, used while the tree is built.
using Registry = std::map<std::string, cli::Command*>;

// The words of a command line, when only the part of the tree they can reach is built: the
// parser descends only on a word that names a command, and help and completion describe only
// commands their words name, so the commands under one that no word names are never needed.
using ReachingWords = const std::vector<std::string>*;

// Adds the leaf of the catalog entry at `index`, configured through the root's dispatch table
// when first prepared, and the groups on its path that are missing; with `reach`, only down to
// the first command on the path that none of its words names.
void addCatalogCommand(Registry& registry, std::size_t index, Root& root, ReachingWords reach = nullptr);
// Registers the catalog's required flags, then runs `configure`; without one the leaf answers
// NOT_IMPLEMENTED.
void configureLeaf(Leaf& leaf, const CommandSpec& entry, ConfigureFn configure);

}  // namespace vantrel::commands::core
