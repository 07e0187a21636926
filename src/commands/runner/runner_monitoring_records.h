#pragma once
// The records of the runner monitoring answer (the dashboard's latest samples and history
// buckets per runner) and their strict decoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/runner/runner_records.h"
#include "platform/json_fields.h"

namespace vantrel::commands::runner {

// The history ranges in their order; "24h" is the default.
inline constexpr std::string_view metricsRanges[] = {"1h", "24h", "7d", "30d", "90d"};
bool validMetricsRange(std::string_view range);

struct MetricDisk {
  std::string ID;  // not empty
  std::string Device;
  std::string Mount;  // not empty
  std::optional<std::int64_t> Total;
  std::optional<std::int64_t> Used;
  std::optional<std::int64_t> Available;
};

struct MetricsLatest {
  std::string ReceivedAt;  // RFC 3339
  std::optional<double> CPU;
  std::optional<std::int64_t> MemoryUsed;
  std::optional<std::int64_t> MemoryTotal;
  std::optional<std::int64_t> SwapUsed;
  std::optional<std::int64_t> SwapTotal;
  std::optional<std::int64_t> JobsRunning;
  std::vector<MetricDisk> Disks;
  std::optional<std::int64_t> CPULogical;
  std::optional<std::int64_t> CPUCores;
  std::optional<std::string> AgentVersion;
};

struct MetricBucketDisk {
  std::string ID;  // not empty
  std::string Device;
  std::string Mount;  // not empty
  std::int64_t Count = 0;
  std::optional<std::int64_t> Total;
  std::optional<std::int64_t> UsedAverage;
  std::optional<std::int64_t> UsedPeak;
  std::optional<std::int64_t> AvailableAverage;
};

struct MetricsBucket {
  std::string At;  // RFC 3339
  std::int64_t Generation = 0;
  std::int64_t Count = 0;  // 0 or more: the weight of the averages
  std::optional<double> CPUAverage;
  std::optional<double> CPUPeak;
  std::optional<std::int64_t> MemoryAverage;
  std::optional<std::int64_t> MemoryPeak;
  std::optional<std::int64_t> SwapAverage;
  std::optional<std::int64_t> SwapPeak;
  std::optional<double> JobsAverage;
  std::optional<std::int64_t> JobsPeak;
  std::optional<std::int64_t> JobsSamples;  // the weight of JobsAverage when present
  std::vector<MetricBucketDisk> Disks;
};

// One runner's entry. After normalizeRunnerMonitoring, History is set unless HistoryError is.
struct RunnerMonitoring {
  std::string RunnerID;
  std::optional<MetricsLatest> Latest;
  std::optional<std::vector<MetricsBucket>> History;
  std::optional<std::string> HistoryError;
};

struct RunnerMonitoringBatch {
  std::string Range;
  std::string From;  // RFC 3339
  std::string To;    // RFC 3339
  std::int64_t BucketSeconds = 0;
  std::vector<std::string> AvailableRanges;
  std::vector<RunnerMonitoring> Runners;
};

// --- field tables ----------------------------------------------------------------------------
// Members in any letter case; a missing or null text reads as "", a missing or null count as 0,
// a missing or null disk list as empty; the other numbers stay absent and are written as null.

inline constexpr auto kMetricDiskFields =
    json::fields<MetricDisk>(json::field("id", &MetricDisk::ID, json::Key::AnyCase, json::Read::OrZero),
                             json::field("device", &MetricDisk::Device, json::Key::AnyCase, json::Read::OrZero),
                             json::field("mount", &MetricDisk::Mount, json::Key::AnyCase, json::Read::OrZero),
                             json::field("total", &MetricDisk::Total, json::Key::AnyCase, json::Read::OrZero),
                             json::field("used", &MetricDisk::Used, json::Key::AnyCase, json::Read::OrZero),
                             json::field("available", &MetricDisk::Available, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kMetricsLatestFields = json::fields<MetricsLatest>(
    json::field("receivedAt", &MetricsLatest::ReceivedAt, json::Key::AnyCase, json::Read::OrZero),
    json::field("cpu", &MetricsLatest::CPU, json::Key::AnyCase, json::Read::OrZero),
    json::field("memoryUsed", &MetricsLatest::MemoryUsed, json::Key::AnyCase, json::Read::OrZero),
    json::field("memoryTotal", &MetricsLatest::MemoryTotal, json::Key::AnyCase, json::Read::OrZero),
    json::field("swapUsed", &MetricsLatest::SwapUsed, json::Key::AnyCase, json::Read::OrZero),
    json::field("swapTotal", &MetricsLatest::SwapTotal, json::Key::AnyCase, json::Read::OrZero),
    json::field("jobsRunning", &MetricsLatest::JobsRunning, json::Key::AnyCase, json::Read::OrZero),
    json::record("disks", &MetricsLatest::Disks, kMetricDiskFields, json::Key::AnyCase, json::Read::OrZero),
    json::field("cpuLogical", &MetricsLatest::CPULogical, json::Key::AnyCase, json::Read::OrZero),
    json::field("cpuCores", &MetricsLatest::CPUCores, json::Key::AnyCase, json::Read::OrZero),
    json::field("agentVersion", &MetricsLatest::AgentVersion, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kMetricBucketDiskFields = json::fields<MetricBucketDisk>(
    json::field("id", &MetricBucketDisk::ID, json::Key::AnyCase, json::Read::OrZero),
    json::field("device", &MetricBucketDisk::Device, json::Key::AnyCase, json::Read::OrZero),
    json::field("mount", &MetricBucketDisk::Mount, json::Key::AnyCase, json::Read::OrZero),
    json::field("count", &MetricBucketDisk::Count, json::Key::AnyCase, json::Read::OrZero),
    json::field("total", &MetricBucketDisk::Total, json::Key::AnyCase, json::Read::OrZero),
    json::field("usedAverage", &MetricBucketDisk::UsedAverage, json::Key::AnyCase, json::Read::OrZero),
    json::field("usedPeak", &MetricBucketDisk::UsedPeak, json::Key::AnyCase, json::Read::OrZero),
    json::field("availableAverage", &MetricBucketDisk::AvailableAverage, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kMetricsBucketFields = json::fields<MetricsBucket>(
    json::field("at", &MetricsBucket::At, json::Key::AnyCase, json::Read::OrZero),
    json::field("generation", &MetricsBucket::Generation, json::Key::AnyCase, json::Read::OrZero),
    json::field("count", &MetricsBucket::Count, json::Key::AnyCase, json::Read::OrZero),
    json::field("cpuAverage", &MetricsBucket::CPUAverage, json::Key::AnyCase, json::Read::OrZero),
    json::field("cpuPeak", &MetricsBucket::CPUPeak, json::Key::AnyCase, json::Read::OrZero),
    json::field("memoryAverage", &MetricsBucket::MemoryAverage, json::Key::AnyCase, json::Read::OrZero),
    json::field("memoryPeak", &MetricsBucket::MemoryPeak, json::Key::AnyCase, json::Read::OrZero),
    json::field("swapAverage", &MetricsBucket::SwapAverage, json::Key::AnyCase, json::Read::OrZero),
    json::field("swapPeak", &MetricsBucket::SwapPeak, json::Key::AnyCase, json::Read::OrZero),
    json::field("jobsAverage", &MetricsBucket::JobsAverage, json::Key::AnyCase, json::Read::OrZero),
    json::field("jobsPeak", &MetricsBucket::JobsPeak, json::Key::AnyCase, json::Read::OrZero),
    json::field("jobsSamples", &MetricsBucket::JobsSamples, json::Key::AnyCase, json::Read::OrZero),
    json::record("disks", &MetricsBucket::Disks, kMetricBucketDiskFields, json::Key::AnyCase, json::Read::OrZero));

// An entry: a null or missing history stays absent (normalizeRunnerMonitoring decides).
inline constexpr auto kRunnerMonitoringFields = json::fields<RunnerMonitoring>(
    json::field("runnerId", &RunnerMonitoring::RunnerID, json::Key::AnyCase, json::Read::OrZero),
    json::record("latest", &RunnerMonitoring::Latest, kMetricsLatestFields, json::Key::AnyCase, json::Read::OrZero),
    json::record("history", &RunnerMonitoring::History, kMetricsBucketFields, json::Key::AnyCase, json::Read::OrZero),
    json::field("historyError", &RunnerMonitoring::HistoryError, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kRunnerMonitoringBatchFields = json::fields<RunnerMonitoringBatch>(
    json::field("range", &RunnerMonitoringBatch::Range, json::Key::AnyCase, json::Read::Required),
    json::field("from", &RunnerMonitoringBatch::From, json::Key::AnyCase, json::Read::Required).check(validMetricTime),
    json::field("to", &RunnerMonitoringBatch::To, json::Key::AnyCase, json::Read::Required).check(validMetricTime),
    json::field("bucketSeconds", &RunnerMonitoringBatch::BucketSeconds, json::Key::AnyCase, json::Read::Required)
        .check([](std::int64_t n) { return n >= 1; }),
    json::field("availableRanges", &RunnerMonitoringBatch::AvailableRanges, json::Key::AnyCase, json::Read::Required),
    json::record("runners", &RunnerMonitoringBatch::Runners, kRunnerMonitoringFields, json::Key::AnyCase,
                 json::Read::Required));

// JSON forms, members in field order; absent numbers and agentVersion are written as null.
inline json::Value toJson(const MetricsLatest& l) { return json::toValue(l, kMetricsLatestFields); }
inline json::Value toJson(const MetricsBucket& b) { return json::toValue(b, kMetricsBucketFields); }

// Checks one entry and completes it in place: a canonical runner id; not both a history and a
// history error (an empty history counts), neither giving an empty history; metric times for
// the sample and every bucket, bucket counts of 0 or more, disks with an id and a mount.
bool normalizeRunnerMonitoring(RunnerMonitoring& entry);

// The answer to a request for `range`: every member of its JSON type, `range` equal to the
// request, `from` and `to` metric times, `bucketSeconds` at least 1, `availableRanges` and
// `runners` present, and every entry normalized. nullopt for any deviation.
std::optional<RunnerMonitoringBatch> monitoringBatchFromWire(json::JsonRef answer, std::string_view range);

}  // namespace vantrel::commands::runner
