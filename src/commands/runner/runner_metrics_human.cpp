/*
 * Renders a RunnerMetricsData as plain text: a header block, then for each runner a table of its
 * latest sample and one line summing up its history. The summaries fold many buckets into one
 * figure, averages weighted by sample count and peaks by maximum, and absent values stay absent
 * until the formatters turn them into "-". Table cells are finished text before appendTable
 * measures them, so column widths match what is printed. Text gathers in the PieceBuffer's string,
 * which is cut after each runner.
 */
#include "commands/runner/runner_metrics_human.h"

#include <algorithm>
#include <cstdio>

#include "output/human.h"

namespace vantrel::commands::runner {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// Formats into a small stack buffer first. snprintf returns the full length without the
// terminator, so up to 63 characters fit; a longer result is formatted again into a string one
// byte larger, and the terminator is then cut off. A very large double under "%.1f" can need over
// 300 characters.
template <class... A>
std::string printed(const char* format, A... args) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, args...);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// A bucket without a count still contributes with weight 1 and never brings a zero divisor.
// Averages 10 with count 0 and 20 with count 3 give (10 * 1 + 20 * 3) / 4 = 17.5.
double weight(std::int64_t count) { return count <= 0 ? 1.0 : static_cast<double>(count); }

std::string formatJobs(std::optional<double> jobs) { return jobs ? printed("%.1f", *jobs) : "-"; }
std::string formatCount(std::optional<std::int64_t> n) { return n ? std::to_string(*n) : "-"; }

// The first present value becomes the peak whatever its sign, since the peak starts absent rather
// than at 0; absent values leave it alone.
template <class T>
void keepLarger(std::optional<T>& peak, const std::optional<T>& value) {
  if (value && (!peak || *value > *peak)) peak = value;
}

// Counts the bytes that do not continue a UTF-8 sequence (continuation bytes have the form
// 10xxxxxx), so a two-byte "é" counts as one column where size() would give two.
std::size_t codePoints(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Elastic tab stops over rows of equal length: every column but the last as wide as its
// widest cell plus two blanks; the last cell is not padded.
void appendTable(std::string& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], codePoints(row[i]));
  }
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      // The width is the maximum over this column, so the unsigned subtraction cannot wrap and at
      // least two blanks follow the cell. In a column 8 wide, a 5-character cell gets 8 + 2 - 5 =
      // 5 blanks.
      if (i + 1 < row.size()) out.append(widths[i] + 2 - codePoints(row[i]), ' ');
    }
    out += '\n';
  }
}

// A swap total of 0 counts as no swap and hides both the table row and the history part. For jobs,
// a reported 0 is still a value and is shown.
bool hasSwap(const MetricsLatest& l) { return l.SwapTotal && *l.SwapTotal > 0; }
bool hasJobs(const MetricsLatest& l) { return l.JobsRunning.has_value(); }

void appendLatest(std::string& out, const RunnerMetricsRecord& r, const MetricsLatest& l) {
  out += "  Latest: " + l.ReceivedAt;
  if (r.Stale) out += " (stale: runner stopped reporting)";
  out += '\n';
  // The two leading blanks belong to the first cell, so they are measured with it and indent the
  // table. Every row needs the same five cells, with "-" where a measure has no value.
  std::vector<std::vector<std::string>> rows = {
      {"  METRIC", "DEVICE", "USED", "TOTAL", "AVAILABLE"},
      {"  CPU", "-", formatPercent(l.CPU), "-", "-"},
      {"  RAM", "-", formatBytes(l.MemoryUsed), formatBytes(l.MemoryTotal), "-"},
  };
  if (hasSwap(l)) rows.push_back({"  Swap", "-", formatBytes(l.SwapUsed), formatBytes(l.SwapTotal), "-"});
  if (hasJobs(l)) {
    rows.push_back(
        {"  Jobs", "-", std::to_string(*l.JobsRunning), r.Concurrency > 0 ? std::to_string(r.Concurrency) : "-", "-"});
  }
  for (const MetricDisk& d : l.Disks) {
    // Cleaned here and not after layout, because a change in length once the widths are known
    // would shift the columns.
    rows.push_back({"  Disk " + output::sanitizeHuman(d.Mount), output::sanitizeHuman(d.Device), formatBytes(d.Used),
                    formatBytes(d.Total), formatBytes(d.Available)});
  }
  appendTable(out, rows);
}

void appendRecord(std::string& out, const RunnerMetricsRecord& r) {
  out += '\n';
  out += r.External ? "External runner " : "Runner ";
  out += r.RunnerID + " " + output::sanitizeHuman(r.Name) + "\n";
  if (r.Latest) {
    appendLatest(out, r, *r.Latest);
  } else {
    out += "  Latest: no data yet\n";
  }
  if (r.HistoryError) {
    out += "  History: unavailable (" + output::sanitizeHuman(*r.HistoryError) + ")\n";
    return;
  }
  // A named empty list lets both branches of the conditional below be const lvalues, so the
  // history is passed by reference and not copied.
  static const std::vector<MetricsBucket> none;
  // The latest sample decides whether swap and jobs appear. Without one, both parts are left out
  // even when the buckets hold such values.
  out += "  History: " +
         historySummary(r.History ? *r.History : none, r.Latest && hasSwap(*r.Latest), r.Latest && hasJobs(*r.Latest)) +
         "\n";
}

}  // namespace

BytePair bucketMemory(const MetricsBucket& b) { return {b.MemoryAverage, b.MemoryPeak}; }
BytePair bucketSwap(const MetricsBucket& b) { return {b.SwapAverage, b.SwapPeak}; }

BytePair bytesSummary(const std::vector<MetricsBucket>& buckets, BytePair (*select)(const MetricsBucket&)) {
  double sum = 0;
  double weights = 0;
  std::optional<std::int64_t> peak;
  for (const MetricsBucket& b : buckets) {
    auto [average, bucketPeak] = select(b);
    if (average) {
      // Summed as double because bytes times count can exceed a 64-bit integer. Averages 100 with
      // count 1 and 201 with count 2 give 502 / 3, stored as 167.
      sum += static_cast<double>(*average) * weight(b.Count);
      weights += weight(b.Count);
    }
    // Taken outside the average check: a bucket with a peak but no average still counts towards
    // the peak.
    keepLarger(peak, bucketPeak);
  }
  std::optional<std::int64_t> average;
  if (weights != 0) average = static_cast<std::int64_t>(sum / weights);
  return {average, peak};
}

JobsSummary jobsSummary(const std::vector<MetricsBucket>& buckets) {
  double sum = 0;
  double weights = 0;
  JobsSummary s;
  for (const MetricsBucket& b : buckets) {
    if (b.JobsAverage) {
      // A present sample count is used as it is, even 0, which removes the bucket from the
      // average; weight() only steps in when it is absent. Averages 2.0 over 10 samples and 1.0
      // over 30 give 50 / 40 = 1.25.
      const double w = b.JobsSamples ? static_cast<double>(*b.JobsSamples) : weight(b.Count);
      sum += *b.JobsAverage * w;
      weights += w;
    }
    keepLarger(s.peak, b.JobsPeak);
  }
  // Zero weight means either no averages or only averages with 0 samples; the average then stays
  // absent and no division by zero happens.
  if (weights != 0) s.average = sum / weights;
  return s;
}

std::string historySummary(const std::vector<MetricsBucket>& buckets, bool showSwap, bool showJobs) {
  if (buckets.empty()) return "no samples in range";
  double sum = 0;
  double weights = 0;
  std::optional<double> cpuPeak;
  for (const MetricsBucket& b : buckets) {
    if (b.CPUAverage) {
      sum += *b.CPUAverage * weight(b.Count);
      weights += weight(b.Count);
    }
    keepLarger(cpuPeak, b.CPUPeak);
  }
  std::optional<double> cpuAverage;
  if (weights != 0) cpuAverage = sum / weights;
  const BytePair ram = bytesSummary(buckets, bucketMemory);
  // The bucket number includes buckets that carry no values, so it can be larger than the number
  // behind an average.
  std::string text = std::to_string(buckets.size()) + " buckets; CPU avg " + formatPercent(cpuAverage) + " peak " +
                     formatPercent(cpuPeak) + "; RAM avg " + formatBytes(ram.first) + " peak " +
                     formatBytes(ram.second);
  if (showSwap) {
    const BytePair swap = bytesSummary(buckets, bucketSwap);
    text += "; Swap avg " + formatBytes(swap.first) + " peak " + formatBytes(swap.second);
  }
  if (showJobs) {
    const JobsSummary jobs = jobsSummary(buckets);
    text += "; Jobs avg " + formatJobs(jobs.average) + " peak " + formatCount(jobs.peak);
  }
  return text;
}

std::string formatBucket(std::int64_t seconds) {
  std::string text;
  const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) {
    text += std::to_string(h) + "h" + std::to_string(m) + "m" + std::to_string(s) + "s";
  } else if (m > 0) {
    text += std::to_string(m) + "m" + std::to_string(s) + "s";
  } else {
    text += std::to_string(s) + "s";
  }
  auto endsWith = [&](std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The order matters: 3600 starts as "1h0m0s", becomes "1h0m" here and "1h" in the next step.
  // Each test includes the preceding unit letter, so "10s" and "1h10m" are not cut, and removing
  // two characters keeps that letter.
  if (endsWith("m0s")) text.resize(text.size() - 2);
  if (endsWith("h0m")) text.resize(text.size() - 2);
  return text;
}

std::string formatBytes(std::optional<std::int64_t> bytes) {
  if (!bytes) return "-";
  // The unit is chosen before rounding, so one byte under 1 GiB prints as "1024 MiB", while
  // 1610612736 bytes print as "1.5 GiB".
  if (*bytes < kGiB) return printed("%.0f MiB", static_cast<double>(*bytes) / static_cast<double>(kMiB));
  return printed("%.1f GiB", static_cast<double>(*bytes) / static_cast<double>(kGiB));
}

// The value is already in percent and is not scaled: 12.34 gives "12.3%".
std::string formatPercent(std::optional<double> percent) { return percent ? printed("%.1f%%", *percent) : "-"; }

void appendRunnerMetricsHuman(io::PieceBuffer& pieces, const RunnerMetricsData& data) {
  // This reference is used again after each cut(), so text() must go on naming the same string.
  // The header leaves with the first runner's piece; without runners nothing is cut here.
  std::string& out = pieces.text();
  out += "Profile: " + output::sanitizeHuman(data.Profile) + "\nOrigin: " + output::sanitizeHuman(data.Origin) + "\n";
  out += "Range: " + data.Range + " (" + data.From + " to " + data.To + ", " + formatBucket(data.BucketSeconds) +
         " buckets)\n";
  std::string joined;
  for (const std::string& r : data.AvailableRanges) joined += (joined.empty() ? "" : ", ") + r;
  out +=
      "Available ranges: " + (data.AvailableRanges.empty() ? std::string("none yet") : output::sanitizeHuman(joined)) +
      "\n";
  if (data.Runners.empty()) out += "\nNo active or external runners show metrics in the dashboard.\n";
  for (const RunnerMetricsRecord& r : data.Runners) {
    appendRecord(out, r);
    pieces.cut();
  }
}

}  // namespace vantrel::commands::runner
