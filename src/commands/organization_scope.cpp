/*
 * Replaces a general command error with one about the organization when the context's scope
 * recorded a refusal; without a scope or an error, the input comes back unchanged.
 */
#include "api/scope.h"
#include "cli/command.h"
#include "commands/session.h"

namespace vantrel::commands {

CliErrorPtr applyOrganizationError(const Context& ctx, CliErrorPtr err) {
  const auto& scope = ctx.scope();
  if (!scope || !err) return err;
  const std::string label = scope->name.empty() ? scope->id : scope->name;
  if (scope->permissionDenied()) {
    // The caller's error object is changed in place here, so other holders of the pointer see it
    // too. The not-found case below builds a new error and carries over just the command.
    err->exit = exitcode::Authorization;
    err->typ = "authorization";
    err->code = "ORGANIZATION_PERMISSION_DENIED";
    err->setMessage(scope->role.empty() ? "your role in organization " + cli::quote(label) + " does not allow this"
                                        : "your role in organization " + cli::quote(label) + " is " + scope->role +
                                              ", which does not allow this; ask an owner for more access");
    return err;
  }
  if (scope->notFound()) {
    return std::make_shared<CliError>(
        exitcode::NotFound, err->command, "not_found", "ORGANIZATION_NOT_FOUND",
        "organization " + cli::quote(label) + " was not found among your memberships; run `vantrel org list`");
  }
  return err;
}

}  // namespace vantrel::commands
