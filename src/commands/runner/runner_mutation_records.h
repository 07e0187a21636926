#pragma once
// What a change to a managed runner sends and what comes back: the bodies of creation and update,
// each declared once as a table of its fields in the order they are written, the GitHub settings
// with text forms that never show the token, and the result every runner change returns.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/json_reader.h"

namespace vantrel::commands::runner {

// The GitHub scope of a new GitHub runner.
struct GitHubCreateSettings {
  std::string Owner{};
  std::string Repository{};
  std::string RunnerGroup{};
  std::string Token{};  // a secret
};
inline constexpr auto kGitHubCreateSettingsFields = json::fields<GitHubCreateSettings>(
    json::field("owner", &GitHubCreateSettings::Owner, json::Key::Exact, json::Read::OrZero),
    json::field("repository", &GitHubCreateSettings::Repository, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitEmpty),
    json::field("runnerGroup", &GitHubCreateSettings::RunnerGroup, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitEmpty),
    json::field("token", &GitHubCreateSettings::Token, json::Key::Exact, json::Read::OrZero));

// The new GitHub token of a GitHub runner.
struct GitHubUpdateSettings {
  std::string Token{};  // a secret
};
inline constexpr auto kGitHubUpdateSettingsFields = json::fields<GitHubUpdateSettings>(
    json::field("token", &GitHubUpdateSettings::Token, json::Key::Exact, json::Read::OrZero));

// For diagnostics: the token is always "***", also when empty.
std::string toString(const GitHubCreateSettings& s);
std::string toString(const GitHubUpdateSettings& s);

// The body of a creation. An optional member that is set is written even when empty or false.
struct RunnerCreateRequest {
  std::string Name{};
  std::string ProductID{};
  std::string Platform{};
  std::string GitlabHost{};
  std::string RunnerToken{};  // a secret
  std::optional<GitHubCreateSettings> GitHub{};
  std::string HetznerAuthToken{};  // a secret
  std::int64_t Concurrency = 0;
  std::string Location{};
  std::string Executor{};
  std::vector<std::string> SSHKeyIDs{};
  std::vector<std::string> Labels{};
  std::optional<bool> MonitoringEnabled{};
  std::optional<std::string> CacheID{};
  std::optional<std::string> MetricsConnectionID{};
  std::optional<bool> WatchdogEnabled{};
  std::optional<std::int64_t> WatchdogTimeoutMinutes{};
  std::string Provider{};
  std::string ProviderAuthToken{};  // a secret
  std::string DigitalOceanConnectionID{};
  std::string HetznerTokenID{};
};

// The Hetzner token travels only when neither another provider nor a saved token is named; then
// always, even empty.
constexpr bool sendsHetznerAuthToken(const RunnerCreateRequest& r) {
  return r.Provider.empty() && r.HetznerTokenID.empty();
}

inline constexpr auto kRunnerCreateRequestFields = json::fields<RunnerCreateRequest>(
    json::field("name", &RunnerCreateRequest::Name, json::Key::Exact, json::Read::OrZero, json::Out::OmitEmpty),
    json::field("productId", &RunnerCreateRequest::ProductID, json::Key::Exact, json::Read::OrZero),
    json::field("platform", &RunnerCreateRequest::Platform, json::Key::Exact, json::Read::OrZero, json::Out::OmitEmpty),
    json::field("gitlabHost", &RunnerCreateRequest::GitlabHost, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitEmpty),
    json::field("runnerToken", &RunnerCreateRequest::RunnerToken, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitEmpty),
    json::record("github", &RunnerCreateRequest::GitHub, kGitHubCreateSettingsFields, json::Key::Exact,
                 json::Read::OrZero, json::Out::OmitAbsent),
    json::field("hetznerAuthToken", &RunnerCreateRequest::HetznerAuthToken, json::Key::Exact, json::Read::OrZero)
        .writtenWhen(sendsHetznerAuthToken),
    json::field("concurrency", &RunnerCreateRequest::Concurrency, json::Key::Exact, json::Read::OrZero),
    json::field("location", &RunnerCreateRequest::Location, json::Key::Exact, json::Read::OrZero),
    json::field("executor", &RunnerCreateRequest::Executor, json::Key::Exact, json::Read::OrZero, json::Out::OmitEmpty),
    json::field("sshKeyIds", &RunnerCreateRequest::SSHKeyIDs, json::Key::Exact, json::Read::OrZero),
    json::field("labels", &RunnerCreateRequest::Labels, json::Key::Exact, json::Read::OrZero),
    json::field("monitoringEnabled", &RunnerCreateRequest::MonitoringEnabled, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("cacheId", &RunnerCreateRequest::CacheID, json::Key::Exact, json::Read::OrZero, json::Out::OmitAbsent),
    json::field("metricsConnectionId", &RunnerCreateRequest::MetricsConnectionID, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("watchdogEnabled", &RunnerCreateRequest::WatchdogEnabled, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("watchdogTimeoutMinutes", &RunnerCreateRequest::WatchdogTimeoutMinutes, json::Key::Exact,
                json::Read::OrZero, json::Out::OmitAbsent),
    json::field("provider", &RunnerCreateRequest::Provider, json::Key::Exact, json::Read::OrZero, json::Out::OmitEmpty),
    json::field("providerAuthToken", &RunnerCreateRequest::ProviderAuthToken, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitEmpty),
    json::field("digitalOceanConnectionId", &RunnerCreateRequest::DigitalOceanConnectionID, json::Key::Exact,
                json::Read::OrZero, json::Out::OmitEmpty),
    json::field("hetznerTokenId", &RunnerCreateRequest::HetznerTokenID, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitEmpty));

// The body of an update: the whole runner as read, with the changes merged in.
struct RunnerUpdateRequest {
  std::string Name{};
  std::string ProductID{};
  std::string GitlabHost{};
  std::optional<std::string> RunnerToken{};       // a secret; null when not replaced
  std::optional<std::string> HetznerAuthToken{};  // a secret; null when not replaced
  std::int64_t Concurrency = 0;
  std::string Executor{};
  std::vector<std::string> SSHKeyIDs{};
  std::vector<std::string> Labels{};
  std::optional<bool> MonitoringEnabled{};
  std::optional<std::string> CacheID{};
  std::optional<std::string> MetricsConnectionID{};
  std::optional<GitHubUpdateSettings> GitHub{};
  std::optional<bool> WatchdogEnabled{};
  std::optional<std::int64_t> WatchdogTimeoutMinutes{};
  std::optional<std::string> ProviderAuthToken{};  // a secret
  std::optional<std::string> DigitalOceanConnectionID{};
  std::optional<std::string> HetznerTokenID{};
  std::string Platform{};  // the runner's platform as read; never written
};

// A GitHub runner has no GitLab host, runner token or executor to send.
constexpr bool sendsGitLabSettings(const RunnerUpdateRequest& r) { return r.Platform != "GITHUB"; }

inline constexpr auto kRunnerUpdateRequestFields = json::fields<RunnerUpdateRequest>(
    json::field("name", &RunnerUpdateRequest::Name, json::Key::Exact, json::Read::OrZero),
    json::field("productId", &RunnerUpdateRequest::ProductID, json::Key::Exact, json::Read::OrZero),
    json::field("gitlabHost", &RunnerUpdateRequest::GitlabHost, json::Key::Exact, json::Read::OrZero)
        .writtenWhen(sendsGitLabSettings),
    json::field("runnerToken", &RunnerUpdateRequest::RunnerToken, json::Key::Exact, json::Read::OrZero)
        .writtenWhen(sendsGitLabSettings),
    json::field("hetznerAuthToken", &RunnerUpdateRequest::HetznerAuthToken, json::Key::Exact, json::Read::OrZero),
    json::field("concurrency", &RunnerUpdateRequest::Concurrency, json::Key::Exact, json::Read::OrZero),
    json::field("executor", &RunnerUpdateRequest::Executor, json::Key::Exact, json::Read::OrZero)
        .writtenWhen(sendsGitLabSettings),
    json::field("sshKeyIds", &RunnerUpdateRequest::SSHKeyIDs, json::Key::Exact, json::Read::OrZero),
    json::field("labels", &RunnerUpdateRequest::Labels, json::Key::Exact, json::Read::OrZero),
    json::field("monitoringEnabled", &RunnerUpdateRequest::MonitoringEnabled, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("cacheId", &RunnerUpdateRequest::CacheID, json::Key::Exact, json::Read::OrZero, json::Out::OmitAbsent),
    json::field("metricsConnectionId", &RunnerUpdateRequest::MetricsConnectionID, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::record("github", &RunnerUpdateRequest::GitHub, kGitHubUpdateSettingsFields, json::Key::Exact,
                 json::Read::OrZero, json::Out::OmitAbsent),
    json::field("watchdogEnabled", &RunnerUpdateRequest::WatchdogEnabled, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("watchdogTimeoutMinutes", &RunnerUpdateRequest::WatchdogTimeoutMinutes, json::Key::Exact,
                json::Read::OrZero, json::Out::OmitAbsent),
    json::field("providerAuthToken", &RunnerUpdateRequest::ProviderAuthToken, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("digitalOceanConnectionId", &RunnerUpdateRequest::DigitalOceanConnectionID, json::Key::Exact,
                json::Read::OrZero, json::Out::OmitAbsent),
    json::field("hetznerTokenId", &RunnerUpdateRequest::HetznerTokenID, json::Key::Exact, json::Read::OrZero,
                json::Out::OmitAbsent),
    json::field("platform", &RunnerUpdateRequest::Platform, json::Key::Exact, json::Read::OrZero, json::Out::Never));

// The secrets a body carries, for the redactor of the call that sends it.
std::vector<std::string> secretsOf(const RunnerCreateRequest& r);
std::vector<std::string> secretsOf(const RunnerUpdateRequest& r);

inline json::Value toJson(const RunnerCreateRequest& r) { return json::toValue(r, kRunnerCreateRequestFields); }
inline json::Value toJson(const RunnerUpdateRequest& r) { return json::toValue(r, kRunnerUpdateRequestFields); }

// What every runner change returns.
struct RunnerMutationResult {
  std::string RunnerID{};  // a canonical runner id: the one the service named, not necessarily the one asked
  std::string Name{};      // empty when the answer had none
  std::string State{};     // empty when the answer had none
  std::optional<std::string> Warning{};
};

// The keys an answer must hold, spelled exactly (null counts).
inline constexpr std::string_view kRunnerIDKey[] = {"runnerId"};
inline constexpr std::string_view kRunnerIDStateKeys[] = {"runnerId", "state"};
inline constexpr std::string_view kRunnerIDWarningKeys[] = {"runnerId", "warning"};

// An answer object holding every `required` key, with text or null members `runnerId` (a valid
// runner id, not null), `name`, `state` and `warning` matched in any case, and a `state` that is
// not null or empty when the key is sent; nothing for any deviation.
std::optional<RunnerMutationResult> decodeRunnerMutation(json::JsonRef answer,
                                                         std::span<const std::string_view> required);

}  // namespace vantrel::commands::runner
