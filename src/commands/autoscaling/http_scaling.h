#pragma once
// The scaling policies over HTTP: the client interface of the Invocation, its HTTP
// implementation, and the error every failed call becomes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/autoscaling/scaling_records.h"
#include "commands/core/service_error.h"
#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vantrel::commands::autoscaling {

using runner::SafeSSHKey;

// Every failure of the client is a core::ServiceError of this kind, text "scaling policy request
// failed": an exit code (3 to 10, else 13 without code and without the time-out marker), a code
// only when it is a known scaling code, and for some codes the details below. A time-out with an
// exit of 3 to 10 stays recognisable.
inline constexpr std::string_view kScalingErrorKind = "scalingPolicyHTTPError";
namespace scaling_detail {
inline constexpr std::string_view kField = "field";        // SCALING_POLICY_INVALID: the rejected field
inline constexpr std::string_view kProvider = "provider";  // PROVIDER_API_ERROR, PROVIDER_CATALOG_UNAVAILABLE
inline constexpr std::string_view kDetail = "detail";      // PROVIDER_API_ERROR: the redacted detail
}  // namespace scaling_detail

class ScalingPolicyClient {
 public:
  virtual ~ScalingPolicyClient() = default;
  virtual Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                        const ScalingAnchorRef& anchor) = 0;
  // The newest events, at most `limit` (sent unchecked).
  virtual Result<std::vector<ScalingEvent>> Events(const Context& ctx, const std::string& origin,
                                                   const std::string& token, const ScalingAnchorRef& anchor,
                                                   std::int64_t limit) = 0;
  virtual Result<ScalingPolicy> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                    const ScalingAnchorRef& anchor) = 0;
  virtual Result<ScalingPolicy> Put(const Context& ctx, const std::string& origin, const std::string& token,
                                    const ScalingAnchorRef& anchor, const ScalingPolicyRequest& request) = 0;
  // The SSH keys the policy's stored cloud token can reach.
  virtual Result<std::vector<SafeSSHKey>> SSHKeys(const Context& ctx, const std::string& origin,
                                                  const std::string& token, const ScalingAnchorRef& anchor) = 0;
  virtual Result<ScalingPolicy> SetEnabled(const Context& ctx, const std::string& origin, const std::string& token,
                                           const ScalingAnchorRef& anchor, bool enabled) = 0;
};

// Every call goes to the anchor's policy path (an anchor id that is not canonical sends nothing,
// exit 13); reads are tried three times, writes once; events may have 1 MiB, everything else
// 64 KiB; a returned policy always belongs to the requested anchor and kind. Delete succeeds only
// on 204. A 5xx is 8 on a read, 10 on a write unless its code says an upstream was unavailable
// (then 8: nothing was saved).
class HTTPScalingPolicyClient final : public ScalingPolicyClient {
 public:
  explicit HTTPScalingPolicyClient(std::optional<platform::HttpClient> http) : http_(std::move(http)) {}

  Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                const ScalingAnchorRef& anchor) override;
  Result<std::vector<ScalingEvent>> Events(const Context& ctx, const std::string& origin, const std::string& token,
                                           const ScalingAnchorRef& anchor, std::int64_t limit) override;
  Result<ScalingPolicy> Get(const Context& ctx, const std::string& origin, const std::string& token,
                            const ScalingAnchorRef& anchor) override;
  Result<ScalingPolicy> Put(const Context& ctx, const std::string& origin, const std::string& token,
                            const ScalingAnchorRef& anchor, const ScalingPolicyRequest& request) override;
  Result<std::vector<SafeSSHKey>> SSHKeys(const Context& ctx, const std::string& origin, const std::string& token,
                                          const ScalingAnchorRef& anchor) override;
  Result<ScalingPolicy> SetEnabled(const Context& ctx, const std::string& origin, const std::string& token,
                                   const ScalingAnchorRef& anchor, bool enabled) override;

 private:
  std::optional<platform::HttpClient> http_;
};

// Never fails.
std::shared_ptr<HTTPScalingPolicyClient> NewHTTPScalingPolicyClient(std::optional<platform::HttpClient> http = {});

bool knownScalingCode(std::string_view code);

extern const core::ErrorTable kScalingReadErrors;
extern const core::ErrorTable kScalingWriteErrors;

}  // namespace vantrel::commands::autoscaling
