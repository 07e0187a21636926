/*
 * Runs one command line from parsed Invocation to process exit code. The root is built first, the
 * output is wrapped around its global flags, and the tree is executed. A failure is then mapped to
 * a command error, refined with organization and credential store context, and written once. The
 * three ways out each end the root's deadline before returning.
 */
#include "commands/core/execute.h"

#include <unistd.h>

#include "commands/core/errors.h"
#include "commands/core/render.h"
#include "commands/core/root.h"
#include "commands/core/scope.h"
#include "commands/core/session.h"
#include "commands/core/tree.h"
#include "output/command_output.h"

namespace vantrel::commands::core {

int Execute(Invocation inv, Dispatch dispatch) {
  io::FdWriter processOut(STDOUT_FILENO);
  io::FdWriter processErr(STDERR_FILENO);
  io::FdReader processIn(STDIN_FILENO);
  // The root keeps the Invocation; the streams stay with the shared pointers it holds. One command
  // line runs: only the part of the tree its words can reach is built.
  std::unique_ptr<Root> root = newRoot(std::move(inv), dispatch, Root::Build::Reachable);
  // `inv` has been moved from by now, so the rest reads the Invocation through the root.
  const Invocation& invocation = root->invocation();
  io::Writer& outW = invocation.Stdout ? *invocation.Stdout : processOut;
  io::Writer& errW = invocation.Stderr ? *invocation.Stderr : processErr;
  io::Reader& inR = invocation.Stdin ? *invocation.Stdin : processIn;

  const GlobalFlags& globals = root->globalFlags();
  // The mode and request id are read through callbacks because the flags are parsed only later,
  // inside execute.
  output::CommandOutput out(
      outW, [&globals] { return globals.outputMode(); }, [&globals] { return globals.outputRequestID(); });

  cli::Command::Outcome outcome = root->command().execute(invocation.Args, out, errW, inR);
  if (!outcome.error) {
    root->endDeadline();
    return exitcode::OK;
  }

  std::string id = specName(outcome.command);
  if (id.empty()) id = "vantrel";
  CliErrorPtr err = mapCommandError(id, outcome.error, root->redactor());
  if (err->written) {
    root->endDeadline();
    return err->exit;
  }
  if (outcome.command != nullptr) err = applyOrganizationError(outcome.command->context, err);
  if (err->command.empty()) err->command = id;
  err = storeFailureHint(root->globals(), invocation, err);
  // If the error itself can't be written, the exit becomes Internal in place of the command's own
  // code.
  int exit = writeTypedError(out, *err) ? exitcode::Internal : err->exit;
  root->endDeadline();
  return exit;
}

}  // namespace vantrel::commands::core
