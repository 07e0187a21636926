#pragma once
// The runner resource over HTTP: one service object that serves every runner slot of the
// Invocation, reads and changes, and the error tables of the reads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/core/service_error.h"
#include "commands/runner/http_runner_list.h"
#include "commands/runner/http_runner_monitoring.h"
#include "commands/runner/http_runner_mutation.h"
#include "commands/runner/http_runner_read.h"
#include "platform/http.h"

namespace vantrel::commands::runner {

// GET /rest/runner (3 attempts, 4 MiB), GET /rest/runner/{id} and /rest/runner/{id}/availablesshkeys
// (3 attempts, 64 KiB; an id that validRunnerID refuses is never sent), GET
// /rest/runner/monitoring?range=R (3 attempts, 16 MiB; only a range of metricsRanges is sent).
// Every answer is strictly decoded; a fresh API client per call.
class HTTPRunnerService final : public RunnerLister,
                                public ExternalRunnerLister,
                                public RunnerGetter,
                                public RunnerSSHKeyLister,
                                public RunnerMonitoringReader,
                                public RunnerCreator,
                                public RunnerUpdater,
                                public RunnerPauser,
                                public RunnerResumer,
                                public RunnerDuplicator,
                                public RunnerDeleter,
                                public RunnerForgetter {
 public:
  // Without an HTTP client the API client makes its own.
  explicit HTTPRunnerService(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Result<std::vector<SafeRunner>> List(const Context& ctx, const std::string& origin,
                                       const std::string& token) override;
  // GET /rest/external-runner through the external-runner client with this HTTP client; a
  // not-found answer is an empty list.
  Result<std::vector<SafeExternalRunner>> ListExternal(const Context& ctx, const std::string& origin,
                                                       const std::string& token) override;
  Result<SafeRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                         const std::string& runnerId) override;
  Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                       const std::string& runnerId) override;
  Result<RunnerMonitoringBatch> Batch(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& range) override;

  // The changes (http_runner_mutation.cpp): one attempt, 64 KiB, any 2xx; an id that
  // validRunnerID refuses is never sent.
  Result<RunnerMutationResult> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                      const RunnerCreateRequest& request, const std::string& idempotencyKey) override;
  Result<RunnerMutationResult> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& runnerId, const RunnerUpdateRequest& request) override;
  Result<RunnerMutationResult> Pause(const Context& ctx, const std::string& origin, const std::string& token,
                                     const std::string& runnerId, bool force) override;
  Result<RunnerMutationResult> Resume(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& runnerId) override;
  Result<RunnerMutationResult> Duplicate(const Context& ctx, const std::string& origin, const std::string& token,
                                         const std::string& runnerId, const std::string& idempotencyKey) override;
  Result<RunnerMutationResult> Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& runnerId) override;
  Result<RunnerMutationResult> Forget(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& runnerId) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
Result<std::shared_ptr<HTTPRunnerService>> NewHTTPRunnerService(
    std::optional<platform::HttpClient> http = std::nullopt);

// The listing's errors (mapRunnerListerError), the single reads' (sanitizeRunnerReadHTTPError) and
// the monitoring read's (the read errors, and a body over 16 MiB named as such).
extern const core::ErrorTable kRunnerListErrors;
extern const core::ErrorTable kRunnerReadErrors;
extern const core::ErrorTable kRunnerMonitoringErrors;

}  // namespace vantrel::commands::runner
