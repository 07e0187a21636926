/*
 * Finds out whether a runner lister can also read external runners and converts such a listing
 * into full JSON records and short summaries that share an index.
 */
#include "commands/runner/runner_external.h"

#include "commands/external_runner/external_runner_errors.h"

namespace vantrel::commands::runner {

// Null when the slot is empty or the lister lacks the capability. The pointer does not own the
// lister, so the shared_ptr must outlive its use.
ExternalRunnerLister* externalRunnerLister(const std::shared_ptr<RunnerLister>& lister) {
  return dynamic_cast<ExternalRunnerLister*>(lister.get());
}

Result<ExternalRunnerListing> readExternalRunners(const std::string& id, ExternalRunnerLister& lister,
                                                  const Context& ctx, const std::string& origin,
                                                  const std::string& token) {
  auto listed = lister.ListExternal(ctx, origin, token);
  if (!listed) return ErrorPtr(external_runner::mapExternalRunnerError(id, listed.error()));
  ExternalRunnerListing out;
  out.records.get_ref<json::Value::array_t&>().reserve(listed->size());
  out.runners.reserve(listed->size());
  for (SafeExternalRunner& r : *listed) {
    // Must come before the next line, which moves the strings out of r.
    out.records.push_back(external_runner::toJson(r));
    out.runners.push_back({std::move(r.RunnerID), std::move(r.Name), std::move(r.Status), r.MonitoringEnabled});
  }
  return out;
}

}  // namespace vantrel::commands::runner
