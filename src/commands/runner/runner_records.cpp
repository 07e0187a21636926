// Decoding of the service's runner objects. Each object is bound to its fields in one pass
// (keys matched without regard to case, as the JSON reader does), type-checked, and then held
// to the rules of its members; the required keys are checked spelled exactly. A member that
// reaches a field through a differently cased key is held to the same rules as any other.
#include "commands/runner/runner_records.h"

#include <array>

namespace vantrel::commands::runner {

using json::JsonRef;
using json::Member;

namespace {

enum Field : std::size_t {
  kRunnerId,
  kProductId,
  kName,
  kCpus,
  kMemory,
  kDisk,
  kConcurrency,
  kExecutor,
  kIpv4,
  kIpv6,
  kState,
  kStateDescription,
  kDuplicatable,
  kLocationCountry,
  kLocationCity,
  kProvider,
  kDigitalOceanConnectionId,
  kHetznerTokenId,
  kGitlabHost,
  kCpuArchitecture,
  kSshKeyIds,
  kLabels,
  kMonitoringEnabled,
  kMetricsConnectionId,
  kMetricsConnectionName,
  kMetricsStatus,
  kMonthlyPrice,
  kCacheId,
  kCacheName,
  kPlatform,
  kGithub,
  kBurst,
  kWatchdog,
  kFieldCount
};

constexpr std::array<std::string_view, kFieldCount> kRunnerFields = {"runnerId",
                                                                     "productId",
                                                                     "name",
                                                                     "cpus",
                                                                     "memory",
                                                                     "disk",
                                                                     "concurrency",
                                                                     "executor",
                                                                     "ipv4",
                                                                     "ipv6",
                                                                     "state",
                                                                     "stateDescription",
                                                                     "duplicatable",
                                                                     "locationCountry",
                                                                     "locationCity",
                                                                     "provider",
                                                                     "digitalOceanConnectionId",
                                                                     "hetznerTokenId",
                                                                     "gitlabHost",
                                                                     "cpuArchitecture",
                                                                     "sshKeyIds",
                                                                     "labels",
                                                                     "monitoringEnabled",
                                                                     "metricsConnectionId",
                                                                     "metricsConnectionName",
                                                                     "metricsStatus",
                                                                     "monthlyPrice",
                                                                     "cacheId",
                                                                     "cacheName",
                                                                     "platform",
                                                                     "github",
                                                                     "burst",
                                                                     "watchdog"};

// The keys that must be sent spelled exactly, in the order of the wire table.
constexpr std::array<Field, 20> kRequiredFields = {
    kRunnerId,     kProductId,       kName,         kCpus,       kMemory,          kDisk,
    kConcurrency,  kExecutor,        kIpv4,         kIpv6,       kState,           kStateDescription,
    kDuplicatable, kLocationCountry, kLocationCity, kGitlabHost, kCpuArchitecture, kSshKeyIds,
    kLabels,       kMonthlyPrice};

std::vector<std::string_view> requiredKeyNames() {
  std::vector<std::string_view> out;
  for (Field f : kRequiredFields) out.push_back(kRunnerFields[f]);
  return out;
}

}  // namespace

const std::vector<std::string_view> requiredRunnerKeys = requiredKeyNames();

bool validProviderName(std::string_view text) {
  if (text.empty() || text.size() > 32 || text[0] < 'a' || text[0] > 'z') return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string nonHetznerProvider(const std::optional<std::string>& provider) {
  if (!provider || *provider == "hetzner") return "";
  return *provider;
}

namespace {

struct MetricsStatusWire {
  Member<std::string> status, reportedAt;
};
struct MonthlyPriceWire {
  Member<std::string> amount, currency, period, tax;
};
struct GitHubScopeWire {
  Member<std::string> owner, repository, runnerGroup;
};
struct BurstWire {
  Member<std::string> policyId, anchorRunnerId, anchorKind, anchorName;
};
struct WatchdogWire {
  Member<bool> enabled;
  Member<std::int64_t> timeoutMinutes, restarts;
  Member<std::string> lastRestartAt, lastRestartResult, disabledReason;
};

// One nullable member per key of the wire table; `present` tells a nested record was sent.
struct RunnerWire {
  Member<std::string> runnerId, productId, name;
  Member<std::int64_t> cpus, memory, disk, concurrency;
  Member<std::string> executor, ipv4, ipv6, state, stateDescription;
  Member<bool> duplicatable;
  Member<std::string> locationCountry, locationCity, provider, digitalOceanConnectionId, hetznerTokenId, gitlabHost,
      cpuArchitecture;
  Member<std::vector<std::string>> sshKeyIds, labels;
  Member<bool> monitoringEnabled;
  Member<std::string> metricsConnectionId, metricsConnectionName;
  Member<MetricsStatusWire> metricsStatus;
  Member<MonthlyPriceWire> monthlyPrice;
  Member<std::string> cacheId, cacheName, platform;
  Member<GitHubScopeWire> github;
  Member<BurstWire> burst;
  Member<WatchdogWire> watchdog;

  std::string_view platformName() const {
    return platform.has() ? std::string_view(*platform) : std::string_view("GITLAB");
  }
};

constexpr std::array<std::string_view, 2> kMetricsStatusFields = {"status", "reportedAt"};
constexpr std::array<std::string_view, 4> kMonthlyPriceFields = {"amount", "currency", "period", "tax"};
constexpr std::array<std::string_view, 3> kGitHubFields = {"owner", "repository", "runnerGroup"};
constexpr std::array<std::string_view, 4> kBurstFields = {"policyId", "anchorRunnerId", "anchorKind", "anchorName"};
constexpr std::array<std::string_view, 6> kWatchdogFields = {"enabled",       "timeoutMinutes",    "restarts",
                                                             "lastRestartAt", "lastRestartResult", "disabledReason"};

// A nested record: absent, null, or an object whose members `fill` type-checks into W.
template <class W, std::size_t N, class F>
bool readRecord(JsonRef v, const std::array<std::string_view, N>& names, Member<W>& out, F&& fill) {
  out = {};
  if (!v.present()) return true;
  out.present = true;
  if (v.isNull()) return true;
  if (!v.isObject()) return false;
  std::array<JsonRef, N> fields{};
  json::bindMembers(v, names, fields);
  W w;
  if (!fill(fields, w)) return false;
  out.value = std::move(w);
  return true;
}

using Bound = std::array<JsonRef, kFieldCount>;

bool readWire(const Bound& m, RunnerWire& w) {
  using json::readBool;
  using json::readInt64;
  using json::readString;
  using json::readStringList;
  return readString(m[kRunnerId], w.runnerId) && readString(m[kProductId], w.productId) &&
         readString(m[kName], w.name) && readInt64(m[kCpus], w.cpus) && readInt64(m[kMemory], w.memory) &&
         readInt64(m[kDisk], w.disk) && readInt64(m[kConcurrency], w.concurrency) &&
         readString(m[kExecutor], w.executor) && readString(m[kIpv4], w.ipv4) && readString(m[kIpv6], w.ipv6) &&
         readString(m[kState], w.state) && readString(m[kStateDescription], w.stateDescription) &&
         readBool(m[kDuplicatable], w.duplicatable) && readString(m[kLocationCountry], w.locationCountry) &&
         readString(m[kLocationCity], w.locationCity) && readString(m[kProvider], w.provider) &&
         readString(m[kDigitalOceanConnectionId], w.digitalOceanConnectionId) &&
         readString(m[kHetznerTokenId], w.hetznerTokenId) && readString(m[kGitlabHost], w.gitlabHost) &&
         readString(m[kCpuArchitecture], w.cpuArchitecture) && readStringList(m[kSshKeyIds], w.sshKeyIds) &&
         readStringList(m[kLabels], w.labels) && readBool(m[kMonitoringEnabled], w.monitoringEnabled) &&
         readString(m[kMetricsConnectionId], w.metricsConnectionId) &&
         readString(m[kMetricsConnectionName], w.metricsConnectionName) &&
         readRecord(m[kMetricsStatus], kMetricsStatusFields, w.metricsStatus,
                    [](const auto& f, MetricsStatusWire& s) {
                      return readString(f[0], s.status) && readString(f[1], s.reportedAt);
                    }) &&
         readRecord(m[kMonthlyPrice], kMonthlyPriceFields, w.monthlyPrice,
                    [](const auto& f, MonthlyPriceWire& p) {
                      return readString(f[0], p.amount) && readString(f[1], p.currency) && readString(f[2], p.period) &&
                             readString(f[3], p.tax);
                    }) &&
         readString(m[kCacheId], w.cacheId) && readString(m[kCacheName], w.cacheName) &&
         readString(m[kPlatform], w.platform) &&
         readRecord(m[kGithub], kGitHubFields, w.github,
                    [](const auto& f, GitHubScopeWire& g) {
                      return readString(f[0], g.owner) && readString(f[1], g.repository) &&
                             readString(f[2], g.runnerGroup);
                    }) &&
         readRecord(m[kBurst], kBurstFields, w.burst,
                    [](const auto& f, BurstWire& b) {
                      return readString(f[0], b.policyId) && readString(f[1], b.anchorRunnerId) &&
                             readString(f[2], b.anchorKind) && readString(f[3], b.anchorName);
                    }) &&
         readRecord(m[kWatchdog], kWatchdogFields, w.watchdog, [](const auto& f, WatchdogWire& d) {
           return readBool(f[0], d.enabled) && readInt64(f[1], d.timeoutMinutes) && readInt64(f[2], d.restarts) &&
                  readString(f[3], d.lastRestartAt) && readString(f[4], d.lastRestartResult) &&
                  readString(f[5], d.disabledReason);
         });
}

// Present means not null: the rule of every optional member that may not be null.
template <class T>
bool notNullWhenPresent(const Member<T>& m) {
  return !m.isNull();
}

// Null or absent, or a value that passes `rule`.
template <class F>
bool nullOr(const Member<std::string>& m, F&& rule) {
  return !m.has() || rule(*m);
}

bool platformFieldsValid(const RunnerWire& w) {
  if (w.platform.present && !(w.platform.has() && validWireEnum(*w.platform))) return false;
  const std::string_view platform = w.platformName();
  if (platform == "GITLAB") return w.executor.has() && w.gitlabHost.has() && !w.github.has();
  if (platform == "GITHUB") return w.github.has() && w.github->owner.has() && !w.github->owner->empty();
  return true;
}

bool metricsFieldsValid(const RunnerWire& w) {
  if (w.metricsConnectionId.present && !validConnectionID(w.metricsConnectionId.value)) return false;
  if (w.metricsConnectionName.present && (!w.metricsConnectionName.has() || !w.metricsConnectionId.present)) {
    return false;
  }
  if (!w.metricsStatus.present) return true;
  if (!w.metricsStatus.has()) return false;
  const MetricsStatusWire& s = *w.metricsStatus;
  return s.status.has() && !s.status->empty() && s.status->size() <= 32 && s.reportedAt.has() &&
         validMetricTime(*s.reportedAt);
}

bool cacheFieldsValid(const RunnerWire& w) {
  if (w.cacheId.present && !validConnectionID(w.cacheId.value)) return false;
  return !w.cacheName.present || (w.cacheName.has() && w.cacheId.present);
}

bool burstFieldValid(const RunnerWire& w) {
  if (!w.burst.present) return true;
  if (!w.burst.has()) return false;
  const BurstWire& b = *w.burst;
  return validConnectionID(b.policyId.value) && validConnectionID(b.anchorRunnerId.value) && b.anchorKind.has() &&
         validWireEnum(*b.anchorKind);
}

bool watchdogFieldValid(const RunnerWire& w) {
  if (!w.watchdog.present) return true;
  if (!w.watchdog.has()) return false;
  const WatchdogWire& d = *w.watchdog;
  auto code = [](const std::string& s) { return validWireEnum(s); };
  auto time = [](const std::string& s) { return validMetricTime(s); };
  return d.enabled.has() && d.timeoutMinutes.has() && *d.timeoutMinutes >= 1 && d.restarts.has() && *d.restarts >= 0 &&
         nullOr(d.lastRestartAt, time) && nullOr(d.lastRestartResult, code) && nullOr(d.disabledReason, code);
}

bool providerFieldValid(const RunnerWire& w) {
  return !w.provider.present || (w.provider.has() && validProviderName(*w.provider));
}

bool valid(const RunnerWire& w) {
  const bool required = w.runnerId.has() && w.productId.has() && w.name.has() && w.cpus.has() && w.memory.has() &&
                        w.disk.has() && w.concurrency.has() && w.ipv4.has() && w.ipv6.has() && w.state.has() &&
                        w.stateDescription.has() && w.duplicatable.has() && w.cpuArchitecture.has() &&
                        w.sshKeyIds.has() && w.labels.has();
  if (!required) return false;
  if (w.monthlyPrice.has()) {
    const MonthlyPriceWire& p = *w.monthlyPrice;
    if (!(p.amount.has() && p.currency.has() && p.period.has() && p.tax.has())) return false;
  }
  return platformFieldsValid(w) && notNullWhenPresent(w.monitoringEnabled) && metricsFieldsValid(w) &&
         cacheFieldsValid(w) && burstFieldValid(w) && watchdogFieldValid(w) && providerFieldValid(w);
}

std::string canonicalOrEmpty(const Member<std::string>& m) {
  return validConnectionID(m.value) ? *m.value : std::string();
}

void safeRunner(RunnerWire&& w, SafeRunner& r) {
  r.RunnerID = std::move(*w.runnerId.value);
  r.ProductID = std::move(*w.productId.value);
  r.Name = std::move(*w.name.value);
  r.CPUs = *w.cpus;
  r.Memory = *w.memory;
  r.Disk = *w.disk;
  r.Concurrency = *w.concurrency;
  r.Executor = std::move(w.executor.value);
  r.IPv4 = std::move(*w.ipv4.value);
  r.IPv6 = std::move(*w.ipv6.value);
  r.State = std::move(*w.state.value);
  r.StateDescription = std::move(*w.stateDescription.value);
  r.Duplicatable = *w.duplicatable;
  r.LocationCountry = std::move(w.locationCountry.value);
  r.LocationCity = std::move(w.locationCity.value);
  r.GitlabHost = std::move(w.gitlabHost.value);
  r.CPUArchitecture = std::move(*w.cpuArchitecture.value);
  r.SSHKeyIDs = std::move(*w.sshKeyIds.value);
  r.Labels = std::move(*w.labels.value);
  r.MonitoringEnabled = w.monitoringEnabled.value.value_or(false);
  r.MetricsConnectionID = std::move(w.metricsConnectionId.value);
  r.MetricsConnectionName = std::move(w.metricsConnectionName.value);
  if (w.metricsStatus.has()) {
    MetricsStatusWire& s = *w.metricsStatus.value;
    r.MetricsStatus = MetricsStatus{std::move(*s.status.value), std::move(*s.reportedAt.value)};
  }
  if (w.monthlyPrice.has()) {
    MonthlyPriceWire& p = *w.monthlyPrice.value;
    r.MonthlyPrice = MonthlyPrice{std::move(*p.amount.value), std::move(*p.currency.value), std::move(*p.period.value),
                                  std::move(*p.tax.value)};
  }
  r.CacheID = std::move(w.cacheId.value);
  r.CacheName = std::move(w.cacheName.value);
  r.Platform = std::string(w.platformName());
  if (r.Platform == "GITHUB") {
    GitHubScopeWire& g = *w.github.value;
    r.GitHub = GitHubScope{std::move(*g.owner.value), std::move(g.repository.value), std::move(g.runnerGroup.value)};
  }
  if (w.burst.has()) {
    BurstWire& b = *w.burst.value;
    r.Burst = BurstReference{std::move(*b.policyId.value), std::move(*b.anchorRunnerId.value),
                             std::move(*b.anchorKind.value), std::move(b.anchorName.value)};
  }
  if (w.watchdog.has()) {
    WatchdogWire& d = *w.watchdog.value;
    r.Watchdog = RunnerWatchdog{*d.enabled,
                                *d.timeoutMinutes,
                                *d.restarts,
                                std::move(d.lastRestartAt.value),
                                std::move(d.lastRestartResult.value),
                                std::move(d.disabledReason.value)};
  }
  r.Provider = nonHetznerProvider(w.provider.value);
  r.DigitalOceanConnectionID = canonicalOrEmpty(w.digitalOceanConnectionId);
  r.HetznerTokenID = canonicalOrEmpty(w.hetznerTokenId);
}

// Fills `out` in place: a list answer of thousands of runners is decoded without moving them.
bool decodeRunnerObject(JsonRef object, SafeRunner& out) {
  if (!object.isObject()) return false;
  Bound m{};
  std::array<bool, kFieldCount> exact{};
  json::bindMembers(object, kRunnerFields, m, exact);
  for (Field f : kRequiredFields) {
    if (!exact[f]) return false;
  }
  RunnerWire w;
  if (!readWire(m, w) || !valid(w)) return false;
  safeRunner(std::move(w), out);
  return true;
}

}  // namespace

std::optional<SafeRunner> runnerFromWire(JsonRef object) {
  SafeRunner r;
  if (!decodeRunnerObject(object, r)) return std::nullopt;
  return r;
}

std::optional<std::vector<SafeRunner>> runnerListFromWire(JsonRef list) {
  if (!list.isArray()) return std::nullopt;
  std::vector<SafeRunner> out;
  out.reserve(list.size());
  bool ok = true;
  list.forEachElement([&](JsonRef e) { ok = ok && decodeRunnerObject(e, out.emplace_back()); });
  if (!ok) return std::nullopt;
  return out;
}

Result<SafeRunner> decodeRunner(std::string body) {
  auto doc = json::Document::parse(std::move(body));
  if (!doc) return incompatibleRunnerResponse();
  SafeRunner runner;
  if (!decodeRunnerObject(doc->root(), runner)) return incompatibleRunnerResponse();
  return runner;
}

}  // namespace vantrel::commands::runner
