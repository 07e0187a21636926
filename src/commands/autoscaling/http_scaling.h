#pragma once
// The scaling-policy adapter of the Invocation and the error every failed call becomes.
// (Stand-in for the client's header: the same names, without the HTTP implementation.)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/autoscaling/scaling_records.h"
#include "commands/runner/runner_records.h"
#include "platform/context.h"
#include "platform/result.h"

namespace vantrel::commands::autoscaling {

using runner::SafeSSHKey;

// --- the adapter ---------------------------------------------------------------------------------

// The Invocation's ScalingPolicies; every operation acts on the policy of one anchor. A failure
// is a core::ServiceError of kind kScalingErrorKind, possibly marked timed out.
class ScalingPolicyClient {
 public:
  virtual ~ScalingPolicyClient() = default;
  virtual Status Delete(const Context& ctx, const std::string& origin, const std::string& token,
                        const ScalingAnchorRef& anchor) = 0;
  virtual Result<std::vector<ScalingEvent>> Events(const Context& ctx, const std::string& origin,
                                                   const std::string& token, const ScalingAnchorRef& anchor,
                                                   std::int64_t limit) = 0;
  virtual Result<ScalingPolicy> Get(const Context& ctx, const std::string& origin, const std::string& token,
                                    const ScalingAnchorRef& anchor) = 0;
  virtual Result<ScalingPolicy> Put(const Context& ctx, const std::string& origin, const std::string& token,
                                    const ScalingAnchorRef& anchor, const ScalingPolicyRequest& request) = 0;
  virtual Result<std::vector<SafeSSHKey>> SSHKeys(const Context& ctx, const std::string& origin,
                                                  const std::string& token, const ScalingAnchorRef& anchor) = 0;
  virtual Result<ScalingPolicy> SetEnabled(const Context& ctx, const std::string& origin, const std::string& token,
                                           const ScalingAnchorRef& anchor, bool enabled) = 0;
};

// The adapter error: exit 3 to 10 or 13, the service code when it is one the adapter keeps, and
// in its details the rejected field, the provider and its redacted detail under these keys.
inline constexpr std::string_view kScalingErrorKind = "scalingPolicyHTTPError";
namespace scaling_detail {
inline constexpr std::string_view kField = "field";        // SCALING_POLICY_INVALID
inline constexpr std::string_view kProvider = "provider";  // PROVIDER_API_ERROR, PROVIDER_CATALOG_UNAVAILABLE
inline constexpr std::string_view kDetail = "detail";      // PROVIDER_API_ERROR, already redacted
}  // namespace scaling_detail

}  // namespace vantrel::commands::autoscaling
