#pragma once
// Reading the dashboard's monitoring data of every runner of the caller's scope.
#include <memory>
#include <optional>
#include <string>

#include "commands/runner/runner_monitoring_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// The monitoring read of the Invocation; abstract so commands can be tested without a service.
class RunnerMonitoringReader {
 public:
  virtual ~RunnerMonitoringReader() = default;
  // The batch of one history range (one of metricsRanges), or a RunnerReadHTTPError /
  // incompatibleRunnerResponse().
  virtual Result<RunnerMonitoringBatch> Batch(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& range) = 0;
};

inline constexpr std::size_t kMonitoringLimit = 16 * 1024 * 1024;

// GET /rest/runner/monitoring?range=R: 3 attempts, 16 MiB, decoded once.
class HTTPRunnerMonitoringReader : public RunnerMonitoringReader {
 public:
  explicit HTTPRunnerMonitoringReader(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<RunnerMonitoringBatch> Batch(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::string& range) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails; without an HTTP client the API client makes its own.
Result<std::shared_ptr<RunnerMonitoringReader>> NewHTTPRunnerMonitoringReader(
    std::optional<platform::HttpClient> http = std::nullopt);

}  // namespace vantrel::commands::runner
