#pragma once
// How a failed call of the scaling-policy adapter reads to the user: the service's scaling,
// provider, GitLab and GitHub codes as fixed exits and instructive texts, everything else by the
// adapter error's exit code.
#include <string>

#include "commands/core/errors.h"
#include "platform/error.h"

namespace vantrel::commands::autoscaling {

// Whether a bare HTTP 403 reads as a missing plan: set for the commands that need one to work
// (get, set, enable, events and the key listing through the stored credential).
enum class SubscriptionHint : bool { Off = false, On = true };

// The command error of `id` for any failure of a scaling-policy call. Never null for a failure.
core::CliErrorPtr mapScalingPolicyError(const std::string& id, const ErrorPtr& err, SubscriptionHint hint);

}  // namespace vantrel::commands::autoscaling
