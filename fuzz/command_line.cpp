// The command-line parser on the program's real command tree, parse only: the words (split by
// NUL bytes) go through the tree, the flag parsers and the pre-run check, and a refusal is
// mapped and written the way the program writes it. No command runs: every run function is
// replaced, there is no configuration, credential store or service, and the environment is empty.
// The tree a run builds (only what the words can reach) must parse the line as the whole tree does.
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

namespace {

using namespace vantrel;
using namespace vantrel::commands;

// What a command line came to: the command found, the refusal's text and exit code (none when
// the line parsed), and what was written out when it parsed (help, completions).
struct Parsed {
  std::string command;
  std::string refusal;
  int exit = 0;
  std::string written;

  bool operator==(const Parsed&) const = default;
};

Parsed parse(const std::vector<std::string>& words, core::Root::Build build) {
  core::Invocation inv;
  inv.Args = words;
  inv.Env = std::map<std::string, std::string>{};
  auto root = core::newRoot(inv, dispatchFor, build);
  testing::replaceRuns(root->command(),
                       [](cli::Command&, const std::vector<std::string>&) -> Status { return nullptr; });

  io::StringWriter stdoutText, stderrText;
  io::StringReader stdinText("");
  const core::GlobalFlags& globals = root->globalFlags();
  output::CommandOutput out(
      stdoutText, [&globals] { return globals.outputMode(); }, [&globals] { return globals.outputRequestID(); });
  const cli::Command::Outcome outcome = root->command().execute(words, out, stderrText, stdinText);
  fuzz::require(outcome.command != nullptr, "a command line ends at a command");
  Parsed parsed{.command = core::specName(outcome.command)};
  if (outcome.error) {
    core::CliErrorPtr err = core::mapCommandError(parsed.command, outcome.error);
    fuzz::require(err->exit != 0, "a refusal has a failing exit code");
    parsed.refusal = err->message();
    parsed.exit = err->exit;
    // The written error carries a request id of its own; only its writing is exercised.
    if (!err->written) (void)core::writeTypedError(out, *err);
  } else {
    parsed.written = stdoutText.text();
  }
  root->endDeadline();
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  for (std::string_view part : fuzz::splitParts(fuzz::textOf(data, size), 64)) words.emplace_back(part);
  const Parsed reachable = parse(words, core::Root::Build::Reachable);
  fuzz::require(parse(words, core::Root::Build::Whole) == reachable, "the reachable tree parses as the whole tree");
  return 0;
}
