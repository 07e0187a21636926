#pragma once
// `runner create`: a GitLab or GitHub runner on a VM the service creates in the user's Hetzner
// project or DigitalOcean team. Every flag is checked before the confirmation, the confirmation
// before the idempotency key, nothing is sent before the session, names are looked up inside it,
// and then one POST carries the key.
#include <string>

#include "commands/core/bind.h"
#include "commands/core/flags.h"
#include "commands/core/link_flags.h"
#include "commands/runner/runner_mutation_finish.h"
#include "commands/runner/runner_mutation_records.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

struct RunnerCreateOptions {
  RunnerCreateRequest request;  // holds the secrets read from the environment
  core::LinkChoice cache;
  core::LinkChoice sendTo;
  bool yes = false;
  std::string idempotencyKey;  // --idempotency-key as given; empty: one is generated
  MutationWait wait;
};

// The request from the flags and the variables they name, first refusal wins: the common
// settings, the dashboard and watchdog, the platform's own flags and token, then exactly one
// cloud credential; then the cache and Metrics-connection pairs.
Result<RunnerCreateOptions> parseRunnerCreate(const core::Flags& flags);
Status runRunnerCreate(const RunnerCreateOptions& options, core::Env& env);
void configureRunnerCreate(core::Leaf& leaf);

}  // namespace vantrel::commands::runner
