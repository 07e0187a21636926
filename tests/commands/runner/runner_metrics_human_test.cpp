/*
 * Pins down the human text for runner metrics from the inside out: first the forms of single
 * numbers, then the summaries that fold a list of buckets into averages and peaks, then whole
 * pages built from records. The page tests go through humanText, which collects the output in a
 * string. An unset value shows as a dash or drops its row, so the tests take care to tell unset
 * from zero.
 */
#include "commands/runner/runner_metrics_human.h"

#include <gtest/gtest.h>

namespace vantrel::commands::runner {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
// Widened to 64 bits so that products such as 4 * kGiB, which is 4294967296, do not overflow int.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

std::string humanText(const RunnerMetricsData& data) {
  io::StringWriter sink;
  io::PieceBuffer out(sink);
  appendRunnerMetricsHuman(out, data);
  EXPECT_EQ(out.finish(), nullptr);
  return sink.text();
}

// Averages and peaks stay unset; count is the weight that the bucket's averages get in a summary.
MetricsBucket bucket(std::int64_t count) {
  MetricsBucket b;
  b.At = "2026-01-01T00:00:00Z";
  b.Count = count;
  return b;
}

TEST(RunnerMetricsHuman, NumberForms) {
  struct Bytes {
    std::optional<std::int64_t> in;
    const char* want;
  };
  // The unit is chosen before rounding: one byte below 1 GiB is still shown in MiB and rounds up
  // to 1024. Halves go to the even neighbour, so 0.5 MiB gives 0 and 1.5 MiB gives 2.
  for (const Bytes& c : std::initializer_list<Bytes>{{std::nullopt, "-"},
                                                     {0, "0 MiB"},
                                                     {kMiB / 2, "0 MiB"},
                                                     {3 * kMiB / 2, "2 MiB"},
                                                     {kGiB - 1, "1024 MiB"},
                                                     {kGiB, "1.0 GiB"},
                                                     {3 * kGiB / 2, "1.5 GiB"},
                                                     {-kMiB, "-1 MiB"}}) {
    EXPECT_EQ(formatBytes(c.in), c.want) << (c.in ? std::to_string(*c.in) : "absent");
  }
  struct Bucket {
    std::int64_t seconds;
    const char* want;
  };
  // Zero units at the end are dropped, but a zero between two others stays: 3605 is 1h0m5s. Hours
  // are the largest unit, hence 24h for a day.
  for (const Bucket& c : std::initializer_list<Bucket>{{1, "1s"},
                                                       {45, "45s"},
                                                       {60, "1m"},
                                                       {90, "1m30s"},
                                                       {300, "5m"},
                                                       {3600, "1h"},
                                                       {3605, "1h0m5s"},
                                                       {3660, "1h1m"},
                                                       {5400, "1h30m"},
                                                       {86400, "24h"}}) {
    EXPECT_EQ(formatBucket(c.seconds), c.want) << c.seconds;
  }
  EXPECT_EQ(formatPercent(std::nullopt), "-");
  // 12.25 is exact in binary, so it is a true tie and goes to the even digit, 12.2.
  EXPECT_EQ(formatPercent(12.25), "12.2%");
  EXPECT_EQ(formatPercent(99.96), "100.0%");
}

TEST(RunnerMetricsHuman, SummariesWeighTheBuckets) {
  // The third bucket has the largest count but no memory average, so its weight of 5 stays out:
  // (1*1 + 2*1) / 2 = 1.5, cut to 1. The peak is the largest one set, 7.
  std::vector<MetricsBucket> buckets = {bucket(1), bucket(1), bucket(5)};
  buckets[0].MemoryAverage = 1;
  buckets[1].MemoryAverage = 2;
  buckets[0].MemoryPeak = 7;
  buckets[2].MemoryPeak = 3;  // no average: only its peak counts
  EXPECT_EQ(bytesSummary(buckets, bucketMemory), (BytePair{1, 7})) << "1.5 truncated";
  buckets[0].MemoryAverage = -3;
  buckets[1].MemoryAverage = 0;
  EXPECT_EQ(bytesSummary(buckets, bucketMemory).first, -1) << "truncated toward zero";
  EXPECT_EQ(bytesSummary(buckets, bucketSwap), (BytePair{std::nullopt, std::nullopt}));

  std::vector<MetricsBucket> jobs = {bucket(-1), bucket(3)};
  // JobsSamples, when set, is the weight instead of Count. With 0 the total weight is 0, and the
  // average stays unset rather than being divided by zero.
  jobs[0].JobsAverage = 2;
  jobs[0].JobsSamples = 0;
  JobsSummary none = jobsSummary(jobs);
  EXPECT_FALSE(none.average) << "a sample weight of 0 is used as it is";
  // (2*0 + 1*3) / 3 = 1, so the first bucket adds nothing although it has an average.
  jobs[1].JobsAverage = 1;  // weighed by its count
  jobs[1].JobsPeak = 4;
  JobsSummary some = jobsSummary(jobs);
  ASSERT_TRUE(some.average);
  EXPECT_DOUBLE_EQ(*some.average, 1.0);
  EXPECT_EQ(some.peak, 4);

  std::vector<MetricsBucket> zeroSamples = {bucket(2)};
  zeroSamples[0].JobsAverage = 3;
  zeroSamples[0].JobsSamples = 0;
  EXPECT_EQ(historySummary(zeroSamples, false, true),
            "1 buckets; CPU avg - peak -; RAM avg - peak -; Jobs avg - peak -");
  EXPECT_EQ(historySummary({}, true, true), "no samples in range");
}

TEST(RunnerMetricsHuman, WholeText) {
  RunnerMetricsRecord managed;
  managed.RunnerID = "101";
  managed.Name = "build";
  managed.Stale = true;
  managed.Concurrency = 4;
  MetricsLatest l;
  l.ReceivedAt = "2026-01-01T23:50:00Z";
  l.CPU = 12.5;
  l.MemoryUsed = kGiB - 1;
  l.MemoryTotal = 4 * kGiB;
  l.SwapUsed = 0;
  l.SwapTotal = 2 * kGiB;
  l.JobsRunning = 1;
  // The size fields of a disk are total, used, available, while the table shows used first.
  l.Disks = {{"sda1", "/dev/sda1", "/", 40 * kGiB, 10 * kGiB, std::nullopt}};
  managed.Latest = l;
  // A count of 0 still weighs as 1: the CPU average is (10*2 + 40*1) / 3 = 20. For jobs the first
  // bucket weighs 3 by its samples and the second 1, so (1*3 + 2.5*1) / 4 = 1.375, shown as 1.4.
  std::vector<MetricsBucket> history = {bucket(2), bucket(0)};
  history[0].CPUAverage = 10;
  history[0].CPUPeak = 50;
  history[0].MemoryAverage = kGiB;
  history[0].MemoryPeak = 2 * kGiB;
  history[0].SwapAverage = 0;
  history[0].SwapPeak = kMiB;
  history[0].JobsAverage = 1;
  history[0].JobsPeak = 2;
  history[0].JobsSamples = 3;
  history[1].CPUAverage = 40;
  history[1].CPUPeak = 90.25;
  history[1].MemoryAverage = 4 * kGiB;
  history[1].MemoryPeak = 5 * kGiB;
  history[1].JobsAverage = 2.5;
  managed.History = history;

  RunnerMetricsRecord external;
  external.RunnerID = "9";
  external.Name = "edge\a";
  external.External = true;
  MetricsLatest quiet;
  quiet.ReceivedAt = "2026-01-02T00:00:00Z";
  // A swap total of 0 drops the Swap row, whereas zero running jobs keep the Jobs row.
  quiet.SwapTotal = 0;
  quiet.JobsRunning = 0;
  external.Latest = quiet;
  external.HistoryError = "store down\n";

  // Missing latest values and an empty history each get their own notice, and the empty name
  // leaves a space after 55.
  RunnerMetricsRecord unknown;
  unknown.RunnerID = "55";
  unknown.History = std::vector<MetricsBucket>{};

  const std::string text = humanText({"default",
                                      "https://api.vantrel.dev",
                                      "24h",
                                      "2026-01-01T00:00:00Z",
                                      "2026-01-02T00:00:00Z",
                                      300,
                                      {"1h", "24h"},
                                      {managed, external, unknown}});
  // Each table is sized by its own cells, so the columns of runner 101 are wider than those of
  // runner 9.
  EXPECT_EQ(text,
            "Profile: default\n"
            "Origin: https://api.vantrel.dev\n"
            "Range: 24h (2026-01-01T00:00:00Z to 2026-01-02T00:00:00Z, 5m buckets)\n"
            "Available ranges: 1h, 24h\n"
            "\n"
            "Runner 101 build\n"
            "  Latest: 2026-01-01T23:50:00Z (stale: runner stopped reporting)\n"
            "  METRIC  DEVICE     USED      TOTAL     AVAILABLE\n"
            "  CPU     -          12.5%     -         -\n"
            "  RAM     -          1024 MiB  4.0 GiB   -\n"
            "  Swap    -          0 MiB     2.0 GiB   -\n"
            "  Jobs    -          1         4         -\n"
            "  Disk /  /dev/sda1  10.0 GiB  40.0 GiB  -\n"
            "  History: 2 buckets; CPU avg 20.0% peak 90.2%; RAM avg 2.0 GiB peak 5.0 GiB; Swap avg 0 MiB peak 1 MiB; "
            "Jobs avg 1.4 peak 2\n"
            "\n"
            "External runner 9 edge\\u0007\n"
            "  Latest: 2026-01-02T00:00:00Z\n"
            "  METRIC  DEVICE  USED  TOTAL  AVAILABLE\n"
            "  CPU     -       -     -      -\n"
            "  RAM     -       -     -      -\n"
            "  Jobs    -       0     -      -\n"
            "  History: unavailable (store down\\u000A)\n"
            "\n"
            "Runner 55 \n"
            "  Latest: no data yet\n"
            "  History: no samples in range\n");
}

TEST(RunnerMetricsHuman, NoRecordsAndNoRanges) {
  const std::string text =
      humanText({"p\x1b", "https://o", "1h", "2026-01-01T00:00:00Z", "2026-01-01T01:00:00Z", 60, {}, {}});
  EXPECT_EQ(text,
            "Profile: p\\u001B\nOrigin: https://o\n"
            "Range: 1h (2026-01-01T00:00:00Z to 2026-01-01T01:00:00Z, 1m buckets)\n"
            "Available ranges: none yet\n"
            "\nNo active or external runners show metrics in the dashboard.\n");
}

TEST(RunnerMetricsHuman, ColumnsCountCodePoints) {
  RunnerMetricsRecord r;
  r.RunnerID = "1";
  r.Name = "n";
  MetricsLatest l;
  l.ReceivedAt = "2026-01-01T00:00:00Z";
  // Both texts hold one two-byte letter: gerät is 5 code points in 6 bytes, and Disk /mnt/ü is 11
  // in 12. Padding by bytes would put the cells after them out of line with the header.
  l.Disks = {{"d", "gerät", "/mnt/ü", std::nullopt, std::nullopt, std::nullopt}};
  r.Latest = l;
  r.History = std::vector<MetricsBucket>{};
  const std::string text = humanText({"p", "o", "1h", "a", "b", 60, {"1h"}, {r}});
  EXPECT_NE(text.find("  METRIC       DEVICE  USED  TOTAL  AVAILABLE\n"
                      "  CPU          -       -     -      -\n"
                      "  RAM          -       -     -      -\n"
                      "  Disk /mnt/ü  gerät   -     -      -\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vantrel::commands::runner
