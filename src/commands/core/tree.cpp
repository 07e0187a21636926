/*
 * Grows the command tree one catalog entry at a time and supplies the ids and specs that errors
 * and help use. addCatalogCommand walks a dotted name down from the root, which must already be in
 * the registry under the empty key, reusing the commands it finds and adding the others. A leaf
 * gets only a callback at that point; when it runs, it looks up the configure function and hands
 * it to configureLeaf.
 */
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
  // Joins the words into a dotted id: "runner" and "autoscaling" give "runner.autoscaling".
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

void addCatalogCommand(Registry& registry, std::size_t index, Root& root, ReachingWords reach) {
  const std::string_view name = catalogName(index);
  cli::Command* parent = registry.at("");
  std::string key;
  std::string previous;
  // For "runner.list" the rounds see "runner" and then "list". On the last word dot equals the
  // size, so start moves one past it and the loop ends.
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    const std::string word(name.substr(start, dot - start));
    const bool leaf = dot == name.size();
    // Tests the word before this one: the first word is always added, and a later one only when
    // its parent was named. With only "org" in reach, "runner.list" adds the runner group and
    // stops.
    if (start > 0 && !named(reach, previous)) return;
    if (start > 0) key.push_back('\0');
    key += word;
    start = dot + 1;
    previous = word;
    // A command already present is left as it is, even when this entry is its leaf. An entry that
    // is also a prefix, as "setup" is of "setup.skill", must therefore be added before the longer
    // one.
    if (auto it = registry.find(key); it != registry.end()) {
      parent = it->second;
      continue;
    }
    std::unique_ptr<cli::Command> cmd;
    if (leaf) {
      cmd = std::make_unique<cli::Command>(word, catalogSummary(index));
      cmd->annotations[kCommandAnnotation] = std::string(name);
      // Two words: the function keeps them without an allocation of its own.
      cmd->configure = [index, root = &root](cli::Command& self) {
        const CommandSpec& entry = catalogEntries()[index];
        Leaf handle(self, *root);
        configureLeaf(handle, entry, root->dispatch()(entry.Name));
      };
    } else {
      cmd = std::make_unique<cli::Command>(word, word + " commands");
      cmd->run = subcommandRequired;
      cmd->argsRule = cli::ArgsRule::Any;
      cmd->annotations[kCommandAnnotation] = std::string(name.substr(0, dot));
    }
    cli::Command& added = parent->addCommand(std::move(cmd));
    registry[key] = &added;
    parent = &added;
  }
}

void configureLeaf(Leaf& leaf, const CommandSpec& entry, ConfigureFn configure) {
  cli::Command& cmd = leaf.command();
  // Set before configure runs, so a configure function can replace the rule.
  cmd.argsRule = cli::ArgsRule::None;
  for (const auto& name : entry.RequiredFlags) {
    cli::Flag& f = cmd.localFlags().addString(name, "", name);
    // The profile flag is declared but may be omitted, because readProfile takes an empty name as
    // the active profile.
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
  // The run function keeps its own copy of the id, so it does not depend on how long `entry`
  // lives.
  std::string id = entry.Name;
  cmd.run = [id](cli::Command&, const std::vector<std::string>&) -> Status { return notImplementedErr(id); };
}

}  // namespace vantrel::commands::core
