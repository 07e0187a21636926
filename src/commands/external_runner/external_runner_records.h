#pragma once
// External runners: self-hosted runner servers with the service's agent installed, as the
// service returns them and as every command prints them, and the records sent to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/metrics/metrics_records.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/wire_values.h"

namespace vantrel::commands::external_runner {

using json::Key;
using json::Out;
using json::Read;
using metrics::MetricsStatus;

// The server's hardware as the agent reported it; numbers as the service gave them.
struct ExternalRunnerSpecs {
  std::optional<std::int64_t> CPULogical;
  std::optional<std::int64_t> CPUCores;
  std::optional<std::int64_t> MemoryTotal;
  std::optional<std::int64_t> DiskTotal;
  std::string ReportedAt;  // RFC 3339
};

// Fields in print order; texts are passed on as the service wrote them.
struct SafeExternalRunner {
  std::string RunnerID;
  std::string Name;
  std::string Platform;
  std::vector<std::string> Labels;
  std::string Created;  // RFC 3339
  bool MonitoringEnabled = false;
  std::optional<std::string> MetricsConnectionID;
  std::optional<std::string> MetricsConnectionName;
  std::optional<metrics::MetricsStatus> MetricsStatus;
  std::string Status;  // never empty
  std::optional<std::string> LastSeenAt;
  std::optional<std::string> InstalledAt;
  std::optional<std::string> AgentVersion;
  std::string CurrentAgentVersion;
  bool ReinstallNeeded = false;
  std::vector<std::string> ReinstallReasons;
  std::optional<ExternalRunnerSpecs> Specs;
};

// The body of create and update: only the fields that are present are sent; an empty
// MetricsConnectionID detaches the runner from its connection, an empty Labels removes all.
struct ExternalRunnerRequest {
  std::optional<std::string> Name;
  std::optional<std::string> Platform;  // "GITLAB" or "GITHUB"
  std::optional<std::vector<std::string>> Labels;
  std::optional<bool> MonitoringEnabled;
  std::optional<std::string> MetricsConnectionID;
};

// A single-use install command for the server. The URL is inside the command and is never
// printed on its own.
struct ExternalInstallLink {
  std::string URL;
  std::string Command;
  std::string ExpiresAt;  // RFC 3339
  std::string UninstallCommand;
};

inline bool validExternalRunnerID(std::string_view text) { return platform::isCanonicalID(text); }
inline bool validTime(std::string_view text) { return platform::isRFC3339(text); }
inline bool notEmpty(std::string_view text) { return !text.empty(); }

// --- field tables ----------------------------------------------------------------------------

inline constexpr auto kExternalRunnerSpecsFields = json::fields<ExternalRunnerSpecs>(
    json::field("cpuLogical", &ExternalRunnerSpecs::CPULogical, Key::AnyCase, Read::OrZero),
    json::field("cpuCores", &ExternalRunnerSpecs::CPUCores, Key::AnyCase, Read::OrZero),
    json::field("memoryTotal", &ExternalRunnerSpecs::MemoryTotal, Key::AnyCase, Read::OrZero),
    json::field("diskTotal", &ExternalRunnerSpecs::DiskTotal, Key::AnyCase, Read::OrZero),
    json::field("reportedAt", &ExternalRunnerSpecs::ReportedAt, Key::AnyCase, Read::Required).check(validTime));

// 14 keys spelled exactly; the Metrics connection and its status may be missing.
inline constexpr auto kSafeExternalRunnerFields = json::fields<SafeExternalRunner>(
    json::field("runnerId", &SafeExternalRunner::RunnerID, Key::Exact, Read::Required).check(validExternalRunnerID),
    json::field("name", &SafeExternalRunner::Name, Key::Exact, Read::Required),
    json::field("platform", &SafeExternalRunner::Platform, Key::Exact, Read::Required),
    json::field("labels", &SafeExternalRunner::Labels, Key::Exact, Read::Required),
    json::field("created", &SafeExternalRunner::Created, Key::Exact, Read::Required).check(validTime),
    json::field("monitoringEnabled", &SafeExternalRunner::MonitoringEnabled, Key::Exact, Read::Required),
    json::field("metricsConnectionId", &SafeExternalRunner::MetricsConnectionID, Key::AnyCase, Read::OrZero,
                Out::OmitAbsent)
        .check(validExternalRunnerID),
    json::field("metricsConnectionName", &SafeExternalRunner::MetricsConnectionName, Key::AnyCase, Read::OrZero,
                Out::OmitAbsent),
    json::record("metricsStatus", &SafeExternalRunner::MetricsStatus, metrics::kMetricsStatusFields, Key::AnyCase,
                 Read::OrZero, Out::OmitAbsent)
        .check([](const metrics::MetricsStatus& s) { return !s.Status.empty(); }),
    json::field("status", &SafeExternalRunner::Status, Key::Exact, Read::Required).check(notEmpty),
    json::field("lastSeenAt", &SafeExternalRunner::LastSeenAt, Key::Exact, Read::Nullable).check(validTime),
    json::field("installedAt", &SafeExternalRunner::InstalledAt, Key::Exact, Read::Nullable).check(validTime),
    json::field("agentVersion", &SafeExternalRunner::AgentVersion, Key::Exact, Read::Nullable),
    json::field("currentAgentVersion", &SafeExternalRunner::CurrentAgentVersion, Key::Exact, Read::Required),
    json::field("reinstallNeeded", &SafeExternalRunner::ReinstallNeeded, Key::Exact, Read::Required),
    json::field("reinstallReasons", &SafeExternalRunner::ReinstallReasons, Key::Exact, Read::Required),
    json::record("specs", &SafeExternalRunner::Specs, kExternalRunnerSpecsFields, Key::Exact, Read::Nullable));

inline constexpr auto kExternalRunnerRequestFields = json::fields<ExternalRunnerRequest>(
    json::field("name", &ExternalRunnerRequest::Name, Out::OmitAbsent),
    json::field("platform", &ExternalRunnerRequest::Platform, Out::OmitAbsent),
    json::field("labels", &ExternalRunnerRequest::Labels, Out::OmitAbsent),
    json::field("monitoringEnabled", &ExternalRunnerRequest::MonitoringEnabled, Out::OmitAbsent),
    json::field("metricsConnectionId", &ExternalRunnerRequest::MetricsConnectionID, Out::OmitAbsent));

// The URL is read to be checked and never written.
inline constexpr auto kExternalInstallLinkFields = json::fields<ExternalInstallLink>(
    json::field("url", &ExternalInstallLink::URL, Key::AnyCase, Read::Required, Out::Never),
    json::field("command", &ExternalInstallLink::Command, Key::AnyCase, Read::Required),
    json::field("expiresAt", &ExternalInstallLink::ExpiresAt, Key::AnyCase, Read::Required),
    json::field("uninstallCommand", &ExternalInstallLink::UninstallCommand, Key::AnyCase, Read::Required));

inline json::Value toJson(const SafeExternalRunner& r) { return json::toValue(r, kSafeExternalRunnerFields); }

// One external runner object, strictly; nothing for any deviation.
std::optional<SafeExternalRunner> decodeExternalRunner(json::JsonRef v);
// An install link whose URL is https, inside the command, with a valid expiry and an uninstall
// command.
std::optional<ExternalInstallLink> decodeInstallLink(json::JsonRef v);
// The uninstall command of a delete answer that names exactly the runner `id`.
std::optional<std::string> decodeDeleteAnswer(json::JsonRef v, std::string_view id);

}  // namespace vantrel::commands::external_runner
