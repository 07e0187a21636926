// The command-line parser on the program's real command tree, parse only: the words (split by
// NUL bytes) go through the tree, the flag parsers and the pre-run check, and a refusal is
// mapped and written the way the program writes it. No command runs: every run function is
// replaced, there is no configuration, credential store or service, and the environment is empty.
#include <map>
#include <string>
#include <vector>

#include "commands/core/errors.h"
#include "commands/core/render.h"
#include "commands/core/root.h"
#include "commands/dispatch.h"
#include "fuzz_input.h"
#include "output/command_output.h"
#include "platform/io.h"
#include "support/replace_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  using namespace vantrel::commands;
  std::vector<std::string> words;
  for (std::string_view part : fuzz::splitParts(fuzz::textOf(data, size), 64)) words.emplace_back(part);

  core::Invocation inv;
  inv.Args = words;
  inv.Env = std::map<std::string, std::string>{};
  auto root = core::newRoot(inv, dispatchFor, core::Root::Build::Reachable);
  testing::replaceRuns(root->command(),
                       [](cli::Command&, const std::vector<std::string>&) -> Status { return nullptr; });

  io::StringWriter stdoutText, stderrText;
  io::StringReader stdinText("");
  const core::GlobalFlags& globals = root->globalFlags();
  output::CommandOutput out(
      stdoutText, [&globals] { return globals.outputMode(); }, [&globals] { return globals.outputRequestID(); });
  const cli::Command::Outcome outcome = root->command().execute(words, out, stderrText, stdinText);
  if (outcome.error) {
    fuzz::require(outcome.command != nullptr, "a refusal names the command it came from");
    core::CliErrorPtr err = core::mapCommandError(core::specName(outcome.command), outcome.error);
    fuzz::require(err->exit != 0, "a refusal has a failing exit code");
    if (!err->written) (void)core::writeTypedError(out, *err);
  }
  root->endDeadline();
  return 0;
}
