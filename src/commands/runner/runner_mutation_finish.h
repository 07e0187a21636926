#pragma once
// How every runner change ends once the service accepted it: an optional wait until the runner
// the service named settles, then one success envelope with what the change returned.
#include <chrono>
#include <string>

#include "commands/core/bind.h"
#include "commands/core/session.h"
#include "commands/runner/runner_mutation_records.h"
#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

// The wait flags of a change, checked before the session was opened.
struct MutationWait {
  bool wait = false;                     // --wait
  std::chrono::nanoseconds timeout{0};   // --timeout
  std::chrono::nanoseconds interval{0};  // --interval
};
// --wait, --timeout and --interval as registered by addRunnerMutationWaitFlags; the pair is
// checked by checkMutationWait, whether or not --wait was given, after the confirmation.
MutationWait readMutationWait(const core::Flags& flags);
Status checkMutationWait(const std::string& id, const MutationWait& wait);

// What the change sent and got back.
struct MutationOutcome {
  RunnerMutationResult result{};
  std::string idempotencyKey{};  // the key sent; empty when none was
  std::string effect{};          // paid_resource_effect: "create", "delete", "recreate", or empty for none
};

// With --wait, polls the runner the result names until it is in a terminal state; a failed wait
// is the command's error and nothing of the change is written, but its details keep `runnerId`
// and the key sent. Then writeRunnerMutationSuccess.
Status finishRunnerMutation(core::Env& env, const core::Session& session, const MutationWait& wait,
                            const MutationOutcome& outcome);

// The success data {profile, origin, runnerId, name and state when not empty, idempotencyKey when
// sent, paid_resource_effect when the command has one, runner after a wait} and the warning
// RUNNER_WARNING when the service sent a non-empty warning.
Status writeRunnerMutationSuccess(core::Env& env, const core::Session& session, const MutationOutcome& outcome,
                                  const SafeRunner* runner);

}  // namespace vantrel::commands::runner
