/*
 * Completes a runner change that has already been accepted: it either reports the result at once
 * or first polls the runner until it reaches a terminal state. Both paths end in
 * writeRunnerMutationSuccess, which builds the output from the mutation outcome and, after a wait,
 * the polled runner. A failed wait returns an error that still carries the runner id and
 * idempotency key. The wait flags are read and checked by separate functions, and
 * finishRunnerMutation does not check them again.
 */
#include "commands/runner/runner_mutation_finish.h"

#include "api/redact.h"
#include "commands/core/mutation_input.h"
#include "commands/core/render.h"
#include "commands/runner/http_runner.h"
#include "commands/runner/runner_payload.h"
#include "commands/runner/runner_read.h"

namespace vantrel::commands::runner {

namespace {

// The wait failed after the change was accepted: what lets the user reconcile stays in details.
core::CliErrorPtr withChange(core::CliErrorPtr err, const std::string& runnerId, const std::string& key) {
  // Starts from the details the error already has, so the ids are added to them; empty ids are
  // left out.
  json::Value details = err->details.value_or(json::Value::object());
  if (!runnerId.empty()) json::insertSorted(details, "runnerId", runnerId);
  if (!key.empty()) json::insertSorted(details, "idempotencyKey", key);
  err->details = std::move(details);
  return err;
}

// The message says the change was accepted, so that a timeout is not read as a rejected change.
core::CliErrorPtr mutationWaitTimeout(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::Validation, id, "timeout", "TIMEOUT",
                                          "runner polling timed out after mutation was accepted");
}

}  // namespace

MutationWait readMutationWait(const core::Flags& flags) {
  return {flags.boolean("wait"), flags.duration("timeout"), flags.duration("interval")};
}

// Timeout and interval are checked whether or not a wait was asked for.
Status checkMutationWait(const std::string& id, const MutationWait& wait) {
  return core::validateMutationWaitFlags(id, wait.timeout, wait.interval);
}

Status finishRunnerMutation(core::Env& env, const core::Session& session, const MutationWait& wait,
                            const MutationOutcome& outcome) {
  if (!wait.wait) return writeRunnerMutationSuccess(env, session, outcome, nullptr);
  // A getter supplied through the environment takes precedence; the HTTP service is created only
  // when there is none.
  std::shared_ptr<RunnerGetter> getter = env.inv.RunnerGetter;
  if (!getter) getter = *NewHTTPRunnerService();
  const std::string& runnerId = outcome.result.RunnerID;
  auto runner = pollRunner(env, *getter, session.origin, session.token,
                           {.runnerId = runnerId,
                            .timeout = wait.timeout,
                            .interval = wait.interval,
                            .done = [](const SafeRunner& r) { return isTerminalRunnerState(r.State); },
                            .timedOut = mutationWaitTimeout(env.id)});
  if (!runner) {
    // Mapped first, so that the ids are added to the error that is actually returned.
    auto mapped = core::mapCommandError(env.id, runner.error());
    return withChange(std::move(mapped), runnerId, outcome.idempotencyKey);
  }
  return writeRunnerMutationSuccess(env, session, outcome, &*runner);
}

Status writeRunnerMutationSuccess(core::Env& env, const core::Session& session, const MutationOutcome& outcome,
                                  const SafeRunner* runner) {
  const RunnerMutationResult& r = outcome.result;
  json::Value data =
      json::sortedObject({{"profile", session.profile}, {"origin", session.origin}, {"runnerId", r.RunnerID}});
  // Name, state, key and effect appear only when not empty; insertSorted keeps the keys in order
  // whichever are present.
  if (!r.Name.empty()) json::insertSorted(data, "name", r.Name);
  if (!r.State.empty()) json::insertSorted(data, "state", r.State);
  if (!outcome.idempotencyKey.empty()) json::insertSorted(data, "idempotencyKey", outcome.idempotencyKey);
  if (!outcome.effect.empty()) json::insertSorted(data, "paid_resource_effect", outcome.effect);
  std::vector<output::Warning> warnings;
  if (r.Warning && !r.Warning->empty())
    warnings.push_back({"RUNNER_WARNING", api::Redactor::forCommand(env.context).apply(*r.Warning)});
  // The data is moved away here, so every member has to be added before this point. A null runner
  // means no polling took place, and the output holds the mutation's fields alone.
  output::Data shown = runner != nullptr ? runnerData(std::move(data), *runner) : runnerData(std::move(data));
  return core::writeSuccess(env.out, env.id, std::move(shown), std::move(warnings));
}

}  // namespace vantrel::commands::runner
