/*
 * Serves the runner reads over HTTP and sorts their failures into fixed outcomes. A read through
 * core::perform pairs a constant Operation, which names the path, attempts and error table, with a
 * decoder for the answer; ListExternal goes through the external-runner client instead. The
 * listing's table matches on status, type and the retryable mark, the other reads' tables mainly
 * on the exit class. The service keeps only the optional HTTP client; origin and token come with
 * each call.
 */
#include "commands/runner/http_runner.h"

#include "commands/core/operation.h"
#include "commands/external_runner/http_external_runner.h"
#include "platform/exit_code.h"

namespace vantrel::commands::runner {

namespace {

using core::ErrorRow;
using core::ErrorThen;

// One text for the tables' fallback and for incompatibleRunnerResponse, so both report an unusable
// answer in the same words.
constexpr const char* kIncompatible = "runner response is incompatible";

// The outcomes from here to kNetwork are shared by kListRows and kReadRows; changing one changes
// what the listing and the single reads report alike.
constexpr ErrorThen kUnauthenticated{exitcode::Authentication, "authentication", "UNAUTHENTICATED",
                                     "authentication failed"};
constexpr ErrorThen kForbidden{exitcode::Authorization, "authorization", "FORBIDDEN", "authorization failed"};
constexpr ErrorThen kRetryable{exitcode::Retryable, "retryable", "RETRYABLE", "request may be retried"};
constexpr ErrorThen kNetwork{exitcode::Network, "network", "NETWORK", "network error"};
constexpr ErrorThen kIncompatibleThen{exitcode::Compatibility, "compatibility", "INCOMPATIBLE_RESPONSE", kIncompatible};

// The listing looks at the status first: 423 is an authentication failure, 404 and 409 are
// incompatible answers.
constexpr ErrorRow kListRows[] = {
    {{.status = {403}}, kForbidden},
    {{.status = {401}}, kUnauthenticated},
    {{.status = {423}}, kUnauthenticated},
    {{.types = {"authentication"}}, kUnauthenticated},
    {{.status = core::kServerStatus}, kRetryable},
    {{.retryable = true}, kRetryable},
    {{.types = {"retryable", "unavailable", "rate_limited"}}, kRetryable},
    {{.types = {"network", "timeout"}}, kNetwork},
};

// The single reads go by the exit class: 404 is not found, 409 a conflict, 423 incompatible.
constexpr ErrorRow kReadRows[] = {
    {{.exit = {exitcode::Authentication}}, kUnauthenticated},
    {{.exit = {exitcode::Authorization}}, kForbidden},
    {{.exit = {exitcode::NotFound}}, {exitcode::NotFound, "not_found", "NOT_FOUND", "runner was not found"}},
    {{.exit = {exitcode::Conflict}},
     {.exit = exitcode::Conflict,
      .typ = "conflict",
      .code = "CONFLICT",
      .text = "runner request conflicted",
      .keepsCode = true}},
    {{.exit = {exitcode::Retryable}}, kRetryable},
    {{.exit = {exitcode::Network}}, kNetwork},
};
// Goes with keepsCode on the conflict row: a conflict whose code is RUNNER_LOCKED keeps it, while
// another code becomes CONFLICT.
constexpr core::KeptCode kReadCodes[] = {{"RUNNER_LOCKED"}};

constexpr std::string_view kTooLarge[] = {"RESPONSE_TOO_LARGE"};
constexpr ErrorRow kTooLargeRows[] = {
    {{.codes = kTooLarge},
     {exitcode::Compatibility, "compatibility", "RESPONSE_TOO_LARGE",
      "monitoring response exceeds the 16 MiB limit; try a shorter --range"}},
};
// The too-large row is joined ahead of the read rows. kReadRows has no row for
// exitcode::Compatibility, so an error of that class without the too-large code ends in the
// fallback.
constexpr auto kMonitoringRows = core::joinRows(kTooLargeRows, kReadRows);

// The operation keeps just the address of its error table, so the table can be defined further
// down; the header's extern declaration makes its name known here.
const core::Operation kListRunners{
    .path = "/rest/runner", .attempts = 3, .limit = kRunnerListLimit, .errors = &kRunnerListErrors};
// No limit is named here or for the SSH keys, so the default of core::Operation applies to both.
const core::Operation kGetRunner{
    .path = "/rest/runner/{id}", .checkId = validRunnerID, .attempts = 3, .errors = &kRunnerReadErrors};
const core::Operation kListRunnerSSHKeys{.path = "/rest/runner/{id}/availablesshkeys",
                                         .checkId = validRunnerID,
                                         .attempts = 3,
                                         .errors = &kRunnerReadErrors};
// The range takes the place of an id: Batch passes it as .id, checkId tests it with
// validMetricsRange, and it fills {range} in the path.
const core::Operation kReadMonitoring{.path = "/rest/runner/monitoring?range={range}",
                                      .checkId = validMetricsRange,
                                      .attempts = 3,
                                      .limit = kMonitoringLimit,
                                      .errors = &kRunnerMonitoringErrors};

}  // namespace

const core::ErrorTable kRunnerListErrors{.kind = "runnerListerError", .rows = kListRows, .fallback = kIncompatibleThen};
const core::ErrorTable kRunnerReadErrors{.kind = kRunnerReadErrorKind,
                                         .rows = kReadRows,
                                         .fallback = kIncompatibleThen,
                                         .kept = kReadCodes,
                                         .incompatible = incompatibleRunnerResponse};
// Has the same kind as kRunnerReadErrors, so code that looks for a read error by its kind finds a
// monitoring failure as well.
const core::ErrorTable kRunnerMonitoringErrors{.kind = kRunnerReadErrorKind,
                                               .rows = kMonitoringRows,
                                               .fallback = kIncompatibleThen,
                                               .kept = kReadCodes,
                                               .incompatible = incompatibleRunnerResponse};

ErrorPtr incompatibleRunnerResponse() {
  return api::makeClientError("compatibility", "INCOMPATIBLE_RESPONSE", kIncompatible, nullptr);
}

ErrorPtr incompatibleRunnerList() { return core::incompatible(kRunnerListErrors); }

ErrorPtr mapRunnerListerError(const ErrorPtr& err) { return core::sanitize(kRunnerListErrors, err); }

ErrorPtr sanitizeRunnerReadHTTPError(const ErrorPtr& err) { return core::sanitize(kRunnerReadErrors, err); }

Result<std::vector<SafeRunner>> HTTPRunnerService::List(const Context& ctx, const std::string& origin,
                                                        const std::string& token) {
  return core::perform(ctx, {origin, token, http_}, kListRunners, {}, runnerListFromWire);
}

Result<std::vector<SafeExternalRunner>> HTTPRunnerService::ListExternal(const Context& ctx, const std::string& origin,
                                                                        const std::string& token) {
  // The client lives for this call only. Failures come back as listExternal reports them, without
  // passing through kRunnerListErrors.
  external_runner::HTTPExternalRunnerClient external(http_);
  return external_runner::listExternal(external, ctx, origin, token);
}

Result<SafeRunner> HTTPRunnerService::Get(const Context& ctx, const std::string& origin, const std::string& token,
                                          const std::string& runnerId) {
  return core::perform(ctx, {origin, token, http_}, kGetRunner, {.id = runnerId}, runnerFromWire);
}

Result<std::vector<SafeSSHKey>> HTTPRunnerService::List(const Context& ctx, const std::string& origin,
                                                        const std::string& token, const std::string& runnerId) {
  return core::perform(ctx, {origin, token, http_}, kListRunnerSSHKeys, {.id = runnerId}, runnerSSHKeysFromWire);
}

Result<RunnerMonitoringBatch> HTTPRunnerService::Batch(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& range) {
  // The decoder needs the requested range as well as the answer, hence the lambda. It captures
  // range by reference, so it must not be kept beyond this call.
  return core::perform(ctx, {origin, token, http_}, kReadMonitoring, {.id = range},
                       [&](json::JsonRef answer) { return monitoringBatchFromWire(answer, range); });
}

Result<std::shared_ptr<HTTPRunnerService>> NewHTTPRunnerService(std::optional<platform::HttpClient> http) {
  return std::make_shared<HTTPRunnerService>(std::move(http));
}

}  // namespace vantrel::commands::runner
