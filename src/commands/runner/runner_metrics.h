#pragma once
// `runner metrics`: the dashboard's latest sample and history of one or all runners, managed
// and external, joined with the runner lists by id.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/core/bind.h"
#include "commands/core/errors.h"
#include "commands/runner/runner_monitoring_records.h"
#include "platform/json_fields.h"

namespace vantrel::commands::runner {

// One listed runner as the metrics join sees it.
struct MetricsRunner {
  std::string ID;
  std::string Name;
  std::string State;             // a managed runner's state, an external runner's status
  std::int64_t Concurrency = 0;  // 0 for external runners
  bool External = false;
  bool MonitoringEnabled = false;
};

// One runner's metrics; written in field order, `external` only when true.
struct RunnerMetricsRecord {
  std::string RunnerID;
  std::string Name;  // empty when no listed runner has the id
  bool External = false;
  bool Stale = false;
  std::optional<MetricsLatest> Latest;
  std::optional<std::vector<MetricsBucket>> History;  // absent when HistoryError is set
  std::optional<std::string> HistoryError;
  std::int64_t Concurrency = 0;  // not written; the human Jobs row shows it
};

// The command's data, written in field order.
struct RunnerMetricsData {
  std::string Profile;
  std::string Origin;
  std::string Range;
  std::string From;
  std::string To;
  std::int64_t BucketSeconds = 0;
  std::vector<std::string> AvailableRanges;
  std::vector<RunnerMetricsRecord> Runners;
};

inline constexpr auto kRunnerMetricsRecordFields = json::fields<RunnerMetricsRecord>(
    json::field("runnerId", &RunnerMetricsRecord::RunnerID), json::field("name", &RunnerMetricsRecord::Name),
    json::field("external", &RunnerMetricsRecord::External).writtenWhen([](const RunnerMetricsRecord& r) {
      return r.External;
    }),
    json::field("stale", &RunnerMetricsRecord::Stale),
    json::record("latest", &RunnerMetricsRecord::Latest, kMetricsLatestFields),
    json::record("history", &RunnerMetricsRecord::History, kMetricsBucketFields),
    json::field("historyError", &RunnerMetricsRecord::HistoryError));

inline constexpr auto kRunnerMetricsDataFields = json::fields<RunnerMetricsData>(
    json::field("profile", &RunnerMetricsData::Profile), json::field("origin", &RunnerMetricsData::Origin),
    json::field("range", &RunnerMetricsData::Range), json::field("from", &RunnerMetricsData::From),
    json::field("to", &RunnerMetricsData::To), json::field("bucketSeconds", &RunnerMetricsData::BucketSeconds),
    json::field("availableRanges", &RunnerMetricsData::AvailableRanges),
    json::record("runners", &RunnerMetricsData::Runners, kRunnerMetricsRecordFields));

// Whether a sample received at `receivedAt` is more than 180 seconds older than `now`; false
// for a time that does not parse.
bool staleSample(const std::string& receivedAt, std::chrono::system_clock::time_point now);

// Exit 4, authorization, SUBSCRIPTION_REQUIRED with `message` and the hint that the same 403
// is given to a token without `scope`.
core::CliErrorPtr subscriptionRequired(const std::string& id, const std::string& message, const std::string& scope);

struct RunnerMetricsOptions {
  std::string id;    // empty: every runner, or the one named
  std::string name;  // empty: every runner, or the one with the id
  std::string range;
};
// At most one of a valid --id and a non-empty --name, and a known --range.
Result<RunnerMetricsOptions> parseRunnerMetrics(const core::Flags& flags);
Status runRunnerMetrics(const RunnerMetricsOptions& options, core::Env& env);
void configureRunnerMetrics(core::Leaf& leaf);

}  // namespace vantrel::commands::runner
