/*
 * Turns a shell name into a completion script for the whole command tree. Parsing and running look
 * the shell up through the same function, and parsing refuses a name without a generator, so the
 * run step can call the result without a null check.
 */
#include "commands/core/core_commands.h"
#include "commands/core/errors.h"
#include "commands/core/render.h"

namespace vantrel::commands::core {

namespace {

using Generator = Status (*)(cli::Command& root, io::Writer& out);

Generator generatorFor(const std::string& shell) {
  if (shell == "bash") return cli::generateBashCompletion;
  if (shell == "zsh") return cli::generateZshCompletion;
  if (shell == "fish") return cli::generateFishCompletion;
  if (shell == "powershell") return cli::generatePowerShellCompletion;
  return nullptr;
}

}  // namespace

Result<CompletionOptions> parseCompletion(const Flags& flags) {
  CompletionOptions o{&flags.tree(), flags.text("shell"), flags.globals().agent};
  if (generatorFor(o.shell) == nullptr) return usageErr("completion", "unsupported shell");
  return o;
}

Status runCompletion(const CompletionOptions& options, Env& env) {
  // The script is built in memory first, so a generator that fails halfway leaves no partial
  // script on the output.
  io::StringWriter buf;
  if (generatorFor(options.shell)(*options.tree, buf)) {
    return std::make_shared<CliError>(exitcode::Internal, "completion", "error", "ERROR",
                                      "completion generation failed");
  }
  if (options.agent) return writeSuccess(env.out, "completion", json::sortedObject({{"script", buf.text()}}));
  return env.out.write(buf.text());
}

void configureCompletion(Leaf& leaf) { leaf.bind(parseCompletion, runCompletion); }

}  // namespace vantrel::commands::core
