#pragma once
// `schedule get`, `set`, `enable`, `disable` and `delete`: a runner's one schedule, named by
// --runner-id, in the organization's scoped session. Failures read in the runner mutation wording.
#include <optional>
#include <string>
#include <vector>

#include "commands/core/bind.h"
#include "commands/schedule/schedule_records.h"

namespace vantrel::commands::schedule {

struct ScheduleOptions {
  std::string runnerId;  // --runner-id, a canonical runner id
};
// get, enable, disable.
Result<ScheduleOptions> parseScheduleRunner(const core::Flags& flags);
Status runScheduleGet(const ScheduleOptions& options, core::Env& env);
Status runScheduleAction(const ScheduleOptions& options, core::Env& env);

struct ScheduleSetOptions {
  std::string runnerId;
  RunnerScheduleSetRequest request;
  bool enabledGiven = false;  // --enabled was given, true or false
};
// The id, then --start and a given --stop as HH:MM; the zone, the days, the end and --enabled
// are checked by the run step (the zone is looked up on the host).
Result<ScheduleSetOptions> parseScheduleSet(const core::Flags& flags);
Status runScheduleSet(const ScheduleSetOptions& options, core::Env& env);

struct ScheduleDeleteOptions {
  std::string runnerId;
  bool yes = false;
  std::string confirm;
};
Result<ScheduleDeleteOptions> parseScheduleDelete(const core::Flags& flags);
// The destructive confirmation with the id typed back, before the session.
Status runScheduleDelete(const ScheduleDeleteOptions& options, core::Env& env);

void configureScheduleGet(core::Leaf& leaf);
void configureScheduleSet(core::Leaf& leaf);
void configureScheduleAction(core::Leaf& leaf);
void configureScheduleDelete(core::Leaf& leaf);

}  // namespace vantrel::commands::schedule
