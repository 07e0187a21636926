#pragma once
// The changes to one runner that send no settings: `runner pause`, `resume` and `duplicate`
// (which may wait for the runner to settle), and `runner delete` and `forget`.
#include <string>

#include "commands/core/bind.h"
#include "commands/runner/runner_mutation_finish.h"

namespace vantrel::commands::runner {

struct RunnerActionOptions {
  std::string runnerId;        // --id, a canonical runner id
  bool yes = false;            // --yes
  bool force = false;          // pause: --force
  std::string idempotencyKey;  // duplicate: --idempotency-key as given (a key is made when empty)
  MutationWait wait;
};
// A canonical --id; the rest is checked by the run step, after the confirmation.
Result<RunnerActionOptions> parseRunnerAction(const core::Flags& flags);
// The confirmation (pause: destructive without the id typed back; resume, duplicate: paid), the
// idempotency key (duplicate), the wait pair, the session, one request, then the completion.
Status runRunnerAction(const RunnerActionOptions& options, core::Env& env);

struct RunnerDeleteOptions {
  std::string runnerId;  // --id, a canonical runner id
  bool yes = false;      // --yes
  std::string confirm;   // --confirm
};
Result<RunnerDeleteOptions> parseRunnerDelete(const core::Flags& flags);
// The destructive confirmation with the id typed back, the session, one request; no wait.
Status runRunnerDelete(const RunnerDeleteOptions& options, core::Env& env);

void configureRunnerPause(core::Leaf& leaf);
void configureRunnerResume(core::Leaf& leaf);
void configureRunnerDuplicate(core::Leaf& leaf);
void configureRunnerDelete(core::Leaf& leaf);
void configureRunnerForget(core::Leaf& leaf);

}  // namespace vantrel::commands::runner
