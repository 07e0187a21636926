#include "commands/runner/runner_metrics_payload.h"

#include "commands/runner/runner_metrics_human.h"
#include "platform/json_writer.h"

namespace vantrel::commands::runner {

namespace {

constexpr std::uint64_t kRangeFields =
    kRunnerMetricsDataFields.select(&RunnerMetricsData::Range, &RunnerMetricsData::From, &RunnerMetricsData::To,
                                    &RunnerMetricsData::BucketSeconds, &RunnerMetricsData::AvailableRanges);

}  // namespace

void RunnerMetricsPayload::appendJson(std::string& out) const {
  json::Writer w(out);
  json::writeRecord(w, data_, kRunnerMetricsDataFields);
}

void RunnerMetricsPayload::appendJsonl(std::string& out) const {
  for (const RunnerMetricsRecord& r : data_.Runners) {
    json::Writer w(out);
    json::writeSortedMerge(w, r, kRunnerMetricsRecordFields, data_, kRunnerMetricsDataFields, kRangeFields);
    out.push_back('\n');
  }
}

void RunnerMetricsPayload::appendHuman(std::string& out) const { appendRunnerMetricsHuman(out, data_); }

}  // namespace vantrel::commands::runner
