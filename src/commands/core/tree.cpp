#include "commands/core/tree.h"

#include <algorithm>

#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "commands/core/root.h"

namespace vantrel::commands::core {

std::string specName(const cli::Command* cmd) {
  if (cmd == nullptr) return "vantrel";
  auto it = cmd->annotations.find(kCommandAnnotation);
  if (it != cmd->annotations.end() && !it->second.empty()) return it->second;
  if (cmd->parent() != nullptr) return cmd->name();
  return "vantrel";
}

CommandSpec cmdSpecForHelp(const cli::Command& cmd, const std::vector<std::string>& pathWords) {
  if (const CommandSpec* spec = findSpec(specName(&cmd))) return *spec;
  CommandSpec spec;
  std::string name;
  for (const auto& w : pathWords) name += (name.empty() ? "" : ".") + w;
  spec.Name = name.empty() ? "vantrel" : name;
  spec.Path = pathWords;
  spec.Summary = cmd.shortHelp;
  spec.Mutation = false;
  spec.Destructive = false;
  spec.SupportsJSON = true;
  spec.SupportsNonInteractive = true;
  return spec;
}

namespace {

Status subcommandRequired(cli::Command& cmd, const std::vector<std::string>&) {
  return usageErr(specName(&cmd), "a subcommand is required");
}

}  // namespace

namespace {

bool named(ReachingWords reach, const std::string& word) {
  return reach == nullptr || std::find(reach->begin(), reach->end(), word) != reach->end();
}

}  // namespace

void addCatalogCommand(Registry& registry, const CommandSpec& entry, Root& root, ReachingWords reach) {
  cli::Command* parent = registry.at("");
  std::string key;
  std::string dotted;
  for (std::size_t i = 0; i < entry.Path.size(); ++i) {
    const std::string& word = entry.Path[i];
    if (i > 0 && !named(reach, entry.Path[i - 1])) return;
    if (i > 0) {
      key.push_back('\0');
      dotted.push_back('.');
    }
    key += word;
    dotted += word;
    if (auto it = registry.find(key); it != registry.end()) {
      parent = it->second;
      continue;
    }
    auto cmd = std::make_unique<cli::Command>(word, entry.Summary);
    cmd->annotations[kCommandAnnotation] = entry.Name;
    if (i + 1 == entry.Path.size()) {
      // Two pointers: the function keeps them without an allocation of its own.
      cmd->configure = [spec = &entry, root = &root](cli::Command& leaf) {
        Leaf handle(leaf, *root);
        configureLeaf(handle, *spec, root->dispatch()(spec->Name));
      };
    } else {
      cmd->shortHelp = word + " commands";
      cmd->run = subcommandRequired;
      cmd->argsRule = cli::ArgsRule::Any;
      cmd->annotations[kCommandAnnotation] = dotted;
    }
    cli::Command& added = parent->addCommand(std::move(cmd));
    registry[key] = &added;
    parent = &added;
  }
}

void configureLeaf(Leaf& leaf, const CommandSpec& entry, ConfigureFn configure) {
  cli::Command& cmd = leaf.command();
  cmd.argsRule = cli::ArgsRule::None;
  for (const auto& name : entry.RequiredFlags) {
    cli::Flag& f = cmd.localFlags().addString(name, "", name);
    if (name != "profile") f.required = true;
  }
  if (configure) {
    configure(leaf);
    return;
  }
  // A command this build does not implement yet keeps the argument rule it will have.
  if (entry.Name == "setup.skill") {
    cmd.argsRule = cli::ArgsRule::Exact;
    cmd.argsCount = 1;
  }
  std::string id = entry.Name;
  cmd.run = [id](cli::Command&, const std::vector<std::string>&) -> Status { return notImplementedErr(id); };
}

}  // namespace vantrel::commands::core
