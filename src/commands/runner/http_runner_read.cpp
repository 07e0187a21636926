/*
 * Reads a single runner or its SSH keys, both through one helper that checks the id, does the GET
 * and returns the document. Each caller then decodes that document and moves the records out.
 * Failed calls are reduced to an exit class and rebuilt with fixed texts, a mapping the monitoring
 * read uses too.
 */
#include "commands/runner/http_runner_read.h"

#include "api/client.h"
#include "platform/exit_code.h"

namespace vantrel::commands::runner {

namespace {

constexpr const char* kIncompatible = "runner response is incompatible";

ErrorPtr readError(const char* typ, const char* code, const char* message, int exit) {
  return std::make_shared<RunnerReadHTTPError>(typ, code, message, exit);
}

// The type decides first and the flags and status count only when it is not in the table. A
// "conflict" with status 500 stays a conflict, while an unlisted type with 503 becomes retryable
// and one with 404 ends as internal.
int exitClassOf(const api::Error& e) {
  // clang-format off
  static const std::pair<const char*, int> kByType[] = {
      {"authentication",  exitcode::Authentication},
      {"authorization",   exitcode::Authorization},
      {"not_found",       exitcode::NotFound},
      {"conflict",        exitcode::Conflict},
      {"rate_limited",    exitcode::Retryable},
      {"network",         exitcode::Network},
      {"timeout",         exitcode::Network},
      {"usage",           exitcode::Usage},
      {"validation",      exitcode::Validation},
      {"compatibility",   exitcode::Compatibility},
      {"unknown_outcome", exitcode::UnknownOutcome},
  };
  // clang-format on
  for (const auto& [type, exit] : kByType) {
    if (e.type == type) return exit;
  }
  // An unknown outcome outranks the retryable mark, so a request that may have taken effect is not
  // classed as one to repeat.
  int exit = e.unknownOutcome ? exitcode::UnknownOutcome : e.retryable ? exitcode::Retryable : exitcode::Internal;
  // Only an error still without a class is raised by its 5xx status; an unknown outcome with 502
  // keeps its class.
  if (exit == exitcode::Internal && e.httpStatus >= 500) exit = exitcode::Retryable;
  return exit;
}

// The one GET of both reads: the answer's document, or the mapped failure.
Result<json::Document> readRunnerPath(const Context& ctx, const std::string& origin, const std::string& token,
                                      const std::optional<platform::HttpClient>& http, const std::string& runnerId,
                                      const char* suffix) {
  // The id is joined to the path as it stands, so this check has to come before the request is
  // built; a bad id sends nothing.
  if (!validRunnerID(runnerId)) return incompatibleRunnerResponse();
  auto client = api::newClient(api::ClientOptions{.baseUrl = origin, .token = token, .http = http});
  if (!client) return incompatibleRunnerResponse();
  api::Output out;
  if (Status failed = client->get(ctx, "/rest/runner/" + runnerId + suffix, &out)) {
    return sanitizeRunnerReadHTTPError(failed);
  }
  if (!out) return incompatibleRunnerResponse();
  // The document is moved out to the caller, who must keep it while reading from its root.
  return std::move(*out);
}

}  // namespace

// Used when no call failed but the id, client or answer is unusable. It has the same type, code
// and text as the mapped error below but is built by the API client's helper, not as a
// RunnerReadHTTPError.
ErrorPtr incompatibleRunnerResponse() {
  return api::makeClientError("compatibility", "INCOMPATIBLE_RESPONSE", kIncompatible, nullptr);
}

std::string RunnerReadHTTPError::debugString() const {
  return "commands.runnerReadHTTPError{type:" + typ + ", code:" + code + "}";
}

// Returns a refused request untouched and rebuilds the rest, so service texts do not get through.
ErrorPtr sanitizeRunnerReadHTTPError(const ErrorPtr& err) {
  if (api::requestRefused(err)) return err;
  const auto* e = findInChain<api::Error>(err);
  if (e == nullptr) return readError("compatibility", "INCOMPATIBLE_RESPONSE", kIncompatible, exitcode::Compatibility);
  switch (exitClassOf(*e)) {
    case exitcode::Authentication:
      return readError("authentication", "UNAUTHENTICATED", "authentication failed", exitcode::Authentication);
    case exitcode::Authorization:
      return readError("authorization", "FORBIDDEN", "authorization failed", exitcode::Authorization);
    case exitcode::NotFound:
      return readError("not_found", "NOT_FOUND", "runner was not found", exitcode::NotFound);
    case exitcode::Conflict:
      // The one service code that survives the mapping; other conflicts share the general code.
      return readError("conflict", e->code == "RUNNER_LOCKED" ? "RUNNER_LOCKED" : "CONFLICT",
                       "runner request conflicted", exitcode::Conflict);
    case exitcode::Retryable:
      return readError("retryable", "RETRYABLE", "request may be retried", exitcode::Retryable);
    case exitcode::Network:
      return api::keepTimeout(readError("network", "NETWORK", "network error", exitcode::Network), err);
    // Usage, validation, compatibility, unknown outcome and internal all end here: for a read they
    // mean the answer can't be used.
    default:
      return readError("compatibility", "INCOMPATIBLE_RESPONSE", kIncompatible, exitcode::Compatibility);
  }
}

Result<SafeRunner> HTTPRunnerGetter::Get(const Context& ctx, const std::string& origin, const std::string& token,
                                         const std::string& runnerId) {
  auto doc = readRunnerPath(ctx, origin, token, http_, runnerId, "");
  // This error has already been mapped or built by the helper, so it is passed on without a second
  // mapping.
  if (!doc) return doc.error();
  std::optional<SafeRunner> runner = runnerFromWire(doc->root());
  if (!runner) return incompatibleRunnerResponse();
  return std::move(*runner);
}

Result<std::vector<SafeSSHKey>> HTTPRunnerSSHKeyLister::List(const Context& ctx, const std::string& origin,
                                                             const std::string& token, const std::string& runnerId) {
  auto doc = readRunnerPath(ctx, origin, token, http_, runnerId, "/availablesshkeys");
  if (!doc) return doc.error();
  auto keys = runnerSSHKeysFromWire(doc->root());
  // Reached only when the keys do not decode; a failed call has already returned above.
  if (!keys) return incompatibleRunnerResponse();
  return std::move(*keys);
}

Result<std::shared_ptr<RunnerGetter>> NewHTTPRunnerGetter(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<RunnerGetter>(std::make_shared<HTTPRunnerGetter>(std::move(http)));
}

Result<std::shared_ptr<RunnerSSHKeyLister>> NewHTTPRunnerSSHKeyLister(std::optional<platform::HttpClient> http) {
  return std::shared_ptr<RunnerSSHKeyLister>(std::make_shared<HTTPRunnerSSHKeyLister>(std::move(http)));
}

}  // namespace vantrel::commands::runner
