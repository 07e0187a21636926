/*
 * Sends the list, get, create, update and delete requests for metrics connections and turns each
 * answer into a typed result or an error. Every client method passes core::perform one of the
 * constant Operation records, which fix the method, path, id check, attempts and error table,
 * along with the origin, the token and a decoder. Create and Update also pass a JSON body and the
 * header values in it. The two error tables share one set of kept codes and differ only in their
 * exit rule.
 */
#include "commands/metrics/http_metrics.h"

#include <algorithm>

#include "commands/cache/http_cache.h"
#include "commands/core/operation.h"
#include "platform/exit_code.h"

namespace vantrel::commands::metrics {

namespace {

using core::KeptCode;

// clang-format off
constexpr KeptCode kKnownMetricsCodes[] = {
    {"METRICS_CONNECTION_NOT_FOUND"},
    {"INVALID_METRICS_CONNECTION"},
    {"METRICS_CONNECTION_NAME_TAKEN"},
    {"METRICS_CONNECTION_RECREATE_REQUIRED", 0, cache::keepRunners},
    {"RUNNER_LOCKED", 0, cache::keepRunners},
};
// clang-format on

constexpr core::ErrorThen kIncompatible{.exit = exitcode::Compatibility};

// Taking the address of kMetricsReadErrors is fine although its definition comes further down, as
// the address does not depend on initialization order. Reads set three attempts because repeating
// a GET changes nothing.
const core::Operation kListConnections{
    .path = "/rest/metrics-connections", .attempts = 3, .errors = &kMetricsReadErrors};
const core::Operation kGetConnection{.path = "/rest/metrics-connections/{id}",
                                     .checkId = validConnectionID,
                                     .attempts = 3,
                                     .errors = &kMetricsReadErrors};
// No attempts are set on the changes: one whose answer was lost may already have taken effect, so
// a blind repeat is not harmless.
const core::Operation kCreateConnection{
    .method = "POST", .path = "/rest/metrics-connections", .errors = &kMetricsMutationErrors};
const core::Operation kUpdateConnection{.method = "PUT",
                                        .path = "/rest/metrics-connections/{id}",
                                        .checkId = validConnectionID,
                                        .errors = &kMetricsMutationErrors};
// The confirmed variant differs from kUpdateConnection in its query alone. Keep the other fields
// of the pair alike, or a confirmed change would be checked or reported differently from an
// unconfirmed one.
const core::Operation kUpdateConnectionRecreating{.method = "PUT",
                                                  .path = "/rest/metrics-connections/{id}?recreateRunners=true",
                                                  .checkId = validConnectionID,
                                                  .errors = &kMetricsMutationErrors};
const core::Operation kDeleteConnection{.method = "DELETE",
                                        .path = "/rest/metrics-connections/{id}",
                                        .checkId = validConnectionID,
                                        .errors = &kMetricsMutationErrors};
const core::Operation kDeleteConnectionRecreating{.method = "DELETE",
                                                  .path = "/rest/metrics-connections/{id}?recreateRunners=true",
                                                  .checkId = validConnectionID,
                                                  .errors = &kMetricsMutationErrors};

// The header values a body carries, for the call's redactor.
std::vector<std::string> secretsOf(const MetricsConnectionRequest& r) {
  // Headers without a value are skipped because their value never enters the body, and empty ones
  // because they hold no text to redact. For example, {a: "x"}, {b: none} and {c: ""} give just
  // "x".
  std::vector<std::string> out;
  for (const auto& h : r.Headers) {
    if (h.Value && !h.Value->empty()) out.push_back(*h.Value);
  }
  return out;
}

// Shared by Create and Get, whose answers are a bare connection; Update and Delete decode their
// own result records.
std::optional<MetricsConnection> decodeConnection(json::JsonRef v) {
  return json::decoded(v, kMetricsConnectionFields);
}

}  // namespace

// Rows are matched first, and a failure that none of them covers gets the fallback's Compatibility
// exit. The kept codes are the ones that survive into the error, two of them with their runners.
const core::ErrorTable kMetricsReadErrors{.kind = kMetricsErrorKind,
                                          .text = "metrics connection request failed",
                                          .rule = api::ExitRule::Read,
                                          .rows = core::kExitClassRows,
                                          .fallback = kIncompatible,
                                          .kept = kKnownMetricsCodes};
// Derived from the read table, so it must stay below it in this file: initialized earlier, it
// could copy a table that is not filled in yet.
const core::ErrorTable kMetricsMutationErrors = core::underRule(kMetricsReadErrors, api::ExitRule::Mutation);

// A linear scan with an exact, case-sensitive match: "RUNNER_LOCKED" is known, "runner_locked" and
// "" are not.
bool knownMetricsCode(std::string_view code) {
  return std::any_of(std::begin(kKnownMetricsCodes), std::end(kKnownMetricsCodes),
                     [&](const KeptCode& k) { return k.code == code; });
}

Result<MetricsConnection> HTTPMetricsConnectionClient::Create(const Context& ctx, const std::string& origin,
                                                              const std::string& token,
                                                              const MetricsConnectionRequest& request) {
  // The body is handed over by pointer, so it has to be a local that outlives the call to
  // core::perform.
  const json::Value body = json::toValue(request, kMetricsConnectionRequestFields);
  const auto secrets = secretsOf(request);
  return core::perform(ctx, {origin, token, http_}, kCreateConnection, {.body = &body, .secrets = secrets},
                       decodeConnection);
}

Result<MetricsConnectionDeleteResult> HTTPMetricsConnectionClient::Delete(const Context& ctx, const std::string& origin,
                                                                          const std::string& token,
                                                                          const std::string& id, bool recreate) {
  // The flag picks a whole Operation rather than editing a path: true sends DELETE to
  // /rest/metrics-connections/{id}?recreateRunners=true, false sends the same path without the
  // query.
  return core::perform(ctx, {origin, token, http_}, recreate ? kDeleteConnectionRecreating : kDeleteConnection,
                       {.id = id}, [](json::JsonRef v) { return json::decoded(v, kDeleteResultFields); });
}

Result<MetricsConnection> HTTPMetricsConnectionClient::Get(const Context& ctx, const std::string& origin,
                                                           const std::string& token, const std::string& id) {
  return core::perform(ctx, {origin, token, http_}, kGetConnection, {.id = id}, decodeConnection);
}

Result<std::vector<MetricsConnection>> HTTPMetricsConnectionClient::List(const Context& ctx, const std::string& origin,
                                                                         const std::string& token) {
  // Decodes an array with the same field table that Get uses for a single connection.
  return core::perform(ctx, {origin, token, http_}, kListConnections, {},
                       [](json::JsonRef v) { return json::decodedList(v, kMetricsConnectionFields); });
}

Result<MetricsConnectionUpdateResult> HTTPMetricsConnectionClient::Update(const Context& ctx, const std::string& origin,
                                                                          const std::string& token,
                                                                          const std::string& id,
                                                                          const MetricsConnectionRequest& request,
                                                                          bool recreate) {
  const json::Value body = json::toValue(request, kMetricsConnectionRequestFields);
  const auto secrets = secretsOf(request);
  // The id goes through the operation's checkId, while the secrets are collected from the same
  // request as the body, so a value added to one is covered by the other.
  return core::perform(ctx, {origin, token, http_}, recreate ? kUpdateConnectionRecreating : kUpdateConnection,
                       {.id = id, .body = &body, .secrets = secrets},
                       [](json::JsonRef v) { return json::decoded(v, kUpdateResultFields); });
}

// When called without a client, http_ stays empty and is passed on that way with each request.
std::shared_ptr<HTTPMetricsConnectionClient> NewHTTPMetricsConnectionClient(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPMetricsConnectionClient>(std::move(http));
}

}  // namespace vantrel::commands::metrics
