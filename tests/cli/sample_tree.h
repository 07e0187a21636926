/*
 * Builds a new tree on each call and gives the caller ownership of the root, and through it of
 * every command. Children are filled in first and then moved into their parents. Only "completion"
 * does real work when run: it climbs to the root and writes the requested shell's script to the
 * command's output, so the script covers the whole tree.
 */
#pragma once
// A small command tree shaped like the program's, shared by the completion demo program and the
// completion tests:
//   vantrel [--credential-store keyring|file] [--output ...]
//     runner list | runner get --id ID
//     completion --shell bash|zsh|fish|powershell
//     help [command...]
//     internal (hidden)
#include <memory>

#include "cli/command.h"

namespace vantrel::cli::sample {

inline Status noop(Command&, const std::vector<std::string>&) { return nullptr; }

inline std::unique_ptr<Command> makeTree() {
  auto root = std::make_unique<Command>("vantrel", "Sample CLI");
  root->version = "1.2.3";
  root->argsRule = ArgsRule::None;
  // The candidates are what completion can offer as values for this flag; "output" below has none.
  root->persistentFlags().addString("credential-store", "keyring", "credential store: keyring|file").candidates = {
      "keyring", "file"};
  root->persistentFlags().addString("output", "human", "output format");

  auto runner = std::make_unique<Command>("runner", "runner commands");
  runner->argsRule = ArgsRule::Any;
  auto list = std::make_unique<Command>("list", "List runners");
  list->argsRule = ArgsRule::None;
  list->localFlags().addInt("limit", 0, "most runners to show");
  list->run = noop;
  auto get = std::make_unique<Command>("get", "Show one runner");
  get->argsRule = ArgsRule::None;
  get->localFlags().addString("id", "", "runner id").required = true;
  get->run = noop;
  // After the move the local pointer is null, so every setting of the child has to be made before
  // this point.
  runner->addCommand(std::move(list));
  runner->addCommand(std::move(get));
  root->addCommand(std::move(runner));

  auto completion = std::make_unique<Command>("completion", "Generate shell completion scripts");
  completion->argsRule = ArgsRule::None;
  completion->localFlags().addString("shell", "", "shell").required = true;
  completion->run = [](Command& cmd, const std::vector<std::string>&) -> Status {
    // The flag is required, so execute refuses a command line without it before this runs; a shell
    // name outside the four ends in the error below.
    const std::string& shell = cmd.flag("shell")->str();
    Command& top = cmd.root();
    if (shell == "bash") return generateBashCompletion(top, cmd.out());
    if (shell == "zsh") return generateZshCompletion(top, cmd.out());
    if (shell == "fish") return generateFishCompletion(top, cmd.out());
    if (shell == "powershell") return generatePowerShellCompletion(top, cmd.out());
    return makeError("unsupported shell");
  };
  root->addCommand(std::move(completion));

  auto help = std::make_unique<Command>("help", "Help about any command");
  help->argsRule = ArgsRule::Any;
  help->run = noop;
  // Points at the command the root now owns, so it stays valid as long as the root keeps that
  // child.
  root->helpCommand = &root->addCommand(std::move(help));

  auto internal = std::make_unique<Command>("internal", "not for users");
  internal->hidden = true;
  internal->run = noop;
  root->addCommand(std::move(internal));
  return root;
}

}  // namespace vantrel::cli::sample
