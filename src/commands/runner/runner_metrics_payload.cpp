/*
 * Writes one stored RunnerMetricsData in three forms: both JSON forms are driven by the field
 * tables, and the human form is delegated to appendRunnerMetricsHuman.
 */
#include "commands/runner/runner_metrics_payload.h"

#include "commands/runner/runner_metrics_human.h"
#include "platform/json_writer.h"

namespace vantrel::commands::runner {

namespace {

// The batch fields merged into each JSON line; profile, origin and the runner list itself stay
// out.
constexpr std::uint64_t kRangeFields =
    kRunnerMetricsDataFields.select(&RunnerMetricsData::Range, &RunnerMetricsData::From, &RunnerMetricsData::To,
                                    &RunnerMetricsData::BucketSeconds, &RunnerMetricsData::AvailableRanges);

}  // namespace

void RunnerMetricsPayload::appendJson(io::PieceBuffer& out) const {
  json::Writer w(out);
  json::writeRecord(w, data_, kRunnerMetricsDataFields);
}

void RunnerMetricsPayload::appendJsonl(io::PieceBuffer& out) const {
  for (const RunnerMetricsRecord& r : data_.Runners) {
    // Each line is a complete document and needs its own writer; no runners means no output.
    json::Writer w(out);
    json::writeSortedMerge(w, r, kRunnerMetricsRecordFields, data_, kRunnerMetricsDataFields, kRangeFields);
    out.text().push_back('\n');
    out.cut();
  }
}

void RunnerMetricsPayload::appendHuman(io::PieceBuffer& out) const { appendRunnerMetricsHuman(out, data_); }

}  // namespace vantrel::commands::runner
