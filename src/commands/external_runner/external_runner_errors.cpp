/*
 * Translates an error from the external-runner client into the error the command reports. Service
 * errors are tried in order: not found, then a known code with its own message, then an
 * incompatible answer, and the rest go to the mapping shared with runner mutations. An error that
 * is not a service error but has an exit code takes that shared mapping too, and what remains is
 * reported as an unavailable adapter.
 */
#include "commands/external_runner/external_runner_errors.h"

#include <string_view>

#include "commands/core/mutation_errors.h"
#include "commands/core/service_error.h"
#include "commands/external_runner/http_external_runner.h"
#include "platform/exit_code.h"

namespace vantrel::commands::external_runner {

namespace {

// Both views point at string literals, so entries stay valid for the whole run.
struct CodeMessage {
  std::string_view code;
  std::string_view message;
};

// clang-format off
constexpr CodeMessage kCodeMessages[] = {
    {"INVALID_EXTERNAL_RUNNER", "a value was rejected: names use letters, digits, spaces and '-'; up to 32 labels of "
                                "up to 64 letters, digits and . _ : / -"},
    {"INVALID_METRICS_CONNECTION", "the Metrics connection was not found in this organization"},
    {"NOTHING_TO_INSTALL", "the agent would have nothing to do; enable --dashboard on or --send-to first"},
    {"PLATFORM_CHANGE_BLOCKED", "the external runner has an autoscaling policy, whose burst runners register on its "
                                "current platform; delete the policy with runner autoscaling delete first, then "
                                "change --platform"},
    {"SUBSCRIPTION_REQUIRED", "the organization has no active plan, which adding and changing external runners and "
                              "their install commands need; deleting still works"},
};
// clang-format on

const CodeMessage* messageOf(std::string_view code) {
  for (const CodeMessage& m : kCodeMessages) {
    // Codes must match exactly, case included; an unknown one gives null and the caller falls
    // through to its general cases.
    if (m.code == code) return &m;
  }
  return nullptr;
}

}  // namespace

core::CliErrorPtr mapExternalRunnerError(const std::string& id, const ErrorPtr& err) {
  if (const core::ServiceError* e = core::findServiceError(err, kExternalRunnerErrorKind)) {
    // Tested before the code table, so a not-found exit gives this message whatever code came with
    // it.
    if (e->exit == exitcode::NotFound)
      return std::make_shared<core::CliError>(exitcode::NotFound, id, "not_found", "NOT_FOUND",
                                              "external runner was not found");
    if (const CodeMessage* m = messageOf(e->code)) {
      // The service's exit code is kept; the table only replaces the wording. Exits other than
      // conflict and validation keep the type cliErrorFromExit gave them.
      core::CliErrorPtr out = core::cliErrorFromExit(id, e->exit);
      if (e->exit == exitcode::Conflict) out->typ = "conflict";
      if (e->exit == exitcode::Validation) out->typ = "validation";
      out->code = e->code;
      out->setMessage(std::string(m->message));
      // Clears any details, so the table's message stands alone.
      out->details.reset();
      return out;
    }
    // Comes after the table, so a listed code keeps its specific message even with this exit.
    if (e->exit == exitcode::Compatibility)
      return std::make_shared<core::CliError>(exitcode::Compatibility, id, "compatibility", "INCOMPATIBLE_RESPONSE",
                                              "external runner response is incompatible");
    return core::mapRunnerMutationError(id, err);
  }
  if (firstWithExitCode(err) != nullptr) return core::mapRunnerMutationError(id, err);
  return core::configErr(id, "external runner adapter is unavailable");
}

}  // namespace vantrel::commands::external_runner
