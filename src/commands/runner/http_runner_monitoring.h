#pragma once
// Reading the dashboard's monitoring data of every runner of the caller's scope.
#include <cstddef>
#include <string>

#include "commands/runner/runner_monitoring_records.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// The monitoring read of the Invocation; abstract so commands can be tested without a service.
class RunnerMonitoringReader {
 public:
  virtual ~RunnerMonitoringReader() = default;
  // The batch of one history range (one of metricsRanges), or a runner read error /
  // incompatibleRunnerResponse().
  virtual Result<RunnerMonitoringBatch> Batch(const Context& ctx, const std::string& origin, const std::string& token,
                                              const std::string& range) = 0;
};

inline constexpr std::size_t kMonitoringLimit = 16 * 1024 * 1024;

}  // namespace vantrel::commands::runner
