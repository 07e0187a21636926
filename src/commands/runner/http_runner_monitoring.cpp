/*
 * Reads one range of monitoring data for the runners, with a larger size limit than the list. The
 * range is checked, sent in the query and then handed to the decoder as well, so the answer is
 * read against what was asked for.
 */
#include "commands/runner/http_runner_monitoring.h"

#include "api/client.h"
#include "commands/runner/http_runner_read.h"

namespace vantrel::commands::runner {

Result<RunnerMonitoringBatch> HTTPRunnerMonitoringReader::Batch(const Context& ctx, const std::string& origin,
                                                                const std::string& token, const std::string& range) {
  // The range goes into the query string unescaped, so it is checked before any client is built.
  if (!validMetricsRange(range)) return incompatibleRunnerResponse();
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http_});
  if (!client) return incompatibleRunnerResponse();
  api::Output out;
  if (Status failed = client->getWithLimit(ctx, "/rest/runner/monitoring?range=" + range, &out, kMonitoringLimit)) {
    const auto* e = findInChain<api::Error>(failed);
    // Must come before the general mapping, which would drop this code and the advice on a shorter
    // range.
    if (e != nullptr && e->code == "RESPONSE_TOO_LARGE") {
      return std::make_shared<RunnerReadHTTPError>(
          "compatibility", "RESPONSE_TOO_LARGE", "monitoring response exceeds the 16 MiB limit; try a shorter --range",
          13);
    }
    return sanitizeRunnerReadHTTPError(failed);
  }
  if (!out) return incompatibleRunnerResponse();
  auto batch = monitoringBatchFromWire(out->root(), range);
  if (!batch) return incompatibleRunnerResponse();
  return std::move(*batch);
}

Result<std::shared_ptr<RunnerMonitoringReader>> NewHTTPRunnerMonitoringReader(
    std::optional<platform::HttpClient> http) {
  return std::shared_ptr<RunnerMonitoringReader>(std::make_shared<HTTPRunnerMonitoringReader>(std::move(http)));
}

}  // namespace vantrel::commands::runner
