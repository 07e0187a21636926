#pragma once
// The human text of `runner metrics`, and the summaries and number forms it is built from.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/runner/runner_metrics.h"
#include "platform/io.h"

namespace vantrel::commands::runner {

// Appends the whole text: profile, origin, range and available ranges, then each runner, the
// text cut after each.
void appendRunnerMetricsHuman(io::PieceBuffer& out, const RunnerMetricsData& data);

// A bucket's average and peak of one byte measure.
using BytePair = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
BytePair bucketMemory(const MetricsBucket& b);
BytePair bucketSwap(const MetricsBucket& b);

// Average weighted by `count` (0 or less counting as 1), truncated to whole bytes, and the
// largest peak; each absent when no bucket has one.
BytePair bytesSummary(const std::vector<MetricsBucket>& buckets, BytePair (*select)(const MetricsBucket&));

struct JobsSummary {
  std::optional<double> average;  // weighted by jobsSamples when present, else by count
  std::optional<std::int64_t> peak;
};
JobsSummary jobsSummary(const std::vector<MetricsBucket>& buckets);

// "N buckets; CPU avg .. peak ..; RAM avg .. peak .." with swap and jobs parts when asked.
std::string historySummary(const std::vector<MetricsBucket>& buckets, bool showSwap, bool showJobs);

// A bucket length of 0 or more seconds: 300 gives "5m", 3600 "1h", 5400 "1h30m", 90 "1m30s", 3605 "1h0m5s".
std::string formatBucket(std::int64_t seconds);
// "-", "%.0f MiB" below 1 GiB, else "%.1f GiB".
std::string formatBytes(std::optional<std::int64_t> bytes);
std::string formatPercent(std::optional<double> percent);  // "%.1f%%" or "-"

}  // namespace vantrel::commands::runner
