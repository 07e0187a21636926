#pragma once
// Reading one managed runner and the SSH keys available to it, and the typed errors of every
// runner read (these two and the monitoring read).
#include <string>
#include <string_view>
#include <vector>

#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// The single-runner read of the Invocation; abstract so commands can be tested without a service.
class RunnerGetter {
 public:
  virtual ~RunnerGetter() = default;
  // The runner with that id, or a runner read error / incompatibleRunnerResponse().
  virtual Result<SafeRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                 const std::string& runnerId) = 0;
};

// The runner SSH-key read of the Invocation; abstract for the same reason.
class RunnerSSHKeyLister {
 public:
  virtual ~RunnerSSHKeyLister() = default;
  // The keys in the service's order, or a runner read error / incompatibleRunnerResponse().
  virtual Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& runnerId) = 0;
};

// The kind of the runner read errors (core::ServiceError), fixed texts with the service's own left
// out: "commands.runnerReadHTTPError{type:..., code:...}" in their debug form.
inline constexpr std::string_view kRunnerReadErrorKind = "runnerReadHTTPError";

// Maps a failed read call. The exit class comes from the API error's type word (then its
// unknown-outcome and retryable markers, then a 5xx status): 3 authentication, 4 authorization,
// 5 "runner was not found", 6 conflict (code RUNNER_LOCKED kept, else CONFLICT), 8 retryable,
// 9 network (time-out marker kept); anything else, and a failure that is no API error, is the
// compatibility error, exit 13.
ErrorPtr sanitizeRunnerReadHTTPError(const ErrorPtr& err);

}  // namespace vantrel::commands::runner
