#pragma once
// The records of the runner monitoring answer (the dashboard's latest samples and history
// buckets per runner) and their strict decoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"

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

// JSON forms, members in field order; absent numbers and agentVersion are written as null.
json::Value toJson(const MetricDisk& d);
json::Value toJson(const MetricsLatest& l);
json::Value toJson(const MetricBucketDisk& d);
json::Value toJson(const MetricsBucket& b);

// Checks one entry and completes it in place: a canonical runner id; not both a history and a
// history error (an empty history counts), neither giving an empty history; metric times for
// the sample and every bucket, bucket counts of 0 or more, disks with an id and a mount.
bool normalizeRunnerMonitoring(RunnerMonitoring& entry);

// The answer to a request for `range`: every member of its JSON type, `range` equal to the
// request, `from` and `to` metric times, `bucketSeconds` at least 1, `availableRanges` and
// `runners` present, and every entry normalized. nullopt for any deviation.
std::optional<RunnerMonitoringBatch> monitoringBatchFromWire(json::JsonRef answer, std::string_view range);

}  // namespace vantrel::commands::runner
