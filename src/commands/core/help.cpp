#include <map>

#include "commands/core/catalog.h"
#include "commands/core/core_commands.h"
#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/core/tree.h"

namespace vantrel::commands::core {

void configureCommands(cli::Command& leaf, const Invocation&) {
  leaf.run = [](cli::Command& cmd, const std::vector<std::string>&) -> Status {
    json::Value list = json::Value::array();
    for (const auto& spec : PublicCatalog()) list.push_back(toJson(spec));
    return writeSuccess(cmd.out(), "commands", json::sortedObject({{"commands", std::move(list)}}));
  };
}

namespace {

bool jsonHelpWanted(cli::Command& cmd) {
  std::string mode = flagString(cmd, "output");
  return mode == "json" || mode == "jsonl" || flagBool(cmd, "json") || flagBool(cmd, "agent");
}

// Looks the words up from the root as the parser does; null when a word names no command.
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
    at = next;
  }
  return at;
}

Status runHelp(cli::Command& cmd, const std::vector<std::string>& words) {
  cli::Command& root = cmd.root();
  cli::Command* target = &root;
  if (!words.empty()) {
    target = lookupCommand(root, words);
    if (target == nullptr || target == &root) return usageErr("help", "unknown command");
  }
  if (!jsonHelpWanted(cmd)) return target->printHelp();

  std::vector<std::string> path;
  for (cli::Command* c = target; c->parent() != nullptr; c = c->parent()) path.insert(path.begin(), c->name());
  CommandSpec spec = cmdSpecForHelp(*target, path);

  auto isRequired = [&](const cli::Flag& f) {
    for (const auto& r : spec.RequiredFlags)
      if (r == f.name()) return true;
    return f.required;
  };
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
  return writeSuccess(cmd.out(), "help", json::sortedObject({{"command", toJson(spec)}, {"flags", std::move(flags)}}));
}

}  // namespace

void configureHelp(cli::Command& leaf, const Invocation&) {
  leaf.argsRule = cli::ArgsRule::Any;
  leaf.run = runHelp;
}

}  // namespace vantrel::commands::core
