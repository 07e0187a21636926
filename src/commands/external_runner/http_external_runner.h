#pragma once
// The external runners over HTTP: the client interface of the Invocation, its HTTP
// implementation, and the error every failed call becomes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core/service_error.h"
#include "commands/external_runner/external_runner_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::external_runner {

// Every failure of the client is a core::ServiceError of this kind, text "external runner
// request failed": an exit code (3 to 10, else 13) and a code only when it is a known external
// runner code. A time-out stays recognisable.
inline constexpr std::string_view kExternalRunnerErrorKind = "externalRunnerHTTPError";

class ExternalRunnerClient {
 public:
  virtual ~ExternalRunnerClient() = default;
  virtual Result<SafeExternalRunner> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                            const ExternalRunnerRequest& request) = 0;
  // The command that removes the agent from the server.
  virtual Result<std::string> Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                     const std::string& id) = 0;
  virtual Result<SafeExternalRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                         const std::string& id) = 0;
  virtual Result<ExternalInstallLink> InstallLink(const Context& ctx, const std::string& origin,
                                                  const std::string& token, const std::string& id) = 0;
  // In the service's order.
  virtual Result<std::vector<SafeExternalRunner>> List(const Context& ctx, const std::string& origin,
                                                       const std::string& token) = 0;
  virtual Result<SafeExternalRunner> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                            const std::string& id, const ExternalRunnerRequest& request) = 0;
};

// Reads are tried three times, everything else once; the list may have 4 MiB, every other answer
// 64 KiB; every answer is strictly decoded; an id that is not canonical is never sent (exit 13).
// List and Get sanitize with the read rule (a 5xx is 8), the rest with the mutation rule (10).
class HTTPExternalRunnerClient final : public ExternalRunnerClient {
 public:
  explicit HTTPExternalRunnerClient(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Result<SafeExternalRunner> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                    const ExternalRunnerRequest& request) override;
  Result<std::string> Delete(const Context& ctx, const std::string& origin, const std::string& token,
                             const std::string& id) override;
  Result<SafeExternalRunner> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                 const std::string& id) override;
  Result<ExternalInstallLink> InstallLink(const Context& ctx, const std::string& origin, const std::string& token,
                                          const std::string& id) override;
  Result<std::vector<SafeExternalRunner>> List(const Context& ctx, const std::string& origin,
                                               const std::string& token) override;
  Result<SafeExternalRunner> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                    const std::string& id, const ExternalRunnerRequest& request) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
std::shared_ptr<HTTPExternalRunnerClient> NewHTTPExternalRunnerClient(std::optional<platform::HttpClient> http = {});

// The external runners beside the managed ones, for the runner lister: List, except that a
// not-found answer (exit 5: the service has no external-runner listing here) is an empty list.
Result<std::vector<SafeExternalRunner>> listExternal(ExternalRunnerClient& client, const Context& ctx,
                                                     const std::string& origin, const std::string& token);

bool knownExternalRunnerCode(std::string_view code);

extern const core::ErrorTable kExternalRunnerReadErrors;
extern const core::ErrorTable kExternalRunnerMutationErrors;

}  // namespace vantrel::commands::external_runner
