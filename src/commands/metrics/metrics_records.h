#pragma once
// The Metrics connections of an organization (named OTLP/HTTP export targets with write-only
// header values), the runners attached to them, and the export status runners report.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cache/cache_records.h"
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/wire_values.h"

namespace vantrel::commands::metrics {

using cache::CacheUsage;
using json::Key;
using json::Out;
using json::Read;

// The last report of a runner's metrics exporter (managed and external runners).
struct MetricsStatus {
  std::string Status;
  std::string ReportedAt;  // RFC 3339
};

// A stored header: its name only, the value never comes back.
struct MetricsConnectionHeader {
  std::string Name;
};

// An external runner attached to a connection.
struct ExternalRunnerUsage {
  std::string RunnerID;
  std::string Name;
  bool MonitoringEnabled = false;
};

struct MetricsConnection {
  std::string ID;
  std::string Name;
  std::string Endpoint;
  std::vector<MetricsConnectionHeader> Headers;
  std::string Created;
  std::string Updated;
  std::vector<CacheUsage> UsedBy;
  std::vector<ExternalRunnerUsage> ExternalRunners;
};

// A header sent without a value keeps the value the service stored.
struct MetricsConnectionHeaderRequest {
  std::string Name;
  std::optional<std::string> Value;
};

// The body of create and update; the header list is the connection's whole new header set.
struct MetricsConnectionRequest {
  std::string Name;
  std::string Endpoint;
  std::vector<MetricsConnectionHeaderRequest> Headers;
};

struct MetricsConnectionUpdateResult {
  MetricsConnection Connection;
  std::vector<CacheUsage> RecreatedRunners;
  std::vector<ExternalRunnerUsage> ReinstallRunners;  // keep the old settings until reinstalled
};

struct MetricsConnectionDeleteResult {
  std::vector<CacheUsage> DetachedRunners;
  std::vector<CacheUsage> RecreatedRunners;
  std::vector<ExternalRunnerUsage> StoppedExternalRunners;
};

inline bool validConnectionID(std::string_view text) { return platform::isCanonicalID(text); }

// A JSON array of header objects, each with a non-empty `name` spelled exactly and only texts or
// nulls as members; the other members (a value the service should not send) are dropped.
bool readHeaders(json::JsonRef v, std::vector<MetricsConnectionHeader>& out);

// --- field tables ----------------------------------------------------------------------------

// The shape only; what a status must hold is the record's own rule where it is read.
inline constexpr auto kMetricsStatusFields = json::fields<MetricsStatus>(
    json::field("status", &MetricsStatus::Status, Key::AnyCase, Read::Required),
    json::field("reportedAt", &MetricsStatus::ReportedAt, Key::AnyCase, Read::Required).check(platform::isRFC3339));

inline constexpr auto kHeaderFields = json::fields<MetricsConnectionHeader>(
    json::field("name", &MetricsConnectionHeader::Name, Key::Exact, Read::Required).check([](std::string_view n) {
      return !n.empty();
    }));

inline constexpr auto kExternalRunnerUsageFields = json::fields<ExternalRunnerUsage>(
    json::field("runnerId", &ExternalRunnerUsage::RunnerID, Key::AnyCase, Read::Required).check(validConnectionID),
    json::field("name", &ExternalRunnerUsage::Name, Key::AnyCase, Read::Required),
    json::field("monitoringEnabled", &ExternalRunnerUsage::MonitoringEnabled, Key::AnyCase, Read::Required));

inline constexpr auto kMetricsConnectionFields = json::fields<MetricsConnection>(
    json::field("id", &MetricsConnection::ID, Key::Exact, Read::Required).check(validConnectionID),
    json::field("name", &MetricsConnection::Name, Key::Exact, Read::Required),
    json::field("endpoint", &MetricsConnection::Endpoint, Key::Exact, Read::Required),
    json::record("headers", &MetricsConnection::Headers, kHeaderFields, Key::Exact, Read::Required).readAs(readHeaders),
    json::field("created", &MetricsConnection::Created, Key::Exact, Read::Required),
    json::field("updated", &MetricsConnection::Updated, Key::Exact, Read::Required),
    json::record("usedBy", &MetricsConnection::UsedBy, cache::kCacheUsageFields, Key::Exact, Read::Required),
    json::record("externalRunners", &MetricsConnection::ExternalRunners, kExternalRunnerUsageFields, Key::AnyCase,
                 Read::Optional));

inline constexpr auto kHeaderRequestFields = json::fields<MetricsConnectionHeaderRequest>(
    json::field("name", &MetricsConnectionHeaderRequest::Name),
    json::field("value", &MetricsConnectionHeaderRequest::Value, Out::OmitAbsent));

inline constexpr auto kMetricsConnectionRequestFields = json::fields<MetricsConnectionRequest>(
    json::field("name", &MetricsConnectionRequest::Name), json::field("endpoint", &MetricsConnectionRequest::Endpoint),
    json::record("headers", &MetricsConnectionRequest::Headers, kHeaderRequestFields));

inline constexpr auto kUpdateResultFields = json::fields<MetricsConnectionUpdateResult>(
    json::record("connection", &MetricsConnectionUpdateResult::Connection, kMetricsConnectionFields, Key::Exact,
                 Read::Required),
    json::record("recreatedRunners", &MetricsConnectionUpdateResult::RecreatedRunners, cache::kCacheUsageFields,
                 Key::Exact, Read::Required),
    json::record("reinstallRunners", &MetricsConnectionUpdateResult::ReinstallRunners, kExternalRunnerUsageFields,
                 Key::AnyCase, Read::Optional));

inline constexpr auto kDeleteResultFields = json::fields<MetricsConnectionDeleteResult>(
    json::record("detachedRunners", &MetricsConnectionDeleteResult::DetachedRunners, cache::kCacheUsageFields,
                 Key::Exact, Read::Required),
    json::record("recreatedRunners", &MetricsConnectionDeleteResult::RecreatedRunners, cache::kCacheUsageFields,
                 Key::Exact, Read::Required),
    json::record("stoppedExternalRunners", &MetricsConnectionDeleteResult::StoppedExternalRunners,
                 kExternalRunnerUsageFields, Key::AnyCase, Read::Optional));

}  // namespace vantrel::commands::metrics
