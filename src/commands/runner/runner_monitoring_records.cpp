// Checks of the monitoring answer after its field tables have read it (a member of the wrong
// JSON type has failed the whole answer by then).
#include "commands/runner/runner_monitoring_records.h"

#include <algorithm>

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

using json::JsonRef;

bool validMetricsRange(std::string_view range) {
  return std::find(std::begin(metricsRanges), std::end(metricsRanges), range) != std::end(metricsRanges);
}

namespace {

// Serves both the sample's and the bucket's disk type. A missing id or mount was read as "", so
// this is where it is rejected; an empty list passes.
template <class Disk>
bool validDisks(const std::vector<Disk>& disks) {
  return std::all_of(disks.begin(), disks.end(), [](const Disk& d) { return !d.ID.empty() && !d.Mount.empty(); });
}

}  // namespace

bool normalizeRunnerMonitoring(RunnerMonitoring& entry) {
  if (!validRunnerID(entry.RunnerID)) return false;
  if (entry.HistoryError && entry.History) return false;
  // Must follow the conflict check above, and fills in a history only when there is no error, so
  // the two never end up set together.
  if (!entry.HistoryError && !entry.History) entry.History.emplace();
  if (entry.Latest && (!validMetricTime(entry.Latest->ReceivedAt) || !validDisks(entry.Latest->Disks))) {
    return false;
  }
  // Only an entry with a history error gets here without a history.
  if (!entry.History) return true;
  return std::all_of(entry.History->begin(), entry.History->end(), [](const MetricsBucket& b) {
    return validMetricTime(b.At) && b.Count >= 0 && validDisks(b.Disks);
  });
}

std::optional<RunnerMonitoringBatch> monitoringBatchFromWire(JsonRef answer, std::string_view range) {
  RunnerMonitoringBatch batch;
  // The range is compared only after decoding has succeeded. From here on, one bad entry discards
  // the whole batch, including entries already normalized.
  if (!json::decodeRecord(answer, kRunnerMonitoringBatchFields, batch) || batch.Range != range) return std::nullopt;
  for (RunnerMonitoring& entry : batch.Runners) {
    if (!normalizeRunnerMonitoring(entry)) return std::nullopt;
  }
  return batch;
}

}  // namespace vantrel::commands::runner
