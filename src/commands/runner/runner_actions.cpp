/*
 * Serves pause, resume and duplicate with one parse and run pair, and delete and forget with
 * another. The configure functions bind several commands to the same pair, so the run steps branch
 * on env.id to choose the confirmation, the adapter and the reported effect. Both run steps return
 * at the first refusal, and the confirmation, session and adapter checks all come before the
 * request, so a declined or unconfigured command sends no mutation.
 */
#include "commands/runner/runner_actions.h"

#include "commands/core/confirmations.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/mutation_input.h"
#include "commands/core/scope.h"
#include "commands/core/setting_flags.h"
#include "commands/runner/http_runner.h"

namespace vantrel::commands::runner {

namespace {

constexpr const char* kBadID = "a positive canonical --id is required";

core::CliErrorPtr unavailable(const std::string& id) {
  return core::configErr(id, "runner mutation adapter is unavailable");
}

// Both parse functions start here, so a malformed id is a usage error before the run step asks for
// a confirmation or opens a session.
Result<std::string> requireRunnerID(const core::Flags& flags) {
  const std::string& id = flags.text("id");
  if (!validRunnerID(id)) return flags.usage(kBadID);
  return id;
}

// Whether the command's adapter slot is set.
bool hasAdapter(const core::Env& env) {
  // Must test the same ids in the same order as sendAction, with duplicate as the fallback in
  // both. If they drift apart, this can approve one slot while sendAction calls another that is
  // null.
  const core::Invocation& inv = env.inv;
  if (env.id == "runner.pause") return inv.RunnerPauser != nullptr;
  if (env.id == "runner.resume") return inv.RunnerResumer != nullptr;
  return inv.RunnerDuplicator != nullptr;
}

// The one request of an action.
Result<RunnerMutationResult> sendAction(core::Env& env, const core::Session& s, const RunnerActionOptions& o,
                                        const std::string& key) {
  // Call only after hasAdapter returned true, since the slots are used without a null test. Only
  // Pause receives force and only Duplicate receives the key.
  const core::Invocation& inv = env.inv;
  if (env.id == "runner.pause") return inv.RunnerPauser->Pause(env.context, s.origin, s.token, o.runnerId, o.force);
  if (env.id == "runner.resume") return inv.RunnerResumer->Resume(env.context, s.origin, s.token, o.runnerId);
  return inv.RunnerDuplicator->Duplicate(env.context, s.origin, s.token, o.runnerId, key);
}

}  // namespace

Result<RunnerActionOptions> parseRunnerAction(const core::Flags& flags) {
  auto id = requireRunnerID(flags);
  if (!id) return id.error();
  return RunnerActionOptions{.runnerId = *id,
                             .yes = flags.boolean("yes"),
                             .force = flags.boolean("force"),
                             .idempotencyKey = flags.text("idempotency-key"),
                             .wait = readMutationWait(flags)};
}

Status runRunnerAction(const RunnerActionOptions& o, core::Env& env) {
  const bool pause = env.id == "runner.pause";
  const bool duplicate = env.id == "runner.duplicate";
  // A set Status is a refusal and null means go on. Pause counts as destructive because it ends in
  // the VM being deleted, while resume and duplicate are confirmed as paid operations.
  Status confirmed =
      pause ? core::requireDestructiveConfirmationOf(env, {.kind = "runner", .id = o.runnerId, .yes = o.yes})
            : core::requirePaidResourceConfirmation(env, o.runnerId, o.yes);
  if (confirmed) return confirmed;
  // Stays empty for pause and resume, and is passed on empty to the error mapping and the
  // completion.
  std::string key;
  if (duplicate) {
    auto made = core::mutationIdempotencyKey(env.id, o.idempotencyKey);
    if (!made) return made.error();
    key = std::move(*made);
  }
  // Checked before the session, so a bad wait pair is refused without any request having been
  // sent.
  if (Status bad = checkMutationWait(env.id, o.wait)) return bad;
  auto session = core::scopedSession(env);
  if (!session) return session.error();
  if (!hasAdapter(env)) return unavailable(env.id);

  auto result = sendAction(env, *session, o, key);
  if (!result) {
    // The copy's id is the service's to name; the runner changed in place is known.
    return core::mapRunnerMutationError(env.id, result.error(),
                                        {.idempotencyKey = key, .runnerId = duplicate ? "" : o.runnerId});
  }
  // Resume shares the effect "create" with duplicate; pause reports "delete".
  return finishRunnerMutation(
      env, *session, o.wait,
      {.result = std::move(*result), .idempotencyKey = key, .effect = pause ? "delete" : "create"});
}

Result<RunnerDeleteOptions> parseRunnerDelete(const core::Flags& flags) {
  auto id = requireRunnerID(flags);
  if (!id) return id.error();
  return RunnerDeleteOptions{.runnerId = *id, .yes = flags.boolean("yes"), .confirm = flags.text("confirm")};
}

Status runRunnerDelete(const RunnerDeleteOptions& o, core::Env& env) {
  const bool forget = env.id == "runner.forget";
  if (Status refused = core::requireDestructiveConfirmationOf(
          env, {.kind = "runner", .id = o.runnerId, .echo = true, .yes = o.yes, .confirm = o.confirm}))
    return refused;
  auto session = core::scopedSession(env);
  if (!session) return session.error();

  const core::Invocation& inv = env.inv;
  // Tests exactly the slot that the next statement calls, so both conditions must keep choosing by
  // forget.
  if (forget ? !inv.RunnerForgetter : !inv.RunnerDeleter) return unavailable(env.id);
  auto result = forget ? inv.RunnerForgetter->Forget(env.context, session->origin, session->token, o.runnerId)
                       : inv.RunnerDeleter->Delete(env.context, session->origin, session->token, o.runnerId);
  if (!result) return core::mapRunnerMutationError(env.id, result.error(), {.runnerId = o.runnerId});
  // Forget passes an empty effect where delete passes "delete". Neither has an idempotency key to
  // report.
  return writeRunnerMutationSuccess(env, *session, {.result = std::move(*result), .effect = forget ? "" : "delete"},
                                    nullptr);
}

void configureRunnerPause(core::Leaf& leaf) {
  core::addRunnerActionFlags(leaf.flags(), true, false);
  leaf.flags().addBool("force", false,
                       "delete the VM at once, cancelling running jobs, instead of letting the runner finish them "
                       "first (at most one hour); also ends a drain in progress");
  leaf.bind(parseRunnerAction, runRunnerAction);
}

void configureRunnerResume(core::Leaf& leaf) {
  core::addRunnerActionFlags(leaf.flags(), true, false);
  leaf.bind(parseRunnerAction, runRunnerAction);
}

// The last argument is true here alone, as duplicate is the one command of this group whose run
// step makes an idempotency key.
void configureRunnerDuplicate(core::Leaf& leaf) {
  core::addRunnerActionFlags(leaf.flags(), true, true);
  leaf.bind(parseRunnerAction, runRunnerAction);
}

void configureRunnerDelete(core::Leaf& leaf) {
  core::addRunnerDeleteFlags(leaf.flags());
  leaf.bind(parseRunnerDelete, runRunnerDelete);
}

void configureRunnerForget(core::Leaf& leaf) {
  core::addRunnerDeleteFlags(leaf.flags());
  leaf.bind(parseRunnerDelete, runRunnerDelete);
}

}  // namespace vantrel::commands::runner
