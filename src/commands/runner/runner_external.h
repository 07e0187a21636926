#pragma once
// The external runners that `runner list` and `runner metrics` add beside the managed ones,
// read through a runner lister that also offers ListExternal.
#include <string>
#include <vector>

#include "commands/core/errors.h"
#include "commands/runner/http_runner_list.h"
#include "platform/context.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// What the two commands take from one external runner.
struct ExternalRunnerSummary {
  std::string RunnerID;
  std::string Name;
  std::string Status;
  bool MonitoringEnabled = false;
};

struct ExternalRunnerListing {
  json::Value records = json::Value::array();  // the whole records, in the service's order
  std::vector<ExternalRunnerSummary> runners;  // the same runners, in the same order
};

// The lister's second capability, when the value in the RunnerLister slot has it.
ExternalRunnerLister* externalRunnerLister(const std::shared_ptr<RunnerLister>& lister);

// Calls ListExternal; a failure comes back as the command error of `id` that the external-runner
// error mapping gives.
Result<ExternalRunnerListing> readExternalRunners(const std::string& id, ExternalRunnerLister& lister,
                                                  const Context& ctx, const std::string& origin,
                                                  const std::string& token);

}  // namespace vantrel::commands::runner
