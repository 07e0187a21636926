#pragma once
// Reading one managed runner and the SSH keys available to it, and the typed errors of every
// runner read (these two and the monitoring read).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::runner {

// The single-runner read of the Invocation; abstract so commands can be tested without a service.
class RunnerGetter {
 public:
  virtual ~RunnerGetter() = default;
  // The runner with that id, or a RunnerReadHTTPError / incompatibleRunnerResponse().
  virtual Result<SafeRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                 const std::string& runnerId) = 0;
};

// The runner SSH-key read of the Invocation; abstract for the same reason.
class RunnerSSHKeyLister {
 public:
  virtual ~RunnerSSHKeyLister() = default;
  // The keys in the service's order, or a RunnerReadHTTPError / incompatibleRunnerResponse().
  virtual Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& runnerId) = 0;
};

// GET /rest/runner/{id}: 3 attempts, 64 KiB. An id that validRunnerID refuses is never sent.
class HTTPRunnerGetter : public RunnerGetter {
 public:
  explicit HTTPRunnerGetter(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<SafeRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                         const std::string& runnerId) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// GET /rest/runner/{id}/availablesshkeys: 3 attempts, 64 KiB.
class HTTPRunnerSSHKeyLister : public RunnerSSHKeyLister {
 public:
  explicit HTTPRunnerSSHKeyLister(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}
  Result<std::vector<SafeSSHKey>> List(const Context& ctx, const std::string& origin, const std::string& token,
                                       const std::string& runnerId) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fail; without an HTTP client the API client makes its own.
Result<std::shared_ptr<RunnerGetter>> NewHTTPRunnerGetter(std::optional<platform::HttpClient> http = std::nullopt);
Result<std::shared_ptr<RunnerSSHKeyLister>> NewHTTPRunnerSSHKeyLister(
    std::optional<platform::HttpClient> http = std::nullopt);

// A failed runner read with fixed texts; the service's own texts are left out.
class RunnerReadHTTPError final : public Error {
 public:
  RunnerReadHTTPError(std::string typ, std::string code, std::string message, int exit)
      : typ(std::move(typ)), code(std::move(code)), text(std::move(message)), exit(exit) {}

  std::string message() const override { return text; }
  std::optional<int> exitCode() const override { return exit; }
  // Type word and code only: "commands.runnerReadHTTPError{type:..., code:...}".
  std::string debugString() const;

  const std::string typ;
  const std::string code;
  const std::string text;
  const int exit;
};

// Maps a failed read call. The exit class comes from the API error's type word (then its
// unknown-outcome and retryable markers, then a 5xx status): 3 authentication, 4 authorization,
// 5 "runner was not found", 6 conflict (code RUNNER_LOCKED kept, else CONFLICT), 8 retryable,
// 9 network (time-out marker kept); anything else, and a failure that is no API error, is the
// compatibility error, exit 13.
ErrorPtr sanitizeRunnerReadHTTPError(const ErrorPtr& err);

}  // namespace vantrel::commands::runner
