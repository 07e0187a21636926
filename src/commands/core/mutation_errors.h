#pragma once
// How a failed change at the service reads to the user: the error of the runner mutation and
// schedule adapters, and the mappers that turn it, or any other failure of a mutation, into the
// command's error. The mappers of caches, Metrics connections, external runners and scaling
// policies end here for what they do not handle themselves, so such failures read alike.
#include <optional>
#include <string>
#include <string_view>

#include "commands/core/errors.h"
#include "platform/error.h"

namespace vantrel::commands::core {

// The kind of the adapters' error (ServiceError): "runner mutation failed", an exit code, and for
// the service codes the adapters keep, the code with what it brings along in these details.
inline constexpr std::string_view kRunnerMutationErrorKind = "runnerMutationHTTPError";
namespace mutation_detail {
inline constexpr std::string_view kPermission = "permission";            // GitHub permission name
inline constexpr std::string_view kPermissionScope = "permissionScope";  // "repository" or "organization"
inline constexpr std::string_view kField = "field";                      // the refused watchdog field
inline constexpr std::string_view kProvider = "provider";                // the problem's cloud provider
inline constexpr std::string_view kDetail = "detail";                    // the problem's redacted detail
inline constexpr std::string_view kRunnerId = "runnerId";                // the runner id an unreadable answer named
}  // namespace mutation_detail
// The type word of such an error when the service accepted the change (a 2xx answer) but its
// answer cannot be read: the change may have been made, so the command keeps what reconciles it.
inline constexpr std::string_view kAcceptedType = "accepted";

// What the command knows of the change it sent, for the details of its errors.
struct MutationSent {
  std::string_view idempotencyKey{};  // empty when none was sent
  std::string_view runnerId{};        // the runner changed, when known before the answer
};

// The mapping of any failure of a runner or schedule mutation, first rule that applies: the
// missing subscription; the platform and provider codes (mapRunnerPlatformError); an error with
// an exit code as its generic entry with the runner wording for 5, 6, 7 and 13 and the retry
// guidance (and key) for 10; anything else exit 12 "runner mutation adapter is unavailable".
// An accepted change whose answer cannot be read keeps the runner id and the key in its details.
CliErrorPtr mapRunnerMutationError(const std::string& id, const ErrorPtr& err, const MutationSent& sent = {});

// The command error of the 28 platform and cloud-provider codes; null for any other code.
CliErrorPtr mapRunnerPlatformError(const std::string& id, const ErrorPtr& err, std::string_view idempotencyKey);

// The metrics settings a runner create or update asked for, which a bare authorization failure
// is read against.
struct ToggleRequest {
  std::optional<bool> dashboard{};                   // --dashboard: absent, on or off
  std::optional<std::string> metricsConnectionId{};  // --send-to (or --no-send-to: empty)
};
// runner create and update: the Metrics connection and watchdog codes, then
// mapRunnerMutationError, whose FORBIDDEN reads as the missing subscription when metrics were
// asked for.
CliErrorPtr mapToggleMutationError(const std::string& id, const ErrorPtr& err, const MutationSent& sent,
                                   const ToggleRequest& request);

}  // namespace vantrel::commands::core
