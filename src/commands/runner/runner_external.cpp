#include "commands/runner/runner_external.h"

namespace vantrel::commands::runner {

ExternalRunnerLister* externalRunnerLister(const std::shared_ptr<RunnerLister>& lister) {
  return dynamic_cast<ExternalRunnerLister*>(lister.get());
}

// SafeExternalRunner and its error mapping come with the external-runner client. Until then no
// lister can implement ListExternal, so this is never reached; when they land, this body calls
// ListExternal, fills the listing from each record (toJson, runnerId, name, status,
// monitoringEnabled) and maps a failure with mapExternalRunnerError(id, failure).
Result<ExternalRunnerListing> readExternalRunners(const std::string& id, ExternalRunnerLister&, const Context&,
                                                  const std::string&, const std::string&) {
  return ErrorPtr(core::configErr(id, "external runner adapter is unavailable"));
}

}  // namespace vantrel::commands::runner
