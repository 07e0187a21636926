#pragma once
// The command kit: a command is an options struct, a parse step from the parsed command line to
// its options (or a usage error), and a run step from the options and its environment. A
// configure function registers the command's flags and binds the two steps; tests drive each
// step without the other.
//
//   struct RunnerGetOptions { std::string id; std::string name; };
//   Result<RunnerGetOptions> parseRunnerGet(const core::Flags& flags);
//   Status runRunnerGet(const RunnerGetOptions& options, core::Env& env);
//   void configureRunnerGet(core::Leaf& leaf) {
//     leaf.flags().addString("id", "", "runner id");
//     leaf.bind(parseRunnerGet, runRunnerGet);
//   }
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/core/flags.h"
#include "commands/core/invocation.h"
#include "commands/core/options.h"
#include "commands/core/session.h"
#include "platform/context.h"
#include "platform/io.h"

namespace vantrel::commands::core {

class Root;

// What a run step works with. Tests build one without a parser.
struct Env {
  std::string id;  // the command id, for the command's errors and its result
  const Invocation& inv;
  const GlobalOptions& globals;
  Context& context;  // the command's context; the scoped session puts the organization into it
  io::Writer& out;   // the command output: writeSuccess renders into it
  io::Writer& err;   // questions and prompts
  io::Reader& in;
  SessionOpener& sessions;  // the command's one configuration read
};

// The options of a command that takes none beyond the global ones.
struct NoOptions {};
Result<NoOptions> noOptions(const Flags& flags);

template <class Options>
using ParseStep = Result<Options> (*)(const Flags& flags);
template <class Options>
using RunStep = Status (*)(const Options& options, Env& env);

// What a configure function gets: the leaf to register flags, argument rule and help texts on,
// and the binder of its steps.
class Leaf {
 public:
  Leaf(cli::Command& command, Root& root) : command_(command), root_(root) {}

  cli::Command& command() { return command_; }
  cli::FlagSet& flags() { return command_.localFlags(); }

  // Makes the leaf's run function: parse the command line, then run with the options. The
  // pre-run check has read the global options by then.
  template <class Options>
  void bind(ParseStep<Options> parse, RunStep<Options> run);

 private:
  cli::Command& command_;
  Root& root_;
};

// For the binder: the parse step's view and the run step's environment of `cmd` in `root`.
Flags flagsOf(Root& root, cli::Command& cmd, const std::vector<std::string>& args);
Env envOf(Root& root, cli::Command& cmd);

template <class Options>
void Leaf::bind(ParseStep<Options> parse, RunStep<Options> run) {
  Root* root = &root_;
  command_.run = [root, parse, run](cli::Command& cmd, const std::vector<std::string>& args) -> Status {
    Result<Options> options = parse(flagsOf(*root, cmd, args));
    if (!options) return options.error();
    Env env = envOf(*root, cmd);
    return run(*options, env);
  };
}

}  // namespace vantrel::commands::core
