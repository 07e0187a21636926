#pragma once
// The managed-runner record that every runner command prints, the strict rules its wire form
// must pass, and the SSH key record of the key reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "platform/wire_values.h"

namespace vantrel::commands::runner {

// The last report of a runner's metrics exporter (managed and external runners).
struct MetricsStatus {
  std::string Status;
  std::string ReportedAt;  // RFC 3339
};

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
  std::vector<std::string> Labels;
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

// JSON forms, keys in field order. A runner writes null for an absent executor, location,
// GitLab host and price, and leaves out the other absent or empty optional members.
json::Value toJson(const MetricsStatus& s);
json::Value toJson(const MonthlyPrice& p);
json::Value toJson(const GitHubScope& g);
json::Value toJson(const BurstReference& b);
json::Value toJson(const RunnerWatchdog& w);
json::Value toJson(const SafeRunner& r);
json::Value toJson(const SafeSSHKey& k);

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
