// JSON forms of the runner records, members in field order.
#include <utility>

#include "commands/runner/runner_records.h"

namespace vantrel::commands::runner {

namespace {

// Appends the members of one record in order. operator[] would search the members linearly
// (an ordered object is a vector of pairs) for keys that are unique by construction; a list of
// a few thousand runners spends most of its conversion time there.
class Members {
 public:
  // `out` must already be an object, since get_ref throws on any other type. `expected` only sizes
  // the storage once; fewer members are fine.
  Members(json::Value& out, std::size_t expected) : members_(out.get_ref<json::Value::object_t&>()) {
    members_.reserve(expected);
  }
  // Appends without looking for the key, so each key may be put only once per record; a second put
  // would write it twice.
  template <class T>
  void put(const char* key, T&& value) {
    members_.emplace_back(key, json::Value(std::forward<T>(value)));
  }

 private:
  // Refers to the storage inside the caller's value, so that value must outlive this object and
  // must not be reassigned while members are being added.
  json::Value::object_t& members_;
};

// Keeps the key in the record: an absent text becomes null, while a present but empty one stays
// "".
json::Value orNull(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(nullptr); }

json::Value stringArray(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  auto& array = out.get_ref<json::Value::array_t&>();
  array.reserve(items.size());
  for (const std::string& s : items) array.emplace_back(s);
  return out;
}

// Optional members are left out when absent or empty.
void putUnlessEmpty(Members& out, const char* key, const std::optional<std::string>& text) {
  // A present but empty text is dropped like an absent one, unlike with orNull.
  if (text && !text->empty()) out.put(key, *text);
}
// For plain strings, where empty itself stands for absent.
void putUnlessEmpty(Members& out, const char* key, const std::string& text) {
  if (!text.empty()) out.put(key, text);
}

}  // namespace

json::Value toJson(const MetricsStatus& s) {
  json::Value result = json::Value::object();
  Members out(result, 2);
  out.put("status", s.Status);
  out.put("reportedAt", s.ReportedAt);
  return result;
}

json::Value toJson(const MonthlyPrice& p) {
  json::Value result = json::Value::object();
  Members out(result, 4);
  out.put("amount", p.Amount);
  out.put("currency", p.Currency);
  out.put("period", p.Period);
  out.put("tax", p.Tax);
  return result;
}

// The owner is written as it is; a scope without repository or runner group still carries both
// keys, as null.
json::Value toJson(const GitHubScope& g) {
  json::Value result = json::Value::object();
  Members out(result, 3);
  out.put("owner", g.Owner);
  out.put("repository", orNull(g.Repository));
  out.put("runnerGroup", orNull(g.RunnerGroup));
  return result;
}

json::Value toJson(const BurstReference& b) {
  json::Value result = json::Value::object();
  Members out(result, 4);
  out.put("policyId", b.PolicyID);
  out.put("anchorRunnerId", b.AnchorRunnerID);
  out.put("anchorKind", b.AnchorKind);
  out.put("anchorName", orNull(b.AnchorName));
  return result;
}

// A watchdog that has never restarted the runner still prints six members, the unset texts as
// null.
json::Value toJson(const RunnerWatchdog& w) {
  json::Value result = json::Value::object();
  Members out(result, 6);
  out.put("enabled", w.Enabled);
  out.put("timeoutMinutes", w.TimeoutMinutes);
  out.put("restarts", w.Restarts);
  out.put("lastRestartAt", orNull(w.LastRestartAt));
  out.put("lastRestartResult", orNull(w.LastRestartResult));
  out.put("disabledReason", orNull(w.DisabledReason));
  return result;
}

// The order of the put calls is the order of the printed members, so moving a line changes the
// output. Nested records are converted by their own overloads and moved in.
json::Value toJson(const SafeRunner& r) {
  json::Value result = json::Value::object();
  // 11 of the 33 can be left out, so a runner with none of those prints 22.
  Members out(result, 33);  // every member a runner can have
  out.put("runnerId", r.RunnerID);
  out.put("productId", r.ProductID);
  out.put("name", r.Name);
  out.put("cpus", r.CPUs);
  out.put("memory", r.Memory);
  out.put("disk", r.Disk);
  out.put("concurrency", r.Concurrency);
  out.put("executor", orNull(r.Executor));
  out.put("ipv4", r.IPv4);
  out.put("ipv6", r.IPv6);
  out.put("state", r.State);
  out.put("stateDescription", r.StateDescription);
  out.put("duplicatable", r.Duplicatable);
  out.put("locationCountry", orNull(r.LocationCountry));
  out.put("locationCity", orNull(r.LocationCity));
  out.put("gitlabHost", orNull(r.GitlabHost));
  out.put("cpuArchitecture", r.CPUArchitecture);
  out.put("sshKeyIds", stringArray(r.SSHKeyIDs));
  out.put("labels", stringArray(r.Labels));
  // Written even when false, unlike the optional texts after it.
  out.put("monitoringEnabled", r.MonitoringEnabled);
  putUnlessEmpty(out, "metricsConnectionId", r.MetricsConnectionID);
  putUnlessEmpty(out, "metricsConnectionName", r.MetricsConnectionName);
  if (r.MetricsStatus) out.put("metricsStatus", toJson(*r.MetricsStatus));
  // An absent price keeps its key as null, while an absent metrics status leaves no key at all.
  out.put("monthlyPrice", r.MonthlyPrice ? toJson(*r.MonthlyPrice) : json::Value(nullptr));
  putUnlessEmpty(out, "cacheId", r.CacheID);
  putUnlessEmpty(out, "cacheName", r.CacheName);
  out.put("platform", r.Platform);
  // Decoding clears the scope on every platform but GITHUB, so a decoded GitLab runner never
  // prints this member.
  if (r.GitHub) out.put("github", toJson(*r.GitHub));
  if (r.Burst) out.put("burst", toJson(*r.Burst));
  if (r.Watchdog) out.put("watchdog", toJson(*r.Watchdog));
  // Decoding empties the provider "hetzner", so a Hetzner runner prints no provider key, whereas
  // any other provider that was sent is printed.
  putUnlessEmpty(out, "provider", r.Provider);
  // Decoding also empties this id and the next when they are not canonical, so such a value
  // vanishes from the output instead of failing the read.
  putUnlessEmpty(out, "digitalOceanConnectionId", r.DigitalOceanConnectionID);
  putUnlessEmpty(out, "hetznerTokenId", r.HetznerTokenID);
  return result;
}

}  // namespace vantrel::commands::runner
