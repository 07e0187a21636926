#include "commands/core/core_commands.h"
#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/render.h"

namespace vantrel::commands::core {

Status runCompletion(cli::Command& cmd) {
  std::string shell = flagString(cmd, "shell");
  cli::Command& root = cmd.root();
  io::StringWriter buf;
  Status generated;
  if (shell == "bash") {
    generated = cli::generateBashCompletion(root, buf);
  } else if (shell == "zsh") {
    generated = cli::generateZshCompletion(root, buf);
  } else if (shell == "fish") {
    generated = cli::generateFishCompletion(root, buf);
  } else if (shell == "powershell") {
    generated = cli::generatePowerShellCompletion(root, buf);
  } else {
    return usageErr("completion", "unsupported shell");
  }
  if (generated) {
    return std::make_shared<CliError>(exitcode::Internal, "completion", "error", "ERROR",
                                      "completion generation failed");
  }
  if (flagBool(cmd, "agent")) {
    return writeSuccess(cmd.out(), "completion", json::sortedObject({{"script", buf.text()}}));
  }
  return cmd.out().write(buf.text());
}

void configureCompletion(cli::Command& leaf, const Invocation&) {
  leaf.run = [](cli::Command& cmd, const std::vector<std::string>&) { return runCompletion(cmd); };
}

}  // namespace vantrel::commands::core
