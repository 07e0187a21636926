// Decoding of the monitoring answer. Members are matched without regard to case; a member of
// the wrong JSON type fails the whole answer. A missing or null text reads as "", a missing or
// null `generation` or `count` as 0, a missing or null disk list as empty; the other numbers stay
// absent.
#include "commands/runner/runner_monitoring_records.h"

#include <algorithm>
#include <array>

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

using json::JsonRef;

bool validMetricsRange(std::string_view range) {
  return std::find(std::begin(metricsRanges), std::end(metricsRanges), range) != std::end(metricsRanges);
}

namespace {

bool text(JsonRef v, std::string& out) {
  json::Member<std::string> m;
  if (!json::readString(v, m)) return false;
  out = std::move(m.value).value_or("");
  return true;
}

bool optionalText(JsonRef v, std::optional<std::string>& out) {
  json::Member<std::string> m;
  if (!json::readString(v, m)) return false;
  out = std::move(m.value);
  return true;
}

bool integerOrZero(JsonRef v, std::int64_t& out) {
  json::Member<std::int64_t> m;
  if (!json::readInt64(v, m)) return false;
  out = m.value.value_or(0);
  return true;
}

bool optionalInteger(JsonRef v, std::optional<std::int64_t>& out) {
  json::Member<std::int64_t> m;
  if (!json::readInt64(v, m)) return false;
  out = m.value;
  return true;
}

bool optionalNumber(JsonRef v, std::optional<double>& out) {
  json::Member<double> m;
  if (!json::readNumber(v, m)) return false;
  out = m.value;
  return true;
}

// Binds an object's members to `names` and hands them to `fill`; anything but an object fails.
template <std::size_t N, class F>
bool fields(JsonRef v, const std::array<std::string_view, N>& names, F&& fill) {
  if (!v.isObject()) return false;
  std::array<JsonRef, N> f{};
  json::bindMembers(v, names, f);
  return fill(f);
}

// An array of objects read by `one`; missing or null leaves `out` empty (and `sent` false).
template <class T, class F>
bool objects(JsonRef v, std::vector<T>& out, F&& one, bool* sent = nullptr) {
  out.clear();
  if (sent) *sent = false;
  if (!v.present() || v.isNull()) return true;
  if (!v.isArray()) return false;
  if (sent) *sent = true;
  out.reserve(v.size());
  bool ok = true;
  v.forEachElement([&](JsonRef e) { ok = ok && one(e, out.emplace_back()); });
  return ok;
}

constexpr std::array<std::string_view, 6> kDiskFields = {"id", "device", "mount", "total", "used", "available"};
constexpr std::array<std::string_view, 11> kLatestFields = {"receivedAt", "cpu",       "memoryUsed",  "memoryTotal",
                                                            "swapUsed",   "swapTotal", "jobsRunning", "disks",
                                                            "cpuLogical", "cpuCores",  "agentVersion"};
constexpr std::array<std::string_view, 8> kBucketDiskFields = {"id",    "device",      "mount",    "count",
                                                               "total", "usedAverage", "usedPeak", "availableAverage"};
constexpr std::array<std::string_view, 13> kBucketFields = {
    "at",          "generation", "count",       "cpuAverage", "cpuPeak",     "memoryAverage", "memoryPeak",
    "swapAverage", "swapPeak",   "jobsAverage", "jobsPeak",   "jobsSamples", "disks"};
constexpr std::array<std::string_view, 4> kEntryFields = {"runnerId", "latest", "history", "historyError"};
constexpr std::array<std::string_view, 6> kBatchFields = {"range",           "from",   "to", "bucketSeconds",
                                                          "availableRanges", "runners"};

bool readDisk(JsonRef v, MetricDisk& d) {
  return fields(v, kDiskFields, [&](const auto& f) {
    return text(f[0], d.ID) && text(f[1], d.Device) && text(f[2], d.Mount) && optionalInteger(f[3], d.Total) &&
           optionalInteger(f[4], d.Used) && optionalInteger(f[5], d.Available);
  });
}

bool readLatest(JsonRef v, MetricsLatest& l) {
  return fields(v, kLatestFields, [&](const auto& f) {
    return text(f[0], l.ReceivedAt) && optionalNumber(f[1], l.CPU) && optionalInteger(f[2], l.MemoryUsed) &&
           optionalInteger(f[3], l.MemoryTotal) && optionalInteger(f[4], l.SwapUsed) &&
           optionalInteger(f[5], l.SwapTotal) && optionalInteger(f[6], l.JobsRunning) &&
           objects(f[7], l.Disks, readDisk) && optionalInteger(f[8], l.CPULogical) &&
           optionalInteger(f[9], l.CPUCores) && optionalText(f[10], l.AgentVersion);
  });
}

bool readBucketDisk(JsonRef v, MetricBucketDisk& d) {
  return fields(v, kBucketDiskFields, [&](const auto& f) {
    return text(f[0], d.ID) && text(f[1], d.Device) && text(f[2], d.Mount) && integerOrZero(f[3], d.Count) &&
           optionalInteger(f[4], d.Total) && optionalInteger(f[5], d.UsedAverage) &&
           optionalInteger(f[6], d.UsedPeak) && optionalInteger(f[7], d.AvailableAverage);
  });
}

bool readBucket(JsonRef v, MetricsBucket& b) {
  return fields(v, kBucketFields, [&](const auto& f) {
    return text(f[0], b.At) && integerOrZero(f[1], b.Generation) && integerOrZero(f[2], b.Count) &&
           optionalNumber(f[3], b.CPUAverage) && optionalNumber(f[4], b.CPUPeak) &&
           optionalInteger(f[5], b.MemoryAverage) && optionalInteger(f[6], b.MemoryPeak) &&
           optionalInteger(f[7], b.SwapAverage) && optionalInteger(f[8], b.SwapPeak) &&
           optionalNumber(f[9], b.JobsAverage) && optionalInteger(f[10], b.JobsPeak) &&
           optionalInteger(f[11], b.JobsSamples) && objects(f[12], b.Disks, readBucketDisk);
  });
}

bool readEntry(JsonRef v, RunnerMonitoring& e) {
  return fields(v, kEntryFields, [&](const auto& f) {
    if (!text(f[0], e.RunnerID)) return false;
    if (f[1].present() && !f[1].isNull()) {
      if (!readLatest(f[1], e.Latest.emplace())) return false;
    }
    std::vector<MetricsBucket> history;
    bool sent = false;
    if (!objects(f[2], history, readBucket, &sent)) return false;
    if (sent) e.History = std::move(history);
    return optionalText(f[3], e.HistoryError);
  });
}

template <class Disk>
bool validDisks(const std::vector<Disk>& disks) {
  return std::all_of(disks.begin(), disks.end(), [](const Disk& d) { return !d.ID.empty() && !d.Mount.empty(); });
}

}  // namespace

bool normalizeRunnerMonitoring(RunnerMonitoring& entry) {
  if (!validRunnerID(entry.RunnerID)) return false;
  if (entry.HistoryError && entry.History) return false;
  if (!entry.HistoryError && !entry.History) entry.History.emplace();
  if (entry.Latest && (!validMetricTime(entry.Latest->ReceivedAt) || !validDisks(entry.Latest->Disks))) {
    return false;
  }
  if (!entry.History) return true;
  return std::all_of(entry.History->begin(), entry.History->end(), [](const MetricsBucket& b) {
    return validMetricTime(b.At) && b.Count >= 0 && validDisks(b.Disks);
  });
}

std::optional<RunnerMonitoringBatch> monitoringBatchFromWire(JsonRef answer, std::string_view range) {
  RunnerMonitoringBatch batch;
  std::array<JsonRef, kBatchFields.size()> f{};
  if (!answer.isObject()) return std::nullopt;
  json::bindMembers(answer, kBatchFields, f);
  json::Member<std::string> gotRange, from, to;
  json::Member<std::int64_t> bucketSeconds;
  json::Member<std::vector<std::string>> available;
  bool runnersSent = false;
  if (!json::readString(f[0], gotRange) || !json::readString(f[1], from) || !json::readString(f[2], to) ||
      !json::readInt64(f[3], bucketSeconds) || !json::readStringList(f[4], available) ||
      !objects(f[5], batch.Runners, readEntry, &runnersSent)) {
    return std::nullopt;
  }
  if (!gotRange.has() || *gotRange != range || !from.has() || !validMetricTime(*from) || !to.has() ||
      !validMetricTime(*to) || !bucketSeconds.has() || *bucketSeconds < 1 || !available.has() || !runnersSent) {
    return std::nullopt;
  }
  for (RunnerMonitoring& entry : batch.Runners) {
    if (!normalizeRunnerMonitoring(entry)) return std::nullopt;
  }
  batch.Range = std::move(*gotRange.value);
  batch.From = std::move(*from.value);
  batch.To = std::move(*to.value);
  batch.BucketSeconds = *bucketSeconds;
  batch.AvailableRanges = std::move(*available.value);
  return batch;
}

namespace {

template <class T>
json::Value orNull(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}

template <class T>
json::Value listJson(const std::vector<T>& items) {
  json::Value out = json::Value::array();
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}

}  // namespace

json::Value toJson(const MetricDisk& d) {
  json::Value out = json::Value::object();
  out["id"] = d.ID;
  out["device"] = d.Device;
  out["mount"] = d.Mount;
  out["total"] = orNull(d.Total);
  out["used"] = orNull(d.Used);
  out["available"] = orNull(d.Available);
  return out;
}

json::Value toJson(const MetricsLatest& l) {
  json::Value out = json::Value::object();
  out["receivedAt"] = l.ReceivedAt;
  out["cpu"] = orNull(l.CPU);
  out["memoryUsed"] = orNull(l.MemoryUsed);
  out["memoryTotal"] = orNull(l.MemoryTotal);
  out["swapUsed"] = orNull(l.SwapUsed);
  out["swapTotal"] = orNull(l.SwapTotal);
  out["jobsRunning"] = orNull(l.JobsRunning);
  out["disks"] = listJson(l.Disks);
  out["cpuLogical"] = orNull(l.CPULogical);
  out["cpuCores"] = orNull(l.CPUCores);
  out["agentVersion"] = orNull(l.AgentVersion);
  return out;
}

json::Value toJson(const MetricBucketDisk& d) {
  json::Value out = json::Value::object();
  out["id"] = d.ID;
  out["device"] = d.Device;
  out["mount"] = d.Mount;
  out["count"] = d.Count;
  out["total"] = orNull(d.Total);
  out["usedAverage"] = orNull(d.UsedAverage);
  out["usedPeak"] = orNull(d.UsedPeak);
  out["availableAverage"] = orNull(d.AvailableAverage);
  return out;
}

json::Value toJson(const MetricsBucket& b) {
  json::Value out = json::Value::object();
  out["at"] = b.At;
  out["generation"] = b.Generation;
  out["count"] = b.Count;
  out["cpuAverage"] = orNull(b.CPUAverage);
  out["cpuPeak"] = orNull(b.CPUPeak);
  out["memoryAverage"] = orNull(b.MemoryAverage);
  out["memoryPeak"] = orNull(b.MemoryPeak);
  out["swapAverage"] = orNull(b.SwapAverage);
  out["swapPeak"] = orNull(b.SwapPeak);
  out["jobsAverage"] = orNull(b.JobsAverage);
  out["jobsPeak"] = orNull(b.JobsPeak);
  out["jobsSamples"] = orNull(b.JobsSamples);
  out["disks"] = listJson(b.Disks);
  return out;
}

}  // namespace vantrel::commands::runner
