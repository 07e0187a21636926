#pragma once
// Listing the managed runners of the caller's scope, and the typed errors of that listing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

struct SafeExternalRunner;  // defined with the external-runner client

// The runner listing of the Invocation; abstract so commands can be tested without a service.
class RunnerLister {
 public:
  virtual ~RunnerLister() = default;
  // Every runner of the context's scope in the service's order (never sorted, filtered or
  // de-duplicated), or a RunnerListerError, possibly marked timed out.
  virtual Result<std::vector<SafeRunner>> List(const Context& ctx, const std::string& origin,
                                               const std::string& token) = 0;
};

// A second capability a RunnerLister may offer; `runner list` and `runner metrics` look for it
// with dynamic_cast and read no external runners when the lister lacks it.
class ExternalRunnerLister {
 public:
  virtual ~ExternalRunnerLister() = default;
  virtual Result<std::vector<SafeExternalRunner>> ListExternal(const Context& ctx, const std::string& origin,
                                                               const std::string& token) = 0;
};

// GET /rest/runner: 3 attempts, 4 MiB, every runner object strictly decoded.
class HTTPRunnerLister : public RunnerLister {
 public:
  explicit HTTPRunnerLister(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<std::vector<SafeRunner>> List(const Context& ctx, const std::string& origin,
                                       const std::string& token) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails; without an HTTP client the API client makes its own.
Result<std::shared_ptr<RunnerLister>> NewHTTPRunnerLister(std::optional<platform::HttpClient> http = std::nullopt);

inline constexpr std::size_t kRunnerListLimit = 4 * 1024 * 1024;

// A failed listing with fixed texts; the service's own texts are left out.
class RunnerListerError final : public Error {
 public:
  RunnerListerError(std::string typ, std::string code, std::string message, int exit)
      : typ(std::move(typ)), code(std::move(code)), text(std::move(message)), exit(exit) {}

  std::string message() const override { return text; }
  std::optional<int> exitCode() const override { return exit; }
  // Type word and code only: "commands.runnerListerError{type:..., code:...}".
  std::string debugString() const;

  const std::string typ;
  const std::string code;
  const std::string text;
  const int exit;
};

// The listing's compatibility error: "runner response is incompatible", exit 13.
ErrorPtr incompatibleRunnerList();

// Maps a failed listing call, first rule that applies: no API error 13; status 403 exit 4;
// status 401 or 423 or type "authentication" 3; a 5xx, the retryable marker or type
// "retryable", "unavailable" or "rate_limited" 8; type "network" or "timeout" 9 (time-out
// marker kept); anything else 13 (a 404 included).
ErrorPtr mapRunnerListerError(const ErrorPtr& err);

}  // namespace vantrel::commands::runner
