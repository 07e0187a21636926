#pragma once
// Listing the managed runners of the caller's scope, and the typed errors of that listing.
#include <memory>
#include <string>
#include <vector>

#include "commands/external_runner/external_runner_records.h"
#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

using external_runner::SafeExternalRunner;

// The runner listing of the Invocation; abstract so commands can be tested without a service.
class RunnerLister {
 public:
  virtual ~RunnerLister() = default;
  // Every runner of the context's scope in the service's order (never sorted, filtered or
  // de-duplicated), or a listing error (core::ServiceError of kind runnerListerError), possibly
  // marked timed out.
  virtual Result<std::vector<SafeRunner>> List(const Context& ctx, const std::string& origin,
                                               const std::string& token) = 0;
};

// A second capability a RunnerLister may offer; `runner list` and `runner metrics` look for it
// with dynamic_cast and read no external runners when the lister lacks it.
class ExternalRunnerLister {
 public:
  virtual ~ExternalRunnerLister() = default;
  virtual Result<std::vector<SafeExternalRunner>> ListExternal(const Context& ctx, const std::string& origin,
                                                               const std::string& token) = 0;
};

inline constexpr std::size_t kRunnerListLimit = 4 * 1024 * 1024;

// The listing's compatibility error: "runner response is incompatible", exit 13.
ErrorPtr incompatibleRunnerList();

// Maps a failed listing call, first rule that applies: no API error 13; status 403 exit 4;
// status 401 or 423 or type "authentication" 3; a 5xx, the retryable marker or type
// "retryable", "unavailable" or "rate_limited" 8; type "network" or "timeout" 9 (time-out
// marker kept); anything else 13 (a 404 included). The errors carry fixed texts only.
ErrorPtr mapRunnerListerError(const ErrorPtr& err);

}  // namespace vantrel::commands::runner
