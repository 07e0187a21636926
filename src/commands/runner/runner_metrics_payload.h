#pragma once
// The data `runner metrics` hands to the output: JSON writes the metrics data as it is, JSON
// Lines one line per runner with the range beside it, the human form the metrics view. Every
// form is written from the typed records.
#include <string>

#include "commands/runner/runner_metrics.h"
#include "output/payload.h"

namespace vantrel::commands::runner {

class RunnerMetricsPayload final : public output::Payload {
 public:
  explicit RunnerMetricsPayload(RunnerMetricsData data) : data_(std::move(data)) {}

  void appendJson(io::PieceBuffer& out) const override;
  // Each line: the runner's record with the range, from, to, bucketSeconds and availableRanges
  // of the data, keys in byte order at every level, as every JSON Lines record is written.
  void appendJsonl(io::PieceBuffer& out) const override;
  void appendHuman(io::PieceBuffer& out) const override;

 private:
  RunnerMetricsData data_;
};

}  // namespace vantrel::commands::runner
