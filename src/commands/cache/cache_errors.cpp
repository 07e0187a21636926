/*
 * Turns a failed cache call into the error the user sees. mapCacheError looks for a cache service
 * error in what the client returned, lets a not-found exit win, then looks the code up in the
 * message table. A code found there goes to serviceCodeError, which builds the error with that
 * text and, for some codes, the affected runners. Failures without a known code fall back to the
 * runner mutation mapping.
 */
#include "commands/cache/cache_errors.h"

#include <memory>

#include "commands/cache/cache_records.h"
#include "commands/cache/http_cache.h"
#include "commands/core/mutation_errors.h"
#include "commands/core/service_error.h"
#include "platform/exit_code.h"

namespace vantrel::commands::cache {

namespace {

// One table row, a service code and its user text; a code without a row makes cacheErrorMessage
// return an empty view, which callers take as unknown.
struct CodeText {
  std::string_view code;
  std::string_view text;
};

// clang-format off
constexpr CodeText kCacheErrorMessages[] = {
    {"CACHE_NOT_FOUND",         "cache was not found"},
    {"CACHE_NAME_TAKEN",        "another cache in the organization has this name"},
    {"CACHE_IN_USE",            "the cache is used by runners; remove it from them first"},
    {"CACHE_RECREATE_REQUIRED", "this change recreates the VMs of active runners using the cache; repeat with --yes to confirm"},
    {"CACHE_CONFLICT",          "the cache was changed concurrently; read it again and retry"},
    {"INVALID_CACHE",           "a cache value was rejected; check the server address, bucket, region, path prefix and keys"},
    {"RUNNER_LOCKED",           "a runner using the cache is busy; try again later"},
    {"CACHE_TEST_RATE_LIMITED", "too many connection tests; try again in a few minutes"},
};
// clang-format on

}  // namespace

std::string_view cacheErrorMessage(std::string_view code) {
  for (const CodeText& c : kCacheErrorMessages) {
    if (c.code == code) return c.text;
  }
  return {};
}

core::CliErrorPtr unavailableCache(const std::string& id) {
  return core::configErr(id, "cache adapter is unavailable");
}

core::CliErrorPtr cacheNotFound(const std::string& id) {
  return std::make_shared<core::CliError>(exitcode::NotFound, id, "not_found", "NOT_FOUND", "cache was not found");
}

core::CliErrorPtr serviceCodeError(const std::string& id, const core::ServiceError& failed, std::string_view text,
                                   bool withRunners) {
  // The exit chooses the base error first; code, message and, for two exits, the type are then
  // written over it.
  core::CliErrorPtr out = core::cliErrorFromExit(id, failed.exit);
  out->code = failed.code;
  out->setMessage(std::string(text));
  if (failed.exit == exitcode::Conflict) out->typ = "conflict";
  if (failed.exit == exitcode::Validation) out->typ = "validation";
  if (withRunners) {
    // The array is built even when no runner was named, so the details hold the runners key with
    // an empty list instead of lacking it.
    json::Value runners = json::Value::array();
    for (const CacheUsage& u : errorRunners(failed)) runners.push_back(json::toValue(u, kCacheUsageFields));
    json::Value details = json::Value::object();
    details[std::string(kRunnersDetail)] = std::move(runners);
    out->details = std::move(details);
  }
  return out;
}

core::CliErrorPtr mapCacheError(const std::string& id, const ErrorPtr& err) {
  const core::ServiceError* failed = core::findServiceError(err, kCacheErrorKind);
  if (failed == nullptr) {
    // Without a cache service error, one that carries an exit still gets the runner mapping; a
    // null error or one without an exit reads as an unavailable adapter.
    if (err && err->exitCode()) return core::mapRunnerMutationError(id, err);
    return unavailableCache(id);
  }
  // Comes before the code lookup, so a not-found exit carrying CACHE_IN_USE still reads as "cache
  // was not found".
  if (failed->exit == exitcode::NotFound) return cacheNotFound(id);
  const std::string_view text = cacheErrorMessage(failed->code);
  if (failed->code.empty() || text.empty()) return core::mapRunnerMutationError(id, err);
  return serviceCodeError(id, *failed, text, cacheRunnerCode(failed->code));
}

}  // namespace vantrel::commands::cache
