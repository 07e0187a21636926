#pragma once
// The seven changes to a managed runner, as adapter interfaces of the Invocation, and the error
// table every runner and schedule change reports its failures with. Each change is one exchange,
// never retried, on a fresh connection.
#include <string>

#include "commands/core/service_error.h"
#include "commands/runner/runner_mutation_records.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

class RunnerCreator {
 public:
  virtual ~RunnerCreator() = default;
  // POST /rest/runner; the Idempotency-Key header only when `idempotencyKey` is not empty.
  virtual Result<RunnerMutationResult> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                              const RunnerCreateRequest& request,
                                              const std::string& idempotencyKey) = 0;
};

class RunnerUpdater {
 public:
  virtual ~RunnerUpdater() = default;
  // PUT /rest/runner/{id}.
  virtual Result<RunnerMutationResult> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& runnerId, const RunnerUpdateRequest& request) = 0;
};

class RunnerPauser {
 public:
  virtual ~RunnerPauser() = default;
  // POST /rest/runner/{id}/pause, with ?force=true when forced.
  virtual Result<RunnerMutationResult> Pause(const Context& ctx, const std::string& origin, const std::string& token,
                                             const std::string& runnerId, bool force) = 0;
};

class RunnerResumer {
 public:
  virtual ~RunnerResumer() = default;
  // POST /rest/runner/{id}/resume.
  virtual Result<RunnerMutationResult> Resume(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& runnerId) = 0;
};

class RunnerDuplicator {
 public:
  virtual ~RunnerDuplicator() = default;
  // POST /rest/runner/{id}/duplicate; the Idempotency-Key header only when the key is not empty.
  virtual Result<RunnerMutationResult> Duplicate(const Context& ctx, const std::string& origin,
                                                 const std::string& token, const std::string& runnerId,
                                                 const std::string& idempotencyKey) = 0;
};

class RunnerDeleter {
 public:
  virtual ~RunnerDeleter() = default;
  // DELETE /rest/runner/{id}.
  virtual Result<RunnerMutationResult> Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& runnerId) = 0;
};

class RunnerForgetter {
 public:
  virtual ~RunnerForgetter() = default;
  // DELETE /rest/runner/{id}/unknown.
  virtual Result<RunnerMutationResult> Forget(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& runnerId) = 0;
};

// runnerMutationHTTPError, "runner mutation failed": the exit class under the mutation rule
// (every status of 500 or more is 10) when it is 3 to 10 or 13, else 13; the service's code only
// when it is one of the 31 the table keeps, at the status it is believed with, with what the code
// brings along (core::mutation_detail). A failed 2xx answer is marked core::kAcceptedType.
extern const core::ErrorTable kRunnerMutationErrors;

// The error of a change the service accepted whose answer cannot be read; `runnerId` when the
// answer named a valid one.
ErrorPtr acceptedButUnreadable(const std::string& runnerId);

// The GitHub permission a refusal's detail names: `the (repository|organization) permission
// "NAME"` with NAME 1 to 64 letters, blanks or hyphens; the first such text wins. False when none.
bool findGitHubPermission(std::string_view detail, std::string& scope, std::string& permission);

}  // namespace vantrel::commands::runner
