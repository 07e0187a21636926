/*
 * Holds the records of scaling policies and the constexpr field tables that tie each member to its
 * JSON key. Request records are only written, through the request tables; policies and events are
 * read through their tables and printed again through the same ones by toJson. ScalingRule and its
 * table serve both directions. Tables nest, so a table must stand above the one that names it. A
 * table alone does not settle a policy: decodeScalingPolicy adds the checks that need the
 * requested anchor or several fields at once. Token values occur only in request records; decoded
 * ones carry flags instead.
 */
#pragma once
// Scaling policies: the anchor a policy belongs to, the bodies of a policy write with their
// burst-runner parts, and the policy and its events as the service returns them and as the
// commands print them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_fields.h"

namespace vantrel::commands::autoscaling {

using json::Key;
using json::Out;
using json::Read;

// The runner or external runner a command acts on.
struct ScalingAnchorRef {
  // policyPath puts this into the path as it stands, and decodeScalingPolicy compares it byte for
  // byte, so a different spelling of the same id in the answer is refused.
  std::string RunnerID;  // canonical id
  // Picks both the path and the kind expected back: true gives "/rest/external-runner/" and
  // "EXTERNAL". The two must change together, or every answer would fail the kind check.
  bool External = false;
  std::string Platform;
  std::string Provider;  // empty for an external runner
};

// "EXTERNAL" or "MANAGED", as the service reports the anchor.
std::string_view anchorKind(const ScalingAnchorRef& anchor);
// "/rest/external-runner/<id>/scaling-policy" or "/rest/runner/<id>/scaling-policy".
std::string policyPath(const ScalingAnchorRef& anchor);

// One rule, in requests and decoded policies alike. The service's numbers are not range-checked.
struct ScalingRule {
  std::string Metric;  // "FREE_JOB_SLOTS", "CPU", "MEMORY" (a decoded one may be another code word)
  // Optional because 0 is a usable limit ("add when at most 0 free") and must differ from no
  // limit. After decodeScalingRule it is set for FREE_JOB_SLOTS and unset for CPU and MEMORY.
  std::optional<std::int64_t> MaxFreeSlots;
  // This and ScaleInThreshold are both set on a decoded CPU or MEMORY rule and both unset on a
  // FREE_JOB_SLOTS one. Another metric word keeps whatever was sent, perhaps only one of them, so
  // test before dereferencing.
  std::optional<std::int64_t> ScaleOutThreshold;  // percent
  std::optional<std::int64_t> ScaleInThreshold;   // percent
  std::int64_t DurationMinutes = 0;
};

// --- request records -------------------------------------------------------------------------

struct GitHubTemplateRequest {
  std::string Owner;
  std::string Repository;
  std::string RunnerGroup;
  // requestSecrets collects it and describe masks it. A new secret member needs both, since
  // neither works from the field tables.
  std::string Token;  // secret
};

// The burst-runner template of an external anchor; the tokens are secrets.
struct BurstTemplateRequest {
  std::string ProductID;
  std::string Location;
  // One of three tokens held directly in the template, with RunnerToken and ProviderAuthToken;
  // requestSecrets lists each by name.
  std::string HetznerAuthToken;
  std::string GitlabHost;
  std::string RunnerToken;
  std::string Executor;
  std::int64_t Concurrency = 0;
  // nullopt and an empty list are separate states here; a plain vector would lose the difference.
  std::optional<std::vector<std::string>> SSHKeyIDs;  // null when no list was set
  std::optional<std::vector<std::string>> Labels;     // likewise
  std::string CacheID;
  std::string MetricsConnectionID;
  std::string Platform;
  // Both the "github" key of the body and the github part of describe's text depend on this being
  // set.
  std::optional<GitHubTemplateRequest> GitHub;
  std::string Provider;
  std::string ProviderAuthToken;
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

// Other provider settings for the burst runners of a managed anchor; the token is a secret.
struct BurstProviderRequest {
  std::string Provider;
  std::string ProductID;
  std::string Location;
  std::string ProviderAuthToken;
  // A plain vector, unlike the template's list: an empty one is left out of the body, so "no keys"
  // and "not given" look the same to the service.
  std::vector<std::string> SSHKeyIDs;
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

// The body of a policy write. Template belongs to an external anchor and Burst to a managed one,
// but the type does not enforce this; requestSecrets looks at each on its own.
struct ScalingPolicyRequest {
  bool Enabled = false;
  std::int64_t MaxBurstRunners = 0;
  std::int64_t StepSize = 0;
  std::optional<std::string> Preset;  // written when set, even empty
  // An empty list sends no "rules" key at all, rather than an empty array.
  std::vector<ScalingRule> Rules;     // written when not empty
  std::int64_t ScaleInWindowMinutes = 0;
  std::int64_t StabilizationMinutes = 0;
  std::optional<BurstTemplateRequest> Template;
  std::optional<BurstProviderRequest> Burst;
};

// The text forms shown in diagnostics: every token as "***", set or not.
std::string describe(const BurstProviderRequest& r);
std::string describe(const BurstTemplateRequest& r);

// The secrets a request carries, for the redactor of the call that sends it.
std::vector<std::string> requestSecrets(const ScalingPolicyRequest& r);

// --- decoded records -------------------------------------------------------------------------

struct ScalingAnchor {
  // Equal to the requested id in any policy that decodeScalingPolicy returns.
  std::string RunnerID;
  std::string Kind;  // "MANAGED" or "EXTERNAL"
  std::string Name;
  // Unset when the service sends null, which is not the same as a limit of 0.
  std::optional<std::int64_t> JobLimit;
};

// A snapshot of job slots, whole or absent, since its three numbers are all required. They are
// kept as sent: nothing here checks that Busy and Free add up to Slots.
struct JobCapacity {
  std::int64_t Slots = 0;
  std::int64_t Busy = 0;
  std::int64_t Free = 0;
};

// One burst runner within ScalingStatus::Runners. Its id, code words and times are checked for
// form while decoding; the CleanupBlocked text is not.
struct BurstRunnerStatus {
  std::string RunnerID;
  std::optional<std::string> State;  // code word
  std::string Phase;                 // code word
  std::string Created;               // RFC 3339
  std::optional<std::string> ReadyAt;
  // Text about this one runner; the member of the same name in ScalingStatus is a number.
  std::optional<std::string> CleanupBlocked;
};

// The state the service reports along with a policy. The counters are required, while the optional
// members may be null, so code that prints or compares them must handle the unset case.
struct ScalingStatus {
  std::int64_t BurstRunners = 0;
  std::int64_t Booting = 0;
  std::int64_t Draining = 0;
  std::optional<std::string> LastDecision;  // code word
  std::optional<std::string> LastReason;
  std::optional<std::string> LastDecisionAt;  // RFC 3339
  std::int64_t ConsecutiveFailures = 0;
  std::optional<std::string> BackoffUntil;  // RFC 3339
  std::optional<std::string> DisabledReason;
  std::int64_t CleanupBlocked = 0;
  // Read independently of the BurstRunners count, and nothing compares the two, so use the size of
  // this list when walking it.
  std::vector<BurstRunnerStatus> Runners;
  // Unset when the service sends null; describeCapacity then says "unknown".
  std::optional<JobCapacity> Capacity;
};

// The stored GitHub scope of a template. Owner and the token flag are required, so an object
// without either is refused, and with it the whole policy if the platform is GITHUB.
struct GitHubBurstTemplate {
  std::string Owner;
  std::optional<std::string> Repository;
  std::optional<std::string> RunnerGroup;
  bool TokenSet = false;
};

// The stored template of an external anchor; tokens only as set or not set.
struct BurstTemplate {
  std::string ProductID;
  std::string Location;
  std::string GitlabHost;
  std::string Executor;
  std::int64_t Concurrency = 0;
  std::vector<std::string> SSHKeyIDs;
  std::vector<std::string> Labels;
  std::optional<std::string> CacheID;
  std::optional<std::string> MetricsConnectionID;
  bool HetznerAuthTokenSet = false;
  bool RunnerTokenSet = false;
  // The default survives because the platform row is optional when read. A template without a
  // platform therefore counts as GITLAB, and decodeScalingPolicy gives it no GitHub part.
  std::string Platform = "GITLAB";  // when the service sent none
  // In a policy from decodeScalingPolicy this is set exactly when Platform is "GITHUB"; a part
  // sent with another platform is dropped.
  std::optional<GitHubBurstTemplate> GitHub;
  // decodeScalingPolicy rewrites this after the table has read it, so code that needs a provider
  // name must treat the empty string as Hetzner.
  std::string Provider;  // empty for Hetzner
  // Empty for a missing id and also for a malformed one, because readIdOrNothing does not report
  // the latter. The same holds for HetznerTokenID.
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

// The stored provider settings of a managed anchor. In contrast to BurstTemplate, the provider is
// required and is not rewritten after decoding, so compare the two only with that in mind.
struct BurstProvider {
  std::string Provider;  // "hetzner" stays
  std::string ProductID;
  std::string Location;
  std::vector<std::string> SSHKeyIDs;
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

// A decoded policy. Obtain it from decodeScalingPolicy rather than from the table directly: only
// there is the anchor matched with the request and the template's platform, provider and GitHub
// part brought into line.
struct ScalingPolicy {
  std::string PolicyID;
  ScalingAnchor Anchor;
  bool Enabled = false;
  std::int64_t MaxBurstRunners = 0;
  std::int64_t StepSize = 0;
  std::optional<std::string> Preset;
  // In the order the service sent them. One bad rule refuses the whole policy instead of
  // shortening this list.
  std::vector<ScalingRule> Rules;
  std::int64_t ScaleInWindowMinutes = 0;
  std::int64_t StabilizationMinutes = 0;
  // May be missing from an answer without the policy being refused, as may Burst; test before use.
  std::optional<BurstTemplate> Template;
  std::optional<BurstProvider> Burst;
  ScalingStatus Status;
};

// One entry of a policy's history. It carries no anchor, so decodeScalingEvent has nothing to
// compare with a request and relies on the table's checks alone.
struct ScalingEvent {
  std::string At;    // RFC 3339
  std::string Type;  // code word
  // Unset when the event names no runner; when present it must have the form of a scaling id.
  std::optional<std::string> RunnerID;
  std::string Message;
};

// A policy answer for `requested`: every check in order, the anchor's id byte for byte and its
// kind as asked; nothing for any deviation.
std::optional<ScalingPolicy> decodeScalingPolicy(json::JsonRef answer, const ScalingAnchorRef& requested);
// One rule: the metric's own values required, the others' dropped; an unknown metric word as sent.
std::optional<ScalingRule> decodeScalingRule(json::JsonRef rule);
std::optional<ScalingEvent> decodeScalingEvent(json::JsonRef event);

// --- field tables ----------------------------------------------------------------------------

bool validScalingID(std::string_view text);
// The validators are ordinary functions declared ahead of the tables, because the constexpr rows
// below take them by name in check().
bool validCodeWord(std::string_view text);
bool validTime(std::string_view text);
bool validProvider(std::string_view text);  // "^[a-z][a-z0-9-]{0,31}$"
// A canonical id, or nothing: a malformed saved-credential id is dropped, not refused.
bool readIdOrNothing(json::JsonRef v, std::string& out);
// Clears `out` first and accepts an empty array. After a false result `out` may still hold the
// rules before the bad one, so its content must not be used.
bool readRules(json::JsonRef v, std::vector<ScalingRule>& out);

// The three metric values are not marked required, since which of them must exist depends on the
// metric; decodeScalingRule decides that afterwards. On output unset values are left out: a CPU
// rule of 80 and 30 over 5 min has metric, both thresholds and durationMinutes, but no
// maxFreeSlots.
inline constexpr auto kScalingRuleFields = json::fields<ScalingRule>(
    json::field("metric", &ScalingRule::Metric, Key::AnyCase, Read::Required, Out::Always).check(validCodeWord),
    json::field("maxFreeSlots", &ScalingRule::MaxFreeSlots, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::field("scaleOutThreshold", &ScalingRule::ScaleOutThreshold, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::field("scaleInThreshold", &ScalingRule::ScaleInThreshold, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::field("durationMinutes", &ScalingRule::DurationMinutes, Key::AnyCase, Read::Required, Out::Always));

// Only owner has no omit option; an empty repository, runnerGroup or token leaves its key out of
// the body.
inline constexpr auto kGitHubTemplateRequestFields =
    json::fields<GitHubTemplateRequest>(json::field("owner", &GitHubTemplateRequest::Owner),
                                        json::field("repository", &GitHubTemplateRequest::Repository, Out::OmitEmpty),
                                        json::field("runnerGroup", &GitHubTemplateRequest::RunnerGroup, Out::OmitEmpty),
                                        json::field("token", &GitHubTemplateRequest::Token, Out::OmitEmpty));

// The rows for productId, location, concurrency, sshKeyIds and labels carry no omit option, while
// the other strings vanish when empty. An unset token thus sends no key, instead of an empty value
// that could be taken for a token.
inline constexpr auto kBurstTemplateRequestFields = json::fields<BurstTemplateRequest>(
    json::field("productId", &BurstTemplateRequest::ProductID),
    json::field("location", &BurstTemplateRequest::Location),
    json::field("hetznerAuthToken", &BurstTemplateRequest::HetznerAuthToken, Out::OmitEmpty),
    json::field("gitlabHost", &BurstTemplateRequest::GitlabHost, Out::OmitEmpty),
    json::field("runnerToken", &BurstTemplateRequest::RunnerToken, Out::OmitEmpty),
    json::field("executor", &BurstTemplateRequest::Executor, Out::OmitEmpty),
    json::field("concurrency", &BurstTemplateRequest::Concurrency),
    json::field("sshKeyIds", &BurstTemplateRequest::SSHKeyIDs), json::field("labels", &BurstTemplateRequest::Labels),
    json::field("cacheId", &BurstTemplateRequest::CacheID, Out::OmitEmpty),
    json::field("metricsConnectionId", &BurstTemplateRequest::MetricsConnectionID, Out::OmitEmpty),
    json::field("platform", &BurstTemplateRequest::Platform, Out::OmitEmpty),
    json::record("github", &BurstTemplateRequest::GitHub, kGitHubTemplateRequestFields, Out::OmitAbsent),
    json::field("provider", &BurstTemplateRequest::Provider, Out::OmitEmpty),
    json::field("providerAuthToken", &BurstTemplateRequest::ProviderAuthToken, Out::OmitEmpty),
    json::field("digitalOceanConnectionId", &BurstTemplateRequest::DigitalOceanConnectionID, Out::OmitEmpty),
    json::field("hetznerTokenId", &BurstTemplateRequest::HetznerTokenID, Out::OmitEmpty));

// Everything except provider is omitted when empty, so a request that sets only the provider is
// reduced to that one key.
inline constexpr auto kBurstProviderRequestFields = json::fields<BurstProviderRequest>(
    json::field("provider", &BurstProviderRequest::Provider),
    json::field("productId", &BurstProviderRequest::ProductID, Out::OmitEmpty),
    json::field("location", &BurstProviderRequest::Location, Out::OmitEmpty),
    json::field("providerAuthToken", &BurstProviderRequest::ProviderAuthToken, Out::OmitEmpty),
    json::field("sshKeyIds", &BurstProviderRequest::SSHKeyIDs, Out::OmitEmpty),
    json::field("digitalOceanConnectionId", &BurstProviderRequest::DigitalOceanConnectionID, Out::OmitEmpty),
    json::field("hetznerTokenId", &BurstProviderRequest::HetznerTokenID, Out::OmitEmpty));

// Preset and Rules differ on purpose in their omit options: a Preset set to "" is still written,
// whereas an empty Rules is not. Template and burst depend on being set, not on what they contain.
inline constexpr auto kScalingPolicyRequestFields = json::fields<ScalingPolicyRequest>(
    json::field("enabled", &ScalingPolicyRequest::Enabled),
    json::field("maxBurstRunners", &ScalingPolicyRequest::MaxBurstRunners),
    json::field("stepSize", &ScalingPolicyRequest::StepSize),
    json::field("preset", &ScalingPolicyRequest::Preset, Out::OmitAbsent),
    json::record("rules", &ScalingPolicyRequest::Rules, kScalingRuleFields, Out::OmitEmpty),
    json::field("scaleInWindowMinutes", &ScalingPolicyRequest::ScaleInWindowMinutes),
    json::field("stabilizationMinutes", &ScalingPolicyRequest::StabilizationMinutes),
    json::record("template", &ScalingPolicyRequest::Template, kBurstTemplateRequestFields, Out::OmitAbsent),
    json::record("burst", &ScalingPolicyRequest::Burst, kBurstProviderRequestFields, Out::OmitAbsent));

// runnerId and kind have no check() because decodeScalingPolicy demands that they equal the
// requested id and kind, which is stricter than a test of their form.
inline constexpr auto kScalingAnchorFields =
    json::fields<ScalingAnchor>(json::field("runnerId", &ScalingAnchor::RunnerID, Key::Exact, Read::Required),
                                json::field("kind", &ScalingAnchor::Kind, Key::Exact, Read::Required),
                                json::field("name", &ScalingAnchor::Name, Key::Exact, Read::Required),
                                json::field("jobLimit", &ScalingAnchor::JobLimit, Key::Exact, Read::Nullable));

// Each number is required, so a capacity lacking `free` is refused instead of being shown with 0
// free.
inline constexpr auto kJobCapacityFields =
    json::fields<JobCapacity>(json::field("slots", &JobCapacity::Slots, Key::AnyCase, Read::Required),
                              json::field("busy", &JobCapacity::Busy, Key::AnyCase, Read::Required),
                              json::field("free", &JobCapacity::Free, Key::AnyCase, Read::Required));

// A null is allowed for state, readyAt and cleanupBlocked only; the other rows are required.
inline constexpr auto kBurstRunnerStatusFields = json::fields<BurstRunnerStatus>(
    json::field("runnerId", &BurstRunnerStatus::RunnerID, Key::Exact, Read::Required).check(validScalingID),
    json::field("state", &BurstRunnerStatus::State, Key::Exact, Read::Nullable).check(validCodeWord),
    json::field("phase", &BurstRunnerStatus::Phase, Key::Exact, Read::Required).check(validCodeWord),
    json::field("created", &BurstRunnerStatus::Created, Key::Exact, Read::Required).check(validTime),
    json::field("readyAt", &BurstRunnerStatus::ReadyAt, Key::Exact, Read::Nullable).check(validTime),
    json::field("cleanupBlocked", &BurstRunnerStatus::CleanupBlocked, Key::Exact, Read::Nullable));

// The counters and the runner list must be present, so a missing count is not mistaken for 0. Null
// is allowed for the decision, reason, time and capacity rows.
inline constexpr auto kScalingStatusFields = json::fields<ScalingStatus>(
    json::field("burstRunners", &ScalingStatus::BurstRunners, Key::Exact, Read::Required),
    json::field("booting", &ScalingStatus::Booting, Key::Exact, Read::Required),
    json::field("draining", &ScalingStatus::Draining, Key::Exact, Read::Required),
    json::field("lastDecision", &ScalingStatus::LastDecision, Key::Exact, Read::Nullable).check(validCodeWord),
    json::field("lastReason", &ScalingStatus::LastReason, Key::Exact, Read::Nullable),
    json::field("lastDecisionAt", &ScalingStatus::LastDecisionAt, Key::Exact, Read::Nullable).check(validTime),
    json::field("consecutiveFailures", &ScalingStatus::ConsecutiveFailures, Key::Exact, Read::Required),
    json::field("backoffUntil", &ScalingStatus::BackoffUntil, Key::Exact, Read::Nullable).check(validTime),
    json::field("disabledReason", &ScalingStatus::DisabledReason, Key::Exact, Read::Nullable),
    json::field("cleanupBlocked", &ScalingStatus::CleanupBlocked, Key::Exact, Read::Required),
    json::record("runners", &ScalingStatus::Runners, kBurstRunnerStatusFields, Key::Exact, Read::Required),
    json::record("capacity", &ScalingStatus::Capacity, kJobCapacityFields, Key::Exact, Read::Nullable));

// Used in two places: decodeScalingPolicy reads a GITHUB template's scope with it directly, and
// kBurstTemplateFields names it so that the part can be printed.
inline constexpr auto kGitHubBurstTemplateFields = json::fields<GitHubBurstTemplate>(
    json::field("owner", &GitHubBurstTemplate::Owner, Key::Exact, Read::Required),
    json::field("repository", &GitHubBurstTemplate::Repository, Key::Exact, Read::Nullable),
    json::field("runnerGroup", &GitHubBurstTemplate::RunnerGroup, Key::Exact, Read::Nullable),
    json::field("tokenSet", &GitHubBurstTemplate::TokenSet, Key::Exact, Read::Required));

// `github` is judged with the platform after the decode (decodeScalingPolicy), so it is not read
// here; `provider` is stored without "hetzner" there too.
inline constexpr auto kBurstTemplateFields = json::fields<BurstTemplate>(
    json::field("productId", &BurstTemplate::ProductID, Key::Exact, Read::Required),
    json::field("location", &BurstTemplate::Location, Key::Exact, Read::Required),
    json::field("gitlabHost", &BurstTemplate::GitlabHost, Key::Exact, Read::Required),
    json::field("executor", &BurstTemplate::Executor, Key::Exact, Read::Required),
    json::field("concurrency", &BurstTemplate::Concurrency, Key::Exact, Read::Required),
    json::field("sshKeyIds", &BurstTemplate::SSHKeyIDs, Key::Exact, Read::Required),
    json::field("labels", &BurstTemplate::Labels, Key::Exact, Read::Required),
    json::field("cacheId", &BurstTemplate::CacheID, Key::Exact, Read::Nullable).check(validScalingID),
    json::field("metricsConnectionId", &BurstTemplate::MetricsConnectionID, Key::Exact, Read::Nullable)
        .check(validScalingID),
    json::field("hetznerAuthTokenSet", &BurstTemplate::HetznerAuthTokenSet, Key::Exact, Read::Required),
    json::field("runnerTokenSet", &BurstTemplate::RunnerTokenSet, Key::Exact, Read::Required),
    json::field("platform", &BurstTemplate::Platform, Key::AnyCase, Read::Optional).check(validCodeWord),
    json::record("github", &BurstTemplate::GitHub, kGitHubBurstTemplateFields, Key::AnyCase, Read::OrZero,
                 Out::OmitAbsent)
        .readAs([](json::JsonRef, GitHubBurstTemplate&) { return true; }),
    json::field("provider", &BurstTemplate::Provider, Key::AnyCase, Read::Optional, Out::OmitEmpty)
        .check(validProvider),
    json::field("digitalOceanConnectionId", &BurstTemplate::DigitalOceanConnectionID, Key::AnyCase, Read::OrZero,
                Out::OmitEmpty)
        .readAs(readIdOrNothing),
    json::field("hetznerTokenId", &BurstTemplate::HetznerTokenID, Key::AnyCase, Read::OrZero, Out::OmitEmpty)
        .readAs(readIdOrNothing));

// Its provider row is required, where the template's is optional, and keeps the name as sent. Both
// saved-credential ids go through readIdOrNothing, so a malformed one ends up empty and is omitted
// from the output.
inline constexpr auto kBurstProviderFields = json::fields<BurstProvider>(
    json::field("provider", &BurstProvider::Provider, Key::AnyCase, Read::Required).check(validProvider),
    json::field("productId", &BurstProvider::ProductID, Key::AnyCase, Read::Required),
    json::field("location", &BurstProvider::Location, Key::AnyCase, Read::Required),
    json::field("sshKeyIds", &BurstProvider::SSHKeyIDs, Key::AnyCase, Read::Required),
    json::field("digitalOceanConnectionId", &BurstProvider::DigitalOceanConnectionID, Key::AnyCase, Read::OrZero,
                Out::OmitEmpty)
        .readAs(readIdOrNothing),
    json::field("hetznerTokenId", &BurstProvider::HetznerTokenID, Key::AnyCase, Read::OrZero, Out::OmitEmpty)
        .readAs(readIdOrNothing));

// The top of the decoding tables, and so below all the tables it names. The rules row replaces the
// usual reader with readRules, which brings in the per-metric checks of decodeScalingRule; without
// it a CPU rule with no thresholds would pass. Template and burst may be absent, and are then left
// out of the output too.
inline constexpr auto kScalingPolicyFields = json::fields<ScalingPolicy>(
    json::field("policyId", &ScalingPolicy::PolicyID, Key::Exact, Read::Required).check(validScalingID),
    json::record("anchor", &ScalingPolicy::Anchor, kScalingAnchorFields, Key::Exact, Read::Required),
    json::field("enabled", &ScalingPolicy::Enabled, Key::Exact, Read::Required),
    json::field("maxBurstRunners", &ScalingPolicy::MaxBurstRunners, Key::Exact, Read::Required),
    json::field("stepSize", &ScalingPolicy::StepSize, Key::Exact, Read::Required),
    json::field("preset", &ScalingPolicy::Preset, Key::Exact, Read::Nullable).check(validCodeWord),
    json::record("rules", &ScalingPolicy::Rules, kScalingRuleFields, Key::Exact, Read::Required).readAs(readRules),
    json::field("scaleInWindowMinutes", &ScalingPolicy::ScaleInWindowMinutes, Key::Exact, Read::Required),
    json::field("stabilizationMinutes", &ScalingPolicy::StabilizationMinutes, Key::Exact, Read::Required),
    json::record("template", &ScalingPolicy::Template, kBurstTemplateFields, Key::AnyCase, Read::OrZero,
                 Out::OmitAbsent),
    json::record("burst", &ScalingPolicy::Burst, kBurstProviderFields, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::record("status", &ScalingPolicy::Status, kScalingStatusFields, Key::Exact, Read::Required));

// The type is checked only for the form of a code word, not against a list, so an event type
// unknown to this program still decodes.
inline constexpr auto kScalingEventFields = json::fields<ScalingEvent>(
    json::field("at", &ScalingEvent::At, Key::Exact, Read::Required).check(validTime),
    json::field("type", &ScalingEvent::Type, Key::Exact, Read::Required).check(validCodeWord),
    json::field("runnerId", &ScalingEvent::RunnerID, Key::Exact, Read::Nullable).check(validScalingID),
    json::field("message", &ScalingEvent::Message, Key::Exact, Read::Required));

// Printing goes through the table used for reading, so a row added there also shows up in the
// commands' output. What is printed is the adjusted record: dropped ids and a GitHub part
// discarded for its platform do not reappear.
inline json::Value toJson(const ScalingPolicy& p) { return json::toValue(p, kScalingPolicyFields); }
inline json::Value toJson(const ScalingEvent& e) { return json::toValue(e, kScalingEventFields); }

}  // namespace vantrel::commands::autoscaling
