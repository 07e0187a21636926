/*
 * Recognises a failed change as the service asking for confirmation of a recreation, and builds
 * the error returned when that confirmation is not given.
 */
#include "commands/cache/recreate_flow.h"

#include "commands/cache/http_cache.h"
#include "commands/core/service_error.h"

namespace vantrel::commands::cache {

std::optional<std::vector<CacheUsage>> recreateRunners(const ErrorPtr& failure, const RecreateRequest& r) {
  const core::ServiceError* e = core::findServiceError(failure, r.errorKind);
  // Kind and code must both match. A match without readable runners still returns an empty list
  // and not nullopt, so sendConfirmingRecreate asks anyway.
  if (e == nullptr || e->code != r.code) return std::nullopt;
  return errorRunners(*e);
}

core::CliErrorPtr recreateRefused(const std::string& id, const RecreateRequest& r,
                                  const std::vector<CacheUsage>& runners) {
  json::Value details = json::Value::object();
  details["runners"] = json::toValue(runners, kCacheUsageFields);
  return std::make_shared<core::CliError>(exitcode::Usage, id, "usage", std::string(r.code), std::string(r.refusal),
                                          std::move(details));
}

}  // namespace vantrel::commands::cache
