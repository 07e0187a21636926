/*
 * Resolves the Metrics connection a command names and turns failed service calls into command
 * errors. The flags are checked first, without a request; then an id goes straight to Get, while a
 * name is matched against a fresh List answer. A runner's link choice reaches the same name lookup
 * through core::linkedID. Failures of both calls pass through mapMetricsError, which uses the
 * message table for the codes it lists.
 */
#include "commands/metrics/metrics_select.h"

#include <memory>
#include <string_view>
#include <vector>

#include "commands/cache/cache_errors.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/mutation_input.h"
#include "commands/core/service_error.h"
#include "commands/metrics/http_metrics.h"
#include "platform/exit_code.h"
#include "platform/text.h"

namespace vantrel::commands::metrics {

namespace {

struct CodeText {
  std::string_view code;
  std::string_view text;
  bool runners;  // the details list the runners the answer named
};

// clang-format off
constexpr CodeText kMetricsErrorMessages[] = {
    {"INVALID_METRICS_CONNECTION",
     "the name, endpoint or a header was rejected; the endpoint must be an https:// base URL without credentials, query or /v1/metrics", false},
    {"METRICS_CONNECTION_NAME_TAKEN", "another Metrics connection in the organization has this name", false},
    {"METRICS_CONNECTION_RECREATE_REQUIRED",
     "this change recreates the VMs of active runners that use the connection; repeat with --yes to confirm", true},
    {"RUNNER_LOCKED", "a runner that uses the connection is busy; try again later", true},
};
// clang-format on

const CodeText* knownText(std::string_view code) {
  for (const CodeText& c : kMetricsErrorMessages) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace

core::CliErrorPtr unavailableMetrics(const std::string& id) {
  return core::configErr(id, "Metrics connection adapter is unavailable");
}

core::CliErrorPtr metricsNotFound(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::NotFound, id, "not_found", "NOT_FOUND",
                                          "Metrics connection was not found");
}

Result<MetricsSelector> readMetricsSelector(const core::Flags& flags) {
  MetricsSelector s{flags.text("id"), flags.text("name")};
  // Comparing the two emptiness tests demands exactly one flag: with --id alone it is false !=
  // true and passes, while both or neither compare equal and fail. Each validator is skipped for
  // the empty value, so it judges just the flag that was given.
  const bool valid = s.id.empty() != s.name.empty() && (s.id.empty() || validConnectionID(s.id)) &&
                     (s.name.empty() || core::validMutationText(s.name));
  if (!valid) return flags.usage("exactly one valid --id or --name is required");
  return s;
}

Result<MetricsConnection> selectedMetricsConnection(core::Env& env, const core::Session& session,
                                                    const MetricsSelector& selector) {
  // Checked before the branch because both ways below dereference the client, and
  // resolveMetricsConnection has no check of its own.
  if (!env.inv.MetricsConnections) return unavailableMetrics(env.id);
  if (selector.id.empty()) return resolveMetricsConnection(env, session, selector.name);
  Result<MetricsConnection> got =
      env.inv.MetricsConnections->Get(env.context, session.origin, session.token, selector.id);
  if (!got) return mapMetricsError(env.id, got.error());
  return got;
}

Result<MetricsConnection> resolveMetricsConnection(core::Env& env, const core::Session& session,
                                                   const std::string& name) {
  Result<std::vector<MetricsConnection>> all =
      env.inv.MetricsConnections->List(env.context, session.origin, session.token);
  if (!all) return mapMetricsError(env.id, all.error());
  // Exact names get a full pass first, so the listing order cannot let a case variant win: for
  // "prod" in a list of "PROD", "prod", a single case-blind pass would return "PROD".
  for (const MetricsConnection& c : *all) {
    if (c.Name == name) return c;
  }
  for (const MetricsConnection& c : *all) {
    if (platform::equalFold(c.Name, name)) return c;
  }
  return metricsNotFound(env.id);
}

Result<std::optional<std::string>> runnerMetricsConnectionID(core::Env& env, const core::Session& session,
                                                             const core::LinkChoice& choice) {
  // The client check sits inside the callback, so a choice that linkedID settles without a name
  // lookup succeeds even when there is no client.
  return core::linkedID(choice, validConnectionID, [&](const std::string& name) -> Result<std::string> {
    if (!env.inv.MetricsConnections) return unavailableMetrics(env.id);
    Result<MetricsConnection> connection = resolveMetricsConnection(env, session, name);
    if (!connection) return connection.error();
    return connection->ID;
  });
}

core::CliErrorPtr mapMetricsError(const std::string& id, const ErrorPtr& err, bool change) {
  const core::ServiceError* failed = core::findServiceError(err, kMetricsErrorKind);
  // An error of another kind keeps its exit through the shared mapping; a null error or one
  // without an exit becomes the unavailable error.
  if (failed == nullptr) {
    if (err && err->exitCode()) return core::mapRunnerMutationError(id, err);
    return unavailableMetrics(id);
  }
  if (failed->exit == exitcode::NotFound) return metricsNotFound(id);
  // The empty-code test lets a 403 that names its own code go on to the table below. Reads leave
  // `change` false, so their bare 403 also passes this branch by.
  if (change && failed->exit == exitcode::Authorization && failed->code.empty()) {
    json::Value details = json::Value::object();
    details["hint"] = "the same HTTP 403 is returned when the token lacks the runners:write scope";
    return std::make_shared<core::CliError>(
        exitcode::Authorization, id, "authorization", "SUBSCRIPTION_REQUIRED",
        "the Metrics connection change was refused (HTTP 403); it requires an active paid subscription",
        std::move(details));
  }
  const CodeText* known = knownText(failed->code);
  if (known == nullptr) return core::mapRunnerMutationError(id, err);
  return cache::serviceCodeError(id, *failed, known->text, known->runners);
}

}  // namespace vantrel::commands::metrics
