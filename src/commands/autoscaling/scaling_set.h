#pragma once
// `runner autoscaling set`: the policy settings as given, the rule syntax, the merge with the
// stored policy or the defaults of a new one, and the run sequence that sends the whole policy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/autoscaling/http_scaling.h"
#include "commands/autoscaling/scaling_burst.h"
#include "commands/autoscaling/scaling_commands.h"
#include "commands/core/bind.h"

namespace vantrel::commands::autoscaling {

// The policy flags as given; a member is absent when its flag was not given.
struct ScalingSettings {
  std::optional<bool> enabled;
  std::optional<std::int64_t> max;
  std::optional<std::int64_t> step;
  std::optional<std::int64_t> scaleInWindow;
  std::optional<std::int64_t> stabilize;
  std::optional<std::string> preset;  // upper case
  std::optional<std::vector<ScalingRule>> rules;
};

// free:K:MINUTES, cpu:OUT:MINUTES:IN or memory:OUT:MINUTES:IN; nothing when the text is no
// valid rule.
std::optional<ScalingRule> parseScalingRule(std::string_view text);
Result<ScalingSettings> parseScalingSettings(const core::Flags& flags);

// The request without template and burst: the stored settings (never the stored preset) or the
// defaults of a new policy, with the given settings over them. A new policy needs --max.
Result<ScalingPolicyRequest> mergeScalingSettings(const std::string& id, const ScalingSettings& settings,
                                                  const std::optional<ScalingPolicy>& stored);

struct ScalingSetOptions {
  ScalingSelector selector;
  ScalingSettings settings;
  bool yes = false;
  // The burst-runner flags are read again after the anchor and the stored policy are known; the
  // parsed line outlives the run step.
  core::Flags flags;
};
Result<ScalingSetOptions> parseScalingSet(const core::Flags& flags);
Status runScalingSet(const ScalingSetOptions& o, core::Env& env);
void configureScalingSet(core::Leaf& leaf);

}  // namespace vantrel::commands::autoscaling
