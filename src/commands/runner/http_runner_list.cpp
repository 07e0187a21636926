/*
 * Fetches the runner list through a size-limited GET and decodes the JSON into records. A client
 * that can't be built, an empty answer and a document that doesn't decode all give the same
 * compatibility error, while a failed call is first sorted by status, then by type.
 */
#include "commands/runner/http_runner_list.h"

#include "api/client.h"
#include "platform/exit_code.h"

namespace vantrel::commands::runner {

namespace {

ErrorPtr listError(const char* typ, const char* code, const char* message, int exit) {
  return std::make_shared<RunnerListerError>(typ, code, message, exit);
}

}  // namespace

std::string RunnerListerError::debugString() const {
  return "commands.runnerListerError{type:" + typ + ", code:" + code + "}";
}

ErrorPtr incompatibleRunnerList() {
  return listError("compatibility", "INCOMPATIBLE_RESPONSE", "runner response is incompatible",
                   exitcode::Compatibility);
}

ErrorPtr mapRunnerListerError(const ErrorPtr& err) {
  // A refused request keeps its own error; the mapping below would replace its text and exit code.
  if (api::requestRefused(err)) return err;
  const auto* e = findInChain<api::Error>(err);
  if (e == nullptr) return incompatibleRunnerList();
  const std::string& type = e->type;
  if (e->httpStatus == 403)
    return listError("authorization", "FORBIDDEN", "authorization failed", exitcode::Authorization);
  if (e->httpStatus == 401 || e->httpStatus == 423 || type == "authentication") {
    return listError("authentication", "UNAUTHENTICATED", "authentication failed", exitcode::Authentication);
  }
  // Status outranks type: a 503 typed "network" stops here as retryable and never reaches the
  // network rule, while a 403 marked retryable has already left as forbidden.
  if (e->httpStatus >= 500 || e->retryable || type == "retryable" || type == "unavailable" || type == "rate_limited") {
    return listError("retryable", "RETRYABLE", "request may be retried", exitcode::Retryable);
  }
  if (type == "network" || type == "timeout") {
    // The new error knows nothing of the old one, so the time-out marker has to be carried over
    // from err.
    return api::keepTimeout(listError("network", "NETWORK", "network error", exitcode::Network), err);
  }
  return incompatibleRunnerList();
}

Result<std::vector<SafeRunner>> HTTPRunnerLister::List(const Context& ctx, const std::string& origin,
                                                       const std::string& token) {
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http_});
  if (!client) return incompatibleRunnerList();
  api::Output out;
  if (Status failed = client->getWithLimit(ctx, "/rest/runner", &out, kRunnerListLimit)) {
    return mapRunnerListerError(failed);
  }
  // A call can succeed without a document, so this check must come before root() is read.
  if (!out) return incompatibleRunnerList();
  auto runners = runnerListFromWire(out->root());
  if (!runners) return incompatibleRunnerList();
  return std::move(*runners);
}

Result<std::shared_ptr<RunnerLister>> NewHTTPRunnerLister(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<RunnerLister>(std::make_shared<HTTPRunnerLister>(std::move(http)));
}

}  // namespace vantrel::commands::runner
