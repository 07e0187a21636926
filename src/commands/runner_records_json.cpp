// JSON forms of the runner records, members in field order.
#include "commands/runner_records.h"

namespace vantrel::commands {

namespace {

// Keeps the key in the output with an explicit null. Text that is present but empty stays "",
// unlike in putUnlessEmpty, which drops it.
json::Value orNull(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// Optional members are left out when absent or empty.
void putUnlessEmpty(json::Value& out, const char* key, const std::optional<std::string>& text) {
  if (text && !text->empty()) out[key] = *text;
}
// For members held as plain strings, where empty text is the only sign of absence.
void putUnlessEmpty(json::Value& out, const char* key, const std::string& text) {
  if (!text.empty()) out[key] = text;
}

}  // namespace

json::Value toJson(const MetricsStatus& s) {
  json::Value out = json::Value::object();
  out["status"] = s.Status;
  out["reportedAt"] = s.ReportedAt;
  return out;
}

json::Value toJson(const MonthlyPrice& p) {
  json::Value out = json::Value::object();
  out["amount"] = p.Amount;
  out["currency"] = p.Currency;
  out["period"] = p.Period;
  out["tax"] = p.Tax;
  return out;
}

json::Value toJson(const GitHubScope& g) {
  json::Value out = json::Value::object();
  out["owner"] = g.Owner;
  out["repository"] = orNull(g.Repository);
  out["runnerGroup"] = orNull(g.RunnerGroup);
  return out;
}

json::Value toJson(const BurstReference& b) {
  json::Value out = json::Value::object();
  out["policyId"] = b.PolicyID;
  out["anchorRunnerId"] = b.AnchorRunnerID;
  out["anchorKind"] = b.AnchorKind;
  out["anchorName"] = orNull(b.AnchorName);
  return out;
}

// All six keys appear whenever the object does; the last three are null until they have a value.
// Whether the object appears at all is decided by the runner's toJson.
json::Value toJson(const RunnerWatchdog& w) {
  json::Value out = json::Value::object();
  out["enabled"] = w.Enabled;
  out["timeoutMinutes"] = w.TimeoutMinutes;
  out["restarts"] = w.Restarts;
  out["lastRestartAt"] = orNull(w.LastRestartAt);
  out["lastRestartResult"] = orNull(w.LastRestartResult);
  out["disabledReason"] = orNull(w.DisabledReason);
  return out;
}

// Missing values follow more than one convention here: some members become null through orNull,
// others lose their key through putUnlessEmpty, and most nested records are written only when
// present. Consumers can tell a null from a missing key, so moving a member from one convention to
// another changes the output they see.
json::Value toJson(const SafeRunner& r) {
  json::Value out = json::Value::object();
  out["runnerId"] = r.RunnerID;
  out["productId"] = r.ProductID;
  out["name"] = r.Name;
  out["cpus"] = r.CPUs;
  out["memory"] = r.Memory;
  out["disk"] = r.Disk;
  out["concurrency"] = r.Concurrency;
  out["executor"] = orNull(r.Executor);
  out["ipv4"] = r.IPv4;
  out["ipv6"] = r.IPv6;
  out["state"] = r.State;
  out["stateDescription"] = r.StateDescription;
  out["duplicatable"] = r.Duplicatable;
  out["locationCountry"] = orNull(r.LocationCountry);
  out["locationCity"] = orNull(r.LocationCity);
  out["gitlabHost"] = orNull(r.GitlabHost);
  out["cpuArchitecture"] = r.CPUArchitecture;
  out["sshKeyIds"] = r.SSHKeyIDs;
  out["labels"] = r.Labels;
  out["monitoringEnabled"] = r.MonitoringEnabled;
  putUnlessEmpty(out, "metricsConnectionId", r.MetricsConnectionID);
  putUnlessEmpty(out, "metricsConnectionName", r.MetricsConnectionName);
  if (r.MetricsStatus) out["metricsStatus"] = toJson(*r.MetricsStatus);
  // The exception among the nested records: without a price the key stays, as null. Both branches
  // have to be json::Value for the conditional to compile.
  out["monthlyPrice"] = r.MonthlyPrice ? toJson(*r.MonthlyPrice) : json::Value(nullptr);
  putUnlessEmpty(out, "cacheId", r.CacheID);
  putUnlessEmpty(out, "cacheName", r.CacheName);
  out["platform"] = r.Platform;
  // The optional is tested before it is dereferenced, and the matching toJson overload is picked
  // by the record's type.
  if (r.GitHub) out["github"] = toJson(*r.GitHub);
  if (r.Burst) out["burst"] = toJson(*r.Burst);
  if (r.Watchdog) out["watchdog"] = toJson(*r.Watchdog);
  putUnlessEmpty(out, "provider", r.Provider);
  putUnlessEmpty(out, "digitalOceanConnectionId", r.DigitalOceanConnectionID);
  putUnlessEmpty(out, "hetznerTokenId", r.HetznerTokenID);
  return out;
}

}  // namespace vantrel::commands
