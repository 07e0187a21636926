#pragma once
// The managed-runner record that every runner command prints, the strict rules its wire form
// must pass, and the SSH key record of the key reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/metrics/metrics_records.h"
#include "platform/json_fields.h"
#include "platform/result.h"
#include "platform/wire_values.h"

namespace vantrel::commands::runner {

// The last report of a runner's metrics exporter, as external runners report it too.
using metrics::MetricsStatus;

// A price as the service wrote it (runners and product datacenters); no number parsing.
struct MonthlyPrice {
  std::string Amount;
  std::string Currency;
  std::string Period;
  std::string Tax;
};

struct GitHubScope {
  std::string Owner;  // never empty
  std::optional<std::string> Repository;
  std::optional<std::string> RunnerGroup;
};

// The scaling policy that added a burst runner, and that policy's anchor.
struct BurstReference {
  std::string PolicyID;        // canonical id
  std::string AnchorRunnerID;  // canonical id
  std::string AnchorKind;      // code word
  std::optional<std::string> AnchorName;
};

struct RunnerWatchdog {
  bool Enabled = false;
  std::int64_t TimeoutMinutes = 0;               // at least 1
  std::int64_t Restarts = 0;                     // at least 0
  std::optional<std::string> LastRestartAt;      // RFC 3339
  std::optional<std::string> LastRestartResult;  // code word
  std::optional<std::string> DisabledReason;     // code word
};

// --- rules shared by the runner reads and the other resources --------------------------------

// The id rule of runners, external runners, caches, Metrics connections, saved Hetzner tokens,
// DigitalOcean connections and scaling policies: the canonical decimal of 1 to 2^64-1.
inline bool validRunnerID(std::string_view text) { return platform::isCanonicalID(text); }
inline bool validConnectionID(const std::optional<std::string>& text) { return text && platform::isCanonicalID(*text); }
// A code word of the service's enumerations.
inline bool validWireEnum(std::string_view text) { return platform::isCodeWord(text); }
// An RFC 3339 date and time, fractional seconds optional.
inline bool validMetricTime(std::string_view text) { return platform::isRFC3339(text); }
// "^[a-z][a-z0-9-]{0,31}$"
bool validProviderName(std::string_view text);
// Empty when the provider is absent or exactly "hetzner", the provider otherwise.
std::string nonHetznerProvider(const std::optional<std::string>& provider);

// A managed runner; fields in print order. Optional texts are absent when the service sent none.
struct SafeRunner {
  std::string RunnerID;
  std::string ProductID;
  std::string Name;
  std::int64_t CPUs = 0;
  std::int64_t Memory = 0;
  std::int64_t Disk = 0;
  std::int64_t Concurrency = 0;
  std::optional<std::string> Executor;
  std::string IPv4;
  std::string IPv6;
  std::string State;
  std::string StateDescription;
  bool Duplicatable = false;
  std::optional<std::string> LocationCountry;
  std::optional<std::string> LocationCity;
  std::optional<std::string> GitlabHost;
  std::string CPUArchitecture;
  std::vector<std::string> SSHKeyIDs;
  platform::TextList Labels;  // up to hundreds of short texts per runner, kept in one block
  bool MonitoringEnabled = false;
  std::optional<std::string> MetricsConnectionID;
  std::optional<std::string> MetricsConnectionName;
  std::optional<runner::MetricsStatus> MetricsStatus;
  std::optional<runner::MonthlyPrice> MonthlyPrice;
  std::optional<std::string> CacheID;
  std::optional<std::string> CacheName;
  std::string Platform = "GITLAB";
  std::optional<GitHubScope> GitHub;
  std::optional<BurstReference> Burst;
  std::optional<RunnerWatchdog> Watchdog;
  std::string Provider;                  // empty for Hetzner
  std::string DigitalOceanConnectionID;  // empty unless a canonical id
  std::string HetznerTokenID;            // empty unless a canonical id
};

// One SSH key of a cloud account.
struct SafeSSHKey {
  std::int64_t ID = 0;
  std::string Name;
};

// --- field tables ----------------------------------------------------------------------------

// Nested records: every member always written. The rules of the runner's own row (a status of
// at most 32 bytes, for one) are checked by the runner's table; these hold only the shape.
using metrics::kMetricsStatusFields;

inline constexpr auto kMonthlyPriceFields = json::fields<MonthlyPrice>(
    json::field("amount", &MonthlyPrice::Amount, json::Key::AnyCase, json::Read::Required),
    json::field("currency", &MonthlyPrice::Currency, json::Key::AnyCase, json::Read::Required),
    json::field("period", &MonthlyPrice::Period, json::Key::AnyCase, json::Read::Required),
    json::field("tax", &MonthlyPrice::Tax, json::Key::AnyCase, json::Read::Required));

// Read leniently: its rules depend on the runner's platform and are checked with it.
inline constexpr auto kGitHubScopeFields = json::fields<GitHubScope>(
    json::field("owner", &GitHubScope::Owner, json::Key::AnyCase, json::Read::OrZero),
    json::field("repository", &GitHubScope::Repository, json::Key::AnyCase, json::Read::OrZero),
    json::field("runnerGroup", &GitHubScope::RunnerGroup, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kBurstReferenceFields = json::fields<BurstReference>(
    json::field("policyId", &BurstReference::PolicyID, json::Key::AnyCase, json::Read::Required).check(validRunnerID),
    json::field("anchorRunnerId", &BurstReference::AnchorRunnerID, json::Key::AnyCase, json::Read::Required)
        .check(validRunnerID),
    json::field("anchorKind", &BurstReference::AnchorKind, json::Key::AnyCase, json::Read::Required)
        .check(validWireEnum),
    json::field("anchorName", &BurstReference::AnchorName, json::Key::AnyCase, json::Read::OrZero));

inline constexpr auto kRunnerWatchdogFields = json::fields<RunnerWatchdog>(
    json::field("enabled", &RunnerWatchdog::Enabled, json::Key::AnyCase, json::Read::Required),
    json::field("timeoutMinutes", &RunnerWatchdog::TimeoutMinutes, json::Key::AnyCase, json::Read::Required)
        .check([](std::int64_t n) { return n >= 1; }),
    json::field("restarts", &RunnerWatchdog::Restarts, json::Key::AnyCase, json::Read::Required)
        .check([](std::int64_t n) { return n >= 0; }),
    json::field("lastRestartAt", &RunnerWatchdog::LastRestartAt, json::Key::AnyCase, json::Read::OrZero)
        .check(validMetricTime),
    json::field("lastRestartResult", &RunnerWatchdog::LastRestartResult, json::Key::AnyCase, json::Read::OrZero)
        .check(validWireEnum),
    json::field("disabledReason", &RunnerWatchdog::DisabledReason, json::Key::AnyCase, json::Read::OrZero)
        .check(validWireEnum));

// The runner object: the 20 keys marked exact must be sent spelled so (null counts as sent);
// the table's order is the order of the printed record. Rules across members are checked by
// runnerFromWire after the table.
inline constexpr auto kSafeRunnerFields = json::fields<SafeRunner>(
    json::field("runnerId", &SafeRunner::RunnerID, json::Key::Exact, json::Read::Required),
    json::field("productId", &SafeRunner::ProductID, json::Key::Exact, json::Read::Required),
    json::field("name", &SafeRunner::Name, json::Key::Exact, json::Read::Required),
    json::field("cpus", &SafeRunner::CPUs, json::Key::Exact, json::Read::Required),
    json::field("memory", &SafeRunner::Memory, json::Key::Exact, json::Read::Required),
    json::field("disk", &SafeRunner::Disk, json::Key::Exact, json::Read::Required),
    json::field("concurrency", &SafeRunner::Concurrency, json::Key::Exact, json::Read::Required),
    json::field("executor", &SafeRunner::Executor, json::Key::Exact, json::Read::Nullable),
    json::field("ipv4", &SafeRunner::IPv4, json::Key::Exact, json::Read::Required),
    json::field("ipv6", &SafeRunner::IPv6, json::Key::Exact, json::Read::Required),
    json::field("state", &SafeRunner::State, json::Key::Exact, json::Read::Required),
    json::field("stateDescription", &SafeRunner::StateDescription, json::Key::Exact, json::Read::Required),
    json::field("duplicatable", &SafeRunner::Duplicatable, json::Key::Exact, json::Read::Required),
    json::field("locationCountry", &SafeRunner::LocationCountry, json::Key::Exact, json::Read::Nullable),
    json::field("locationCity", &SafeRunner::LocationCity, json::Key::Exact, json::Read::Nullable),
    json::field("gitlabHost", &SafeRunner::GitlabHost, json::Key::Exact, json::Read::Nullable),
    json::field("cpuArchitecture", &SafeRunner::CPUArchitecture, json::Key::Exact, json::Read::Required),
    json::field("sshKeyIds", &SafeRunner::SSHKeyIDs, json::Key::Exact, json::Read::Required),
    json::field("labels", &SafeRunner::Labels, json::Key::Exact, json::Read::Required),
    json::field("monitoringEnabled", &SafeRunner::MonitoringEnabled, json::Key::AnyCase, json::Read::Optional),
    json::field("metricsConnectionId", &SafeRunner::MetricsConnectionID, json::Key::AnyCase, json::Read::Optional,
                json::Out::OmitEmpty)
        .check(validRunnerID),
    json::field("metricsConnectionName", &SafeRunner::MetricsConnectionName, json::Key::AnyCase, json::Read::Optional,
                json::Out::OmitEmpty),
    json::record("metricsStatus", &SafeRunner::MetricsStatus, kMetricsStatusFields, json::Key::AnyCase,
                 json::Read::Optional, json::Out::OmitAbsent)
        .check([](const MetricsStatus& s) { return !s.Status.empty() && s.Status.size() <= 32; }),
    json::record("monthlyPrice", &SafeRunner::MonthlyPrice, kMonthlyPriceFields, json::Key::Exact,
                 json::Read::Nullable),
    json::field("cacheId", &SafeRunner::CacheID, json::Key::AnyCase, json::Read::Optional, json::Out::OmitEmpty)
        .check(validRunnerID),
    json::field("cacheName", &SafeRunner::CacheName, json::Key::AnyCase, json::Read::Optional, json::Out::OmitEmpty),
    json::field("platform", &SafeRunner::Platform, json::Key::AnyCase, json::Read::Optional).check(validWireEnum),
    json::record("github", &SafeRunner::GitHub, kGitHubScopeFields, json::Key::AnyCase, json::Read::OrZero,
                 json::Out::OmitAbsent),
    json::record("burst", &SafeRunner::Burst, kBurstReferenceFields, json::Key::AnyCase, json::Read::Optional,
                 json::Out::OmitAbsent),
    json::record("watchdog", &SafeRunner::Watchdog, kRunnerWatchdogFields, json::Key::AnyCase, json::Read::Optional,
                 json::Out::OmitAbsent),
    json::field("provider", &SafeRunner::Provider, json::Key::AnyCase, json::Read::Optional, json::Out::OmitEmpty)
        .check(validProviderName),
    // Never refused: kept only when a canonical id (runnerFromWire drops the rest).
    json::field("digitalOceanConnectionId", &SafeRunner::DigitalOceanConnectionID, json::Key::AnyCase,
                json::Read::OrZero, json::Out::OmitEmpty),
    json::field("hetznerTokenId", &SafeRunner::HetznerTokenID, json::Key::AnyCase, json::Read::OrZero,
                json::Out::OmitEmpty));

// An SSH key: both keys spelled exactly in the runner read; any case elsewhere.
inline constexpr auto kSafeSSHKeyFields = json::fields<SafeSSHKey>(
    json::field("id", &SafeSSHKey::ID, json::Key::Exact, json::Read::Required).check([](std::int64_t n) {
      return n >= 1;
    }),
    json::field("name", &SafeSSHKey::Name, json::Key::Exact, json::Read::Required));

// JSON forms, members in field order: a runner writes null for an absent executor, location,
// GitLab host and price, and leaves out the other absent or empty optional members.
inline json::Value toJson(const SafeRunner& r) { return json::toValue(r, kSafeRunnerFields); }
inline json::Value toJson(const SafeSSHKey& k) { return json::toValue(k, kSafeSSHKeyFields); }

// The 20 keys every runner object must carry spelled exactly (null counts as present).
extern const std::vector<std::string_view> requiredRunnerKeys;

// --- decoding --------------------------------------------------------------------------------

// The runner of one object of the service's answer, when it passes every key, type and field
// rule; nullopt otherwise.
std::optional<SafeRunner> runnerFromWire(json::JsonRef object);
// A list answer: an array of runner objects, all valid, in the order sent. All or nothing.
std::optional<std::vector<SafeRunner>> runnerListFromWire(json::JsonRef list);

// The compatibility error of the runner reads: an API error, type "compatibility", code
// INCOMPATIBLE_RESPONSE, "runner response is incompatible", no HTTP status (exit 13).
ErrorPtr incompatibleRunnerResponse();

// The answer of the single-runner read, or incompatibleRunnerResponse() (an empty body too).
Result<SafeRunner> decodeRunner(std::string body);

// The runner SSH-key answer: an array of objects that carry `id` and `name` spelled exactly,
// `id` an integer of at least 1 and `name` a string. All or nothing.
std::optional<std::vector<SafeSSHKey>> runnerSSHKeysFromWire(json::JsonRef list);

// A key list of a cloud account: an array of {id >= 1, name}, keys matched without regard to
// case, an empty name allowed. All or nothing.
std::optional<std::vector<SafeSSHKey>> providerSSHKeysFromWire(json::JsonRef list);
// The same from the answer's bytes; every failure (an empty body and null included) is the
// plain error "invalid response", without an exit code: each caller maps it to its own.
Result<std::vector<SafeSSHKey>> decodeProviderHetznerSSHKeys(std::string body);

}  // namespace vantrel::commands::runner
