#pragma once
// Scaling policies: the anchor a policy belongs to, the policy and its events as the commands
// print them, and the bodies of a policy write. (Stand-in for the client's records: the same
// names, without the decoders.)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fields.h"

namespace vantrel::commands::autoscaling {

// The runner a policy belongs to, as the anchor lookup found it.
struct ScalingAnchorRef {
  std::string RunnerID;  // canonical id
  bool External = false;
  std::string Platform;  // as the runner's record gives it
  std::string Provider;  // the managed runner's provider; empty for an external runner
};

// "EXTERNAL" or "MANAGED": the anchor kind the service reports and the commands print.
inline std::string_view anchorKind(const ScalingAnchorRef& a) { return a.External ? "EXTERNAL" : "MANAGED"; }

// --- the policy as read ------------------------------------------------------------------------

// One rule, in requests and in read policies alike.
struct ScalingRule {
  std::string Metric;  // FREE_JOB_SLOTS, CPU, MEMORY (a read policy may name others)
  std::optional<std::int64_t> MaxFreeSlots;
  std::optional<std::int64_t> ScaleOutThreshold;  // percent
  std::optional<std::int64_t> ScaleInThreshold;   // percent
  std::int64_t DurationMinutes = 0;
};

struct ScalingAnchor {
  std::string RunnerID;
  std::string Kind;
  std::string Name;
  std::optional<std::int64_t> JobLimit;
};

struct BurstRunnerStatus {
  std::string RunnerID;
  std::optional<std::string> State;
  std::string Phase;
  std::string Created;
  std::optional<std::string> ReadyAt;
  std::optional<std::string> CleanupBlocked;
};

struct JobCapacity {
  std::int64_t Slots = 0;
  std::int64_t Busy = 0;
  std::int64_t Free = 0;
};

struct ScalingStatus {
  std::int64_t BurstRunners = 0;
  std::int64_t Booting = 0;
  std::int64_t Draining = 0;
  std::optional<std::string> LastDecision;
  std::optional<std::string> LastReason;
  std::optional<std::string> LastDecisionAt;
  std::int64_t ConsecutiveFailures = 0;
  std::optional<std::string> BackoffUntil;
  std::optional<std::string> DisabledReason;
  std::int64_t CleanupBlocked = 0;
  std::vector<BurstRunnerStatus> Runners;
  std::optional<JobCapacity> Capacity;
};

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
  std::string Platform = "GITLAB";
  std::optional<GitHubBurstTemplate> GitHub;
  std::string Provider;  // empty for Hetzner
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

// The stored provider settings of a managed anchor's burst runners.
struct BurstProvider {
  std::string Provider;
  std::string ProductID;
  std::string Location;
  std::vector<std::string> SSHKeyIDs;
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

struct ScalingPolicy {
  std::string PolicyID;
  ScalingAnchor Anchor;
  bool Enabled = false;
  std::int64_t MaxBurstRunners = 0;
  std::int64_t StepSize = 0;
  std::optional<std::string> Preset;
  std::vector<ScalingRule> Rules;
  std::int64_t ScaleInWindowMinutes = 0;
  std::int64_t StabilizationMinutes = 0;
  std::optional<BurstTemplate> Template;
  std::optional<BurstProvider> Burst;
  ScalingStatus Status;
};

struct ScalingEvent {
  std::string At;
  std::string Type;
  std::optional<std::string> RunnerID;
  std::string Message;
};

// --- field tables: members in print order ------------------------------------------------------

using json::Key;
using json::Out;
using json::Read;

inline constexpr auto kScalingRuleFields = json::fields<ScalingRule>(
    json::field("metric", &ScalingRule::Metric, Key::Exact, Read::Nullable),
    json::field("maxFreeSlots", &ScalingRule::MaxFreeSlots, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::field("scaleOutThreshold", &ScalingRule::ScaleOutThreshold, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::field("scaleInThreshold", &ScalingRule::ScaleInThreshold, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::field("durationMinutes", &ScalingRule::DurationMinutes, Key::Exact, Read::Nullable));

inline constexpr auto kScalingAnchorFields = json::fields<ScalingAnchor>(
    json::field("runnerId", &ScalingAnchor::RunnerID, Key::Exact, Read::Required),
    json::field("kind", &ScalingAnchor::Kind, Key::Exact, Read::Required),
    json::field("name", &ScalingAnchor::Name, Key::Exact, Read::Required),
    json::field("jobLimit", &ScalingAnchor::JobLimit, Key::Exact, Read::Nullable));

inline constexpr auto kBurstRunnerStatusFields = json::fields<BurstRunnerStatus>(
    json::field("runnerId", &BurstRunnerStatus::RunnerID, Key::Exact, Read::Required),
    json::field("state", &BurstRunnerStatus::State, Key::Exact, Read::Nullable),
    json::field("phase", &BurstRunnerStatus::Phase, Key::Exact, Read::Required),
    json::field("created", &BurstRunnerStatus::Created, Key::Exact, Read::Required),
    json::field("readyAt", &BurstRunnerStatus::ReadyAt, Key::Exact, Read::Nullable),
    json::field("cleanupBlocked", &BurstRunnerStatus::CleanupBlocked, Key::Exact, Read::Nullable));

inline constexpr auto kJobCapacityFields = json::fields<JobCapacity>(
    json::field("slots", &JobCapacity::Slots, Key::AnyCase, Read::Required),
    json::field("busy", &JobCapacity::Busy, Key::AnyCase, Read::Required),
    json::field("free", &JobCapacity::Free, Key::AnyCase, Read::Required));

inline constexpr auto kScalingStatusFields = json::fields<ScalingStatus>(
    json::field("burstRunners", &ScalingStatus::BurstRunners, Key::Exact, Read::Required),
    json::field("booting", &ScalingStatus::Booting, Key::Exact, Read::Required),
    json::field("draining", &ScalingStatus::Draining, Key::Exact, Read::Required),
    json::field("lastDecision", &ScalingStatus::LastDecision, Key::Exact, Read::Nullable),
    json::field("lastReason", &ScalingStatus::LastReason, Key::Exact, Read::Nullable),
    json::field("lastDecisionAt", &ScalingStatus::LastDecisionAt, Key::Exact, Read::Nullable),
    json::field("consecutiveFailures", &ScalingStatus::ConsecutiveFailures, Key::Exact, Read::Required),
    json::field("backoffUntil", &ScalingStatus::BackoffUntil, Key::Exact, Read::Nullable),
    json::field("disabledReason", &ScalingStatus::DisabledReason, Key::Exact, Read::Nullable),
    json::field("cleanupBlocked", &ScalingStatus::CleanupBlocked, Key::Exact, Read::Required),
    json::record("runners", &ScalingStatus::Runners, kBurstRunnerStatusFields, Key::Exact, Read::Required),
    json::record("capacity", &ScalingStatus::Capacity, kJobCapacityFields, Key::Exact, Read::Nullable));

inline constexpr auto kGitHubBurstTemplateFields = json::fields<GitHubBurstTemplate>(
    json::field("owner", &GitHubBurstTemplate::Owner, Key::Exact, Read::Required),
    json::field("repository", &GitHubBurstTemplate::Repository, Key::Exact, Read::Nullable),
    json::field("runnerGroup", &GitHubBurstTemplate::RunnerGroup, Key::Exact, Read::Nullable),
    json::field("tokenSet", &GitHubBurstTemplate::TokenSet, Key::Exact, Read::Required));

inline constexpr auto kBurstTemplateFields = json::fields<BurstTemplate>(
    json::field("productId", &BurstTemplate::ProductID, Key::Exact, Read::Required),
    json::field("location", &BurstTemplate::Location, Key::Exact, Read::Required),
    json::field("gitlabHost", &BurstTemplate::GitlabHost, Key::Exact, Read::Required),
    json::field("executor", &BurstTemplate::Executor, Key::Exact, Read::Required),
    json::field("concurrency", &BurstTemplate::Concurrency, Key::Exact, Read::Required),
    json::field("sshKeyIds", &BurstTemplate::SSHKeyIDs, Key::Exact, Read::Required),
    json::field("labels", &BurstTemplate::Labels, Key::Exact, Read::Required),
    json::field("cacheId", &BurstTemplate::CacheID, Key::Exact, Read::Nullable),
    json::field("metricsConnectionId", &BurstTemplate::MetricsConnectionID, Key::Exact, Read::Nullable),
    json::field("hetznerAuthTokenSet", &BurstTemplate::HetznerAuthTokenSet, Key::Exact, Read::Required),
    json::field("runnerTokenSet", &BurstTemplate::RunnerTokenSet, Key::Exact, Read::Required),
    json::field("platform", &BurstTemplate::Platform, Key::AnyCase, Read::Optional),
    json::record("github", &BurstTemplate::GitHub, kGitHubBurstTemplateFields, Key::AnyCase, Read::OrZero,
                 Out::OmitAbsent),
    json::field("provider", &BurstTemplate::Provider, Key::AnyCase, Read::Optional, Out::OmitEmpty),
    json::field("digitalOceanConnectionId", &BurstTemplate::DigitalOceanConnectionID, Key::AnyCase, Read::OrZero,
                Out::OmitEmpty),
    json::field("hetznerTokenId", &BurstTemplate::HetznerTokenID, Key::AnyCase, Read::OrZero, Out::OmitEmpty));

inline constexpr auto kBurstProviderFields = json::fields<BurstProvider>(
    json::field("provider", &BurstProvider::Provider, Key::AnyCase, Read::Required),
    json::field("productId", &BurstProvider::ProductID, Key::AnyCase, Read::Required),
    json::field("location", &BurstProvider::Location, Key::AnyCase, Read::Required),
    json::field("sshKeyIds", &BurstProvider::SSHKeyIDs, Key::AnyCase, Read::Required),
    json::field("digitalOceanConnectionId", &BurstProvider::DigitalOceanConnectionID, Key::AnyCase, Read::OrZero,
                Out::OmitEmpty),
    json::field("hetznerTokenId", &BurstProvider::HetznerTokenID, Key::AnyCase, Read::OrZero, Out::OmitEmpty));

inline constexpr auto kScalingPolicyFields = json::fields<ScalingPolicy>(
    json::field("policyId", &ScalingPolicy::PolicyID, Key::Exact, Read::Required),
    json::record("anchor", &ScalingPolicy::Anchor, kScalingAnchorFields, Key::Exact, Read::Required),
    json::field("enabled", &ScalingPolicy::Enabled, Key::Exact, Read::Required),
    json::field("maxBurstRunners", &ScalingPolicy::MaxBurstRunners, Key::Exact, Read::Required),
    json::field("stepSize", &ScalingPolicy::StepSize, Key::Exact, Read::Required),
    json::field("preset", &ScalingPolicy::Preset, Key::Exact, Read::Nullable),
    json::record("rules", &ScalingPolicy::Rules, kScalingRuleFields, Key::Exact, Read::Required),
    json::field("scaleInWindowMinutes", &ScalingPolicy::ScaleInWindowMinutes, Key::Exact, Read::Required),
    json::field("stabilizationMinutes", &ScalingPolicy::StabilizationMinutes, Key::Exact, Read::Required),
    json::record("template", &ScalingPolicy::Template, kBurstTemplateFields, Key::AnyCase, Read::OrZero,
                 Out::OmitAbsent),
    json::record("burst", &ScalingPolicy::Burst, kBurstProviderFields, Key::AnyCase, Read::OrZero, Out::OmitAbsent),
    json::record("status", &ScalingPolicy::Status, kScalingStatusFields, Key::Exact, Read::Required));

inline constexpr auto kScalingEventFields = json::fields<ScalingEvent>(
    json::field("at", &ScalingEvent::At, Key::Exact, Read::Required),
    json::field("type", &ScalingEvent::Type, Key::Exact, Read::Required),
    json::field("runnerId", &ScalingEvent::RunnerID, Key::Exact, Read::Nullable),
    json::field("message", &ScalingEvent::Message, Key::Exact, Read::Required));

inline json::Value toJson(const ScalingPolicy& p) { return json::toValue(p, kScalingPolicyFields); }
inline json::Value toJson(const ScalingEvent& e) { return json::toValue(e, kScalingEventFields); }

// --- a policy write ------------------------------------------------------------------------------

struct GitHubTemplateRequest {
  std::string Owner;
  std::string Repository;
  std::string RunnerGroup;
  std::string Token;  // secret
};

// The burst-runner template of an external anchor. The three tokens are secrets.
struct BurstTemplateRequest {
  std::string ProductID;
  std::string Location;
  std::string HetznerAuthToken;
  std::string GitlabHost;
  std::string RunnerToken;
  std::string Executor;
  std::int64_t Concurrency = 0;
  std::optional<std::vector<std::string>> SSHKeyIDs;
  std::optional<std::vector<std::string>> Labels;
  std::string CacheID;
  std::string MetricsConnectionID;
  std::string Platform;
  std::optional<GitHubTemplateRequest> GitHub;
  std::string Provider;
  std::string ProviderAuthToken;
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

// The provider settings of a managed anchor's burst runners on another provider.
struct BurstProviderRequest {
  std::string Provider;
  std::string ProductID;
  std::string Location;
  std::string ProviderAuthToken;  // secret
  std::vector<std::string> SSHKeyIDs;
  std::string DigitalOceanConnectionID;
  std::string HetznerTokenID;
};

struct ScalingPolicyRequest {
  bool Enabled = false;
  std::int64_t MaxBurstRunners = 0;
  std::int64_t StepSize = 0;
  std::optional<std::string> Preset;
  std::vector<ScalingRule> Rules;
  std::int64_t ScaleInWindowMinutes = 0;
  std::int64_t StabilizationMinutes = 0;
  std::optional<BurstTemplateRequest> Template;
  std::optional<BurstProviderRequest> Burst;
};

}  // namespace vantrel::commands::autoscaling
