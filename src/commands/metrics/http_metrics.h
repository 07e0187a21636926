#pragma once
// The Metrics connections over HTTP: the client interface of the Invocation, its HTTP
// implementation, and the error every failed call becomes.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/core/service_error.h"
#include "commands/metrics/metrics_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::metrics {

// Every failure of the client is a core::ServiceError of this kind, text "metrics connection
// request failed": an exit code (3 to 10, else 13), a code only when it is a known Metrics code,
// and for the codes that carry them the affected runners (cache::errorRunners). A time-out stays
// recognisable.
inline constexpr std::string_view kMetricsErrorKind = "metricsHTTPError";

class MetricsConnectionClient {
 public:
  virtual ~MetricsConnectionClient() = default;
  virtual Result<MetricsConnection> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                           const MetricsConnectionRequest& request) = 0;
  virtual Result<MetricsConnectionDeleteResult> Delete(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& id,
                                                       bool recreate) = 0;
  virtual Result<MetricsConnection> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                        const std::string& id) = 0;
  // In the service's order.
  virtual Result<std::vector<MetricsConnection>> List(const Context& ctx, const std::string& origin,
                                                      const std::string& token) = 0;
  virtual Result<MetricsConnectionUpdateResult> Update(const Context& ctx, const std::string& origin,
                                                       const std::string& token, const std::string& id,
                                                       const MetricsConnectionRequest& request, bool recreate) = 0;
};

// Reads are tried three times, changes once; every answer is at most 64 KiB and strictly
// decoded; an id that is not canonical is never sent (exit 13). Changes sanitize with the
// mutation rule (a 5xx is 10), reads with the read rule (a 5xx is 8).
class HTTPMetricsConnectionClient final : public MetricsConnectionClient {
 public:
  explicit HTTPMetricsConnectionClient(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Result<MetricsConnection> Create(const Context& ctx, const std::string& origin, const std::string& token,
                                   const MetricsConnectionRequest& request) override;
  Result<MetricsConnectionDeleteResult> Delete(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& id, bool recreate) override;
  Result<MetricsConnection> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                const std::string& id) override;
  Result<std::vector<MetricsConnection>> List(const Context& ctx, const std::string& origin,
                                              const std::string& token) override;
  Result<MetricsConnectionUpdateResult> Update(const Context& ctx, const std::string& origin, const std::string& token,
                                               const std::string& id, const MetricsConnectionRequest& request,
                                               bool recreate) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
std::shared_ptr<HTTPMetricsConnectionClient> NewHTTPMetricsConnectionClient(
    std::optional<platform::HttpClient> http = {});

bool knownMetricsCode(std::string_view code);

extern const core::ErrorTable kMetricsReadErrors;
extern const core::ErrorTable kMetricsMutationErrors;

}  // namespace vantrel::commands::metrics
