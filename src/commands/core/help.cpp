/*
 * Describes the command tree to its user, as a catalog of commands or as help on one of them. For
 * help, the parse step packs the tree, the words and the output form into options, and the run
 * step walks the words down from the root to a target. The human form is printed by the target
 * itself; the JSON form combines its spec with its flags.
 */
#include <map>

#include "commands/core/catalog.h"
#include "commands/core/core_commands.h"
#include "commands/core/errors.h"
#include "commands/core/render.h"
#include "commands/core/tree.h"

namespace vantrel::commands::core {

namespace {

Status runCommands(const NoOptions&, Env& env) {
  return writeSuccess(env.out, "commands", catalogData(catalogEntries()));
}

// Looks the words up from the root as the parser does, preparing each command on the way;
// null when a word names no command.
cli::Command* lookupCommand(cli::Command& root, const std::vector<std::string>& words) {
  cli::Command* at = &root;
  for (const auto& w : words) {
    cli::Command* next = nullptr;
    for (const auto& child : at->commands()) {
      if (child->name() == w) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) return nullptr;
    // Done before the next word is searched among this command's children, and for the last word
    // too, so the caller gets a prepared command.
    next->prepare();
    at = next;
  }
  return at;
}

}  // namespace

void configureCommands(Leaf& leaf) { leaf.bind(noOptions, runCommands); }

Result<HelpOptions> parseHelp(const Flags& flags) {
  return HelpOptions{&flags.tree(), flags.args(), flags.globals().output != "human"};
}

Status runHelp(const HelpOptions& options, Env& env) {
  cli::Command& root = *options.tree;
  cli::Command* target = &root;
  if (!options.words.empty()) {
    target = lookupCommand(root, options.words);
    if (target == nullptr || target == &root) return usageErr("help", "unknown command");
  }
  if (!options.json) return target->printHelp();

  std::vector<std::string> path;
  // Walking up and inserting at the front gives root-first order without the root's name: "get"
  // under "runner" becomes {"runner", "get"}.
  for (cli::Command* c = target; c->parent() != nullptr; c = c->parent()) path.insert(path.begin(), c->name());
  CommandSpec spec = cmdSpecForHelp(*target, path);

  // Either source is enough: the spec's list or the flag's own mark.
  auto isRequired = [&](const cli::Flag& f) {
    for (const auto& r : spec.RequiredFlags)
      if (r == f.name()) return true;
    return f.required;
  };
  // Keyed by name, so the output is sorted and a target's flag replaces a global one of the same
  // name.
  std::map<std::string, json::Value> byName;
  auto add = [&](const cli::Flag* f) {
    byName[f->name()] = json::sortedObject({{"name", f->name()}, {"usage", f->usage()}, {"required", isRequired(*f)}});
  };
  for (cli::Flag* f : root.persistentFlags().sorted()) add(f);
  for (cli::Flag* f : target->ownFlags()) {
    // The parser's own help and version switches are not the command's flags.
    if (f->name() == "help" || (target == &root && f->name() == "version")) continue;
    add(f);
  }
  json::Value flags = json::Value::array();
  for (auto& [name, entry] : byName) flags.push_back(std::move(entry));
  return writeSuccess(env.out, "help", json::sortedObject({{"command", toJson(spec)}, {"flags", std::move(flags)}}));
}

void configureHelp(Leaf& leaf) {
  leaf.command().argsRule = cli::ArgsRule::Any;
  leaf.bind(parseHelp, runHelp);
}

}  // namespace vantrel::commands::core
