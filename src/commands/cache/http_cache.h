#pragma once
// The runner caches over HTTP: the client interface of the Invocation, its HTTP implementation,
// and the error every failed call becomes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cache/cache_records.h"
#include "commands/core/service_error.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::cache {

// Every failure of the client is a core::ServiceError of this kind, text "cache request failed":
// an exit code (3 to 10, else 13), a code only when it is a known cache code, and for the codes
// that carry them the affected runners (read them with cacheErrorRunners). A time-out stays
// recognisable.
inline constexpr std::string_view kCacheErrorKind = "cacheHTTPError";

class RunnerCacheClient {
 public:
  virtual ~RunnerCacheClient() = default;
  virtual Result<SafeCache> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                   const CacheRequest& request) = 0;
  virtual Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                        const std::string& id) = 0;
  virtual Result<SafeCache> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                const std::string& id) = 0;
  // In the service's order.
  virtual Result<std::vector<SafeCache>> List(const Context& ctx, const std::string& origin,
                                              const std::string& token) = 0;
  // A result whose Success is false is still a successful call.
  virtual Result<CacheTestResult> Test(const Context& ctx, const std::string& origin, const std::string& token,
                                       const CacheConnection& connection) = 0;
  virtual Result<CacheTestResult> TestSaved(const Context& ctx, const std::string& origin, const std::string& token,
                                            const std::string& id) = 0;
  // With `recreate` the service may recreate the virtual machines of the runners that use it.
  virtual Result<CacheUpdateResult> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                           const std::string& id, const CacheRequest& request, bool recreate) = 0;
};

// Reads are tried three times, everything else once; every answer is at most 64 KiB and strictly
// decoded; an id that is not canonical is never sent (exit 13). Delete succeeds only on 204.
// Tests sanitize with the read rule (a 5xx is 8), create, update and delete with the mutation
// rule (a 5xx is 10).
class HTTPRunnerCacheClient final : public RunnerCacheClient {
 public:
  explicit HTTPRunnerCacheClient(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Result<SafeCache> Create(const Context& ctx, const std::string& origin, const std::string& token,
                           const CacheRequest& request) override;
  Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                const std::string& id) override;
  Result<SafeCache> Get(const Context& ctx, const std::string& origin, const std::string& token,
                        const std::string& id) override;
  Result<std::vector<SafeCache>> List(const Context& ctx, const std::string& origin, const std::string& token) override;
  Result<CacheTestResult> Test(const Context& ctx, const std::string& origin, const std::string& token,
                               const CacheConnection& connection) override;
  Result<CacheTestResult> TestSaved(const Context& ctx, const std::string& origin, const std::string& token,
                                    const std::string& id) override;
  Result<CacheUpdateResult> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                   const std::string& id, const CacheRequest& request, bool recreate) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
std::shared_ptr<HTTPRunnerCacheClient> NewHTTPRunnerCacheClient(std::optional<platform::HttpClient> http = {});

// The codes the client keeps, and those whose problem document lists the affected runners.
bool knownCacheCode(std::string_view code);
bool cacheRunnerCode(std::string_view code);

// The detail key of the affected runners, and the kept-code extra that fills it from the problem
// document's `runners` when that is a valid list of runner usages (otherwise nothing is kept).
// The Metrics connections keep their runners the same way.
inline constexpr std::string_view kRunnersDetail = "runners";
void keepRunners(const api::Error& from, core::ServiceDetails& into);
// The runners an error carries; empty when it carries none.
std::vector<CacheUsage> errorRunners(const core::ServiceError& err);

// How failed calls read under the read and the mutation rule.
extern const core::ErrorTable kCacheReadErrors;
extern const core::ErrorTable kCacheMutationErrors;

}  // namespace vantrel::commands::cache
