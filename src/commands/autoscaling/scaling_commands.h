#pragma once
// The `runner autoscaling` commands that act on a stored policy (get, enable, disable, delete,
// events) and what all six share: the selector of the anchor, the anchor lookup over the
// runners and external runners, and the policy output.
#include <cstdint>
#include <string>

#include "commands/autoscaling/http_scaling.h"
#include "commands/core/bind.h"
#include "commands/core/session.h"

namespace vantrel::commands::autoscaling {

// --id or --name of the anchor.
struct ScalingSelector {
  std::string id;    // a canonical id, or empty with a name
  std::string name;  // an exact name (single-line text), or empty with an id
};
// Exactly one of --id (canonical) and --name (single-line text), else the usage error "exactly
// one valid --id or --name is required".
Result<ScalingSelector> validateScalingSelector(const core::Flags& flags);
// What the paid confirmation names: the id when given, else the name.
inline const std::string& scalingTarget(const ScalingSelector& s) { return s.id.empty() ? s.name : s.id; }

struct ScalingSession {
  core::Session session;
  ScalingAnchorRef anchor;
};
// The scoped session, then the anchor: both the runner and the external-runner lists are read
// every time (a lister without the external listing reads only runners) and the one runner whose
// id or name equals the selector exactly. None is exit 5, more than one (also a runner and an
// external runner of one name) exit 6 AMBIGUOUS.
Result<ScalingSession> scalingSession(core::Env& env, const ScalingSelector& selector);

// Writes {profile, origin, scalingPolicy, paid_resource_effect when not empty}.
Status writeScalingPolicy(core::Env& env, const core::Session& session, const std::string& effect,
                          const ScalingPolicy& policy);

// --id, --name and --profile with their help texts.
void addScalingSelectorFlags(cli::FlagSet& flags);

struct ScalingToggleOptions {
  ScalingSelector selector;
  bool yes = false;
};
struct ScalingDeleteOptions {
  ScalingSelector selector;
  bool yes = false;
  std::string confirm;
};
struct ScalingEventsOptions {
  ScalingSelector selector;
  std::int64_t limit = 50;
};

Result<ScalingToggleOptions> parseScalingToggle(const core::Flags& flags);
Result<ScalingDeleteOptions> parseScalingDelete(const core::Flags& flags);
// --limit (1 to 200) is read before the selector.
Result<ScalingEventsOptions> parseScalingEvents(const core::Flags& flags);

Status runScalingGet(const ScalingSelector& o, core::Env& env);
// enable or disable by the command id.
Status runScalingToggle(const ScalingToggleOptions& o, core::Env& env);
Status runScalingDelete(const ScalingDeleteOptions& o, core::Env& env);
Status runScalingEvents(const ScalingEventsOptions& o, core::Env& env);

void configureScalingGet(core::Leaf& leaf);
void configureScalingEnable(core::Leaf& leaf);
void configureScalingDisable(core::Leaf& leaf);
void configureScalingDelete(core::Leaf& leaf);
void configureScalingEvents(core::Leaf& leaf);

}  // namespace vantrel::commands::autoscaling
