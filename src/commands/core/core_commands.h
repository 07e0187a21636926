#pragma once
// The commands of the command-line core: `commands`, `help` and `completion`.
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/core/bind.h"

namespace vantrel::commands::core {

void configureCommands(Leaf& leaf);
void configureHelp(Leaf& leaf);
void configureCompletion(Leaf& leaf);

struct HelpOptions {
  cli::Command* tree = nullptr;    // the command tree the words are looked up in
  std::vector<std::string> words;  // the command to describe; none: the root
  bool json = false;               // an output mode other than human
};
Result<HelpOptions> parseHelp(const Flags& flags);
Status runHelp(const HelpOptions& options, Env& env);

struct CompletionOptions {
  cli::Command* tree = nullptr;
  std::string shell;   // bash, zsh, fish or powershell
  bool agent = false;  // the script is written inside a success envelope
};
Result<CompletionOptions> parseCompletion(const Flags& flags);
Status runCompletion(const CompletionOptions& options, Env& env);

}  // namespace vantrel::commands::core
