#pragma once
// The data `runner metrics` hands to the output: JSON writes the metrics data as it is, JSON
// Lines one line per runner with the range beside it, the human form the metrics view.
#include <string>

#include "commands/runner/runner_metrics.h"
#include "output/payload.h"
#include "platform/json.h"

namespace vantrel::commands::runner {

class RunnerMetricsPayload final : public output::ValuePayload {
 public:
  explicit RunnerMetricsPayload(RunnerMetricsData data) : ValuePayload(toJson(data)), data_(std::move(data)) {}

  void appendJsonl(io::PieceBuffer& out) const override;
  void appendHuman(io::PieceBuffer& out) const override;

 private:
  RunnerMetricsData data_;  // the human view needs each runner's concurrency, which is not written
};

// One runner metrics record (its written form) extended by the metrics data's range, from, to,
// bucketSeconds and availableRanges; `external` only when it is true.
json::Value runnerMetricsJSONLRecord(const json::Value& record, const json::Value& data);

}  // namespace vantrel::commands::runner
