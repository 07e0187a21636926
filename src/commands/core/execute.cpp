#include "commands/core/execute.h"

#include <unistd.h>

#include "commands/core/errors.h"
#include "commands/core/flags.h"
#include "commands/core/render.h"
#include "commands/core/root.h"
#include "commands/core/scope.h"
#include "commands/core/session.h"
#include "commands/core/tree.h"
#include "output/command_output.h"

namespace vantrel::commands::core {

int Execute(const Invocation& inv, Dispatch dispatch) {
  io::FdWriter processOut(STDOUT_FILENO);
  io::FdWriter processErr(STDERR_FILENO);
  io::FdReader processIn(STDIN_FILENO);
  io::Writer& outW = inv.Stdout ? *inv.Stdout : processOut;
  io::Writer& errW = inv.Stderr ? *inv.Stderr : processErr;
  io::Reader& inR = inv.Stdin ? *inv.Stdin : processIn;

  std::unique_ptr<cli::Command> root = newRoot(inv, dispatch);
  std::function<void()> cancel;
  root->persistentPreRun = [&cancel, &inv](cli::Command& cmd, const std::vector<std::string>&) -> Status {
    auto [c, err] = validateGlobalFlags(cmd, inv);
    cancel = std::move(c);
    return err;
  };
  auto runCancel = [&cancel] {
    if (cancel) cancel();
  };

  cli::FlagSet& globals = root->persistentFlags();
  output::CommandOutput out(
      outW,
      [&globals] {
        if (globals.lookup("agent")->boolean() || globals.lookup("json")->boolean()) return std::string("json");
        return globals.lookup("output")->str();
      },
      [&globals] {
        const std::string& id = globals.lookup("request-id")->str();
        return validRequestID(id) ? id : std::string();
      });

  cli::Command::Outcome outcome = root->execute(inv.Args, out, errW, inR);
  if (!outcome.error) {
    runCancel();
    return exitcode::OK;
  }

  std::string id = specName(outcome.command);
  if (id.empty()) id = "vantrel";
  CliErrorPtr err = mapCommandError(id, outcome.error);
  if (err->written) {
    runCancel();
    return err->exit;
  }
  if (outcome.command != nullptr) err = applyOrganizationError(outcome.command->context, err);
  if (err->command.empty()) err->command = id;
  err = storeFailureHint(*root, inv, err);
  int exit = writeTypedError(out, *err) ? exitcode::Internal : err->exit;
  runCancel();
  return exit;
}

}  // namespace vantrel::commands::core
