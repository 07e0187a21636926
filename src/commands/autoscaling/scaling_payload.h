#pragma once
// The data of the commands that print a scaling policy, and its human form: each rule as a
// sentence and the job capacity as one line.
#include <string>

#include "commands/autoscaling/scaling_records.h"
#include "output/payload.h"

namespace vantrel::commands::autoscaling {

// One rule as a sentence: "CPU: add when at or above 80% for 5 min, remove when it would stay
// below 30%".
std::string describeScalingRule(const ScalingRule& rule);
// "3 of 4 job slots busy, 1 free", or "unknown" without a capacity.
std::string describeCapacity(const std::optional<JobCapacity>& capacity);

// {profile, origin, scalingPolicy, paid_resource_effect when not empty}. JSON and JSON Lines
// write the map like any data map; the human form shows the rules and the capacity as text.
output::Data scalingPolicyData(const std::string& profile, const std::string& origin, const ScalingPolicy& policy,
                               const std::string& paidResourceEffect);

}  // namespace vantrel::commands::autoscaling
